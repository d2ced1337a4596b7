/*
 * Builds the strings and argument vectors for starting a new instance, and checks the words given
 * for one. Nothing is started or written here and no state is kept. A run line goes through
 * RunWords, CheckRunWords and RunArgs in that order; RunArgs copies its words unchecked, so the
 * check has to pass first. On a refusal, the reason left in `why` is what RunRefusedText takes.
 */
#include "terminal/core/RestartPlan.h"

#include "platform/StrUtil.h"
#include "terminal/core/Handover.h"

#include <algorithm>

namespace restart {

std::string MarkerName(bool withoutConnect) {
    return withoutConnect ? handover::kRestart : handover::kRestartAndConnect;
}

// In the Windows command language the first quoted argument of start is a window title, hence the
// empty pair before the path.
std::string MarkerContent(const std::string& programPath) {
    return "timeout 1\r\nstart \"\" \"" + programPath + "\"";
}

std::string ViewContent(std::string_view viewText) {
    std::string s(viewText);
    for (char& c : s)
        if (c == '\n') c = '\r';
    return s;
}

std::vector<std::string> RestartArgs(long oldPid) {
    return {handover::kEndOfToolkitOptions, handover::kAfterRestartOption, std::to_string(oldPid)};
}

std::vector<std::string> RunWords(std::string_view line) {
    // Blanks separate the keyword and the words; nothing else does. A tab
    // stays inside its piece (the keyword's too), where CheckRunWords names
    // it: words that seem separated are never taken as none.
    std::string_view rest = line;
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
        rest.remove_suffix(1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    // The keyword is cut off by its length, not compared: the caller must have recognised it. A
    // shorter line leaves nothing.
    rest.remove_prefix(std::min(rest.size(), kRunKeyword.size()));
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < rest.size()) {
        // After the last word find gives npos, cut here to the size, so `at` passes the end and
        // the loop stops. A second blank in a row gives end == at and adds no word.
        const std::size_t end = std::min(rest.find(' ', at), rest.size());
        if (end > at) words.emplace_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

namespace {

bool IsConnectWord(const std::string& w) {
    const std::string u = str::Upper(w);
    return u == "CONNECT" || u == "CONNECT_NO_AT";
}

bool HoldsControlBytes(const std::string& w) {
    // Read as unsigned: where char is signed, the UTF-8 bytes of a path (0x80 and up) would be
    // negative and count as control bytes.
    for (unsigned char c : w)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsPortPath(const std::string& w) {
    if (w == "FTDI(SPI)") return true;
    return w.size() > 1 && w[0] == '/' && !HoldsControlBytes(w);
}

bool IsSpeed(const std::string& w) {
    return !w.empty() && w.size() <= 10 && str::IsDigits(w);
}

std::string Quoted(const std::string& w) {
    return "\"" + w + "\"";
}

} // namespace

bool CheckRunWords(const std::vector<std::string>& words, std::string& why) {
    why.clear();
    // Tabs come first, so that a piece joined by one is reported as that and not as a bad port
    // path. An empty list passes.
    for (const std::string& w : words) {
        if (w.find('\t') != std::string::npos) {
            why = "a tab separates words there; only blanks do";
            return false;
        }
    }
    if (words.size() > 3) {
        why = "at most three words are taken, and " + std::to_string(words.size()) + " were given (" +
              Quoted(words[3]) + (words.size() > 4 ? " and after" : "") + ")";
        return false;
    }
    // What a place takes depends on the number of words: "/dev/ttyS0 CONNECT" passes, but
    // "/dev/ttyS0 CONNECT 9600" fails at its second word, which must be a speed when there are
    // three.
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool ok = false;
        const char* wanted = "";
        if (i == 0) {
            // One word alone may be the connect word (the saved port is used).
            ok = IsPortPath(w) || (words.size() == 1 && IsConnectWord(w));
            wanted = words.size() == 1 ? "a port path or CONNECT or CONNECT_NO_AT" : "a port path";
        } else if (i == 1) {
            ok = IsSpeed(w) || (words.size() == 2 && IsConnectWord(w));
            wanted =
                words.size() == 2 ? "a speed of digits or CONNECT or CONNECT_NO_AT" : "a speed of digits";
        } else {
            ok = IsConnectWord(w);
            wanted = "CONNECT or CONNECT_NO_AT";
        }
        if (!ok) {
            why = Quoted(w) + " is not " + wanted;
            return false;
        }
    }
    return true;
}

std::vector<std::string> RunArgs(const std::vector<std::string>& words) {
    std::vector<std::string> args{handover::kEndOfToolkitOptions};
    args.insert(args.end(), words.begin(), words.end());
    return args;
}

std::string RunRefusedText(const std::string& why, const std::string& line) {
    return "ZQ##RUN_ZOVRA takes a port path, a speed of digits and CONNECT or CONNECT_NO_AT only: " + why +
           "; nothing was started: " + line;
}

std::string ProgramDirectory(std::string_view programPath) {
    const size_t at = programPath.find_last_of("/\\");
    return at == std::string_view::npos ? std::string(programPath) : std::string(programPath.substr(0, at));
}

} // namespace restart
