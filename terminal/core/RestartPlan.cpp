#include "RestartPlan.h"

#include "Handover.h"
#include "StrUtil.h"

namespace restart {

std::string MarkerName(bool withoutConnect) {
    return withoutConnect ? handover::kRestart : handover::kRestartAndConnect;
}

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
    std::vector<std::string> words;
    long pos = 0;
    str::Tokenize(line, " ", pos); // the keyword
    while (words.size() < 3) {
        std::string w = str::Trim(str::Tokenize(line, " ", pos));
        if (pos < 0) break;
        if (!w.empty()) words.push_back(w);
    }
    return words;
}

namespace {

bool IsConnectWord(const std::string& w) {
    const std::string u = str::Upper(w);
    return u == "CONNECT" || u == "CONNECT_NO_AT";
}

bool HoldsControlBytes(const std::string& w) {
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
    if (words.size() > 3) {
        why = "at most three words";
        return false;
    }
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
