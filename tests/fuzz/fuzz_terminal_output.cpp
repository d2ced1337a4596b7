// The terminal's formatter for what the module sends: CR runs, time stamps,
// Text view chunks, Hex view lines and log records, over a stream cut into
// reads at random places.
//
// Input: an option byte (bit 0 Time Stamp, 1 Loc Echo TS, 2 Hex view,
// 3 directive echo, 4 comment block, 5 every block repeated 40 times, to
// reach the chunk, Hex line and log tail limits, 6 the tool's own lines),
// then parts separated by
// 0x01: the command line being executed, then the blocks in order.
// Each block arrives at a time of its own.
// Properties: every received byte (NUL bytes too) reaches the log, one line per
// record (a line may end with CR LF, with an LF alone or with a CR alone),
// the rest in the kept tail (a tail over its limit is logged with a line end
// of its own); a record carries the time and the kind (comment, the tool's
// own or received) of the block its first byte came in; records carry a direction
// prefix and end with CR LF, also once written as log file records; the Hex
// lines decode to exactly the blocks; without stamps the Text view shows
// every byte that is not NUL, CR or LF, in order, in chunks of at most 16384
// bytes and a line break.
#include "terminal/core/LogFile.h"
#include "terminal/core/TerminalOutput.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

const TerminalTime kTime{2026, 12, 16, 7, 16, 5, 123};

// The arrival time of block b (told apart by minute, second and millisecond).
TerminalTime BlockTime(size_t b) {
    TerminalTime t = kTime;
    t.millisecond = static_cast<int>(b % 1000);
    t.second = static_cast<int>(b / 1000 % 60);
    t.minute = static_cast<int>(b / 60000 % 60);
    return t;
}

bool SameTime(const TerminalTime& a, const TerminalTime& b) {
    return a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
}

bool IsStampPrefix(std::string_view line, const std::string& stamp) {
    return line.substr(0, stamp.size()) == stamp ||
           line.substr(0, 14) == std::string_view(terminal_output::kBlankPrefix);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of one Hex line ("[prefix]xx xx ... \r\n").
std::string DecodeHexLine(std::string_view line, const std::string& stamp) {
    FUZZ_CHECK(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n");
    line.remove_suffix(2);
    if (IsStampPrefix(line, stamp)) line.remove_prefix(14);
    FUZZ_CHECK(line.size() % 3 == 0);
    FUZZ_CHECK(line.size() / 3 <= terminal_output::kHexLine);
    std::string bytes;
    for (size_t i = 0; i < line.size(); i += 3) {
        const int hi = HexValue(line[i]), lo = HexValue(line[i + 1]);
        FUZZ_CHECK(hi >= 0 && lo >= 0 && line[i + 2] == ' ');
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return bytes;
}

std::string Without(std::string_view s, std::string_view drop) {
    std::string out;
    for (char c : s)
        if (drop.find(c) == std::string_view::npos) out += c;
    return out;
}

void CheckRecord(const std::string& record) {
    FUZZ_CHECK(record.compare(0, 6, "<<<:  ") == 0 || record.compare(0, 6, "###:  ") == 0 ||
               record.compare(0, 6, "---:  ") == 0);
    FUZZ_CHECK(record.size() >= 8 && record.compare(record.size() - 2, 2, "\r\n") == 0);
    FUZZ_CHECK(record.find('\n') == record.size() - 1); // one line
    const std::string line = logfile::FormatRecord(record, kTime);
    const std::string head = TerminalLogStamp(kTime);
    FUZZ_CHECK(line.compare(0, head.size(), head) == 0);
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\n') FUZZ_CHECK(i > 0 && line[i - 1] == '\r');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(input);
    const std::vector<std::string_view> parts = fuzz::Split(input);

    TerminalOptions opt;
    opt.showTimeIn = (flags & 1) != 0;
    opt.showTimeOut = (flags & 2) != 0;
    opt.hexView = (flags & 4) != 0;
    opt.own = (flags & 64) != 0;
    const char* const kindPrefix = opt.own ? "---:  " : "<<<:  ";
    TerminalOutputState state;
    state.directiveEcho = (flags & 8) != 0;
    state.commentBlock = (flags & 16) != 0;
    const std::string currentLine(parts[0]);

    const int repeat = (flags & 32) != 0 ? 40 : 1;
    std::string received, logged, hexBytes, text;
    std::vector<size_t> blockOf;    // per byte of the stream: its block
    std::vector<bool> commentBlock; // per block: its lines are comment records
    std::vector<std::string> records;
    std::vector<TerminalTime> times;
    for (size_t b = 1; b < parts.size(); ++b) {
        std::string block;
        for (int i = 0; i < repeat; ++i)
            block.append(parts[b]);
        received.append(block);
        blockOf.insert(blockOf.end(), block.size(), b);
        const std::string_view asText = std::string_view(block).substr(0, block.find('\0'));
        commentBlock.resize(b + 1);
        commentBlock[b] = state.commentBlock || asText.substr(0, 11) == "ZQ##COMMENT";

        const TerminalOutputResult r = terminal_output::Append(block, opt, currentLine, BlockTime(b), state);
        FUZZ_CHECK(r.logTimes.size() == r.logLines.size());
        for (size_t i = 0; i < r.logLines.size(); ++i) {
            CheckRecord(r.logLines[i]);
            logged.append(r.logLines[i], 6, std::string::npos);
            records.push_back(r.logLines[i]);
            times.push_back(r.logTimes[i]);
        }
        const std::string stamp = TerminalStamp(BlockTime(b));
        for (const std::string& line : r.hexLines)
            hexBytes += DecodeHexLine(line, stamp);
        for (const std::string& chunk : r.textChunks) {
            text += chunk;
            if (!opt.showTimeIn && !opt.showTimeOut)
                FUZZ_CHECK(chunk.size() <= terminal_output::kTextChunk + 2);
        }
        if (!opt.hexView) FUZZ_CHECK(r.hexLines.empty());
        FUZZ_CHECK(state.logTail.size() <= terminal_output::kMaxLogTail);
    }

    // Log: whole lines in records, then the kept tail. A tail longer than the
    // limit is logged early with a line end of its own: below the limit the
    // stream comes back byte for byte, each record with the time and kind of
    // its first byte's block; above it only those line ends are added.
    const std::string& stream = received;
    const bool whole = stream.size() <= terminal_output::kMaxLogTail;
    // A line that ends with a CR alone (a numeric result code, an echo) has
    // its record's CR LF added after that CR: the byte after it is no line end.
    // A line that ends with an LF alone gets a CR before it.
    size_t loneCrs = 0, loneLfs = 0;
    for (size_t i = 0; i + 1 < stream.size(); ++i)
        loneCrs += stream[i] == '\r' && stream[i + 1] != '\r' && stream[i + 1] != '\n';
    for (size_t i = 0; i < stream.size(); ++i)
        loneLfs += stream[i] == '\n' && (i == 0 || stream[i - 1] != '\r');
    if (whole) {
        size_t start = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t b = blockOf[start];
            FUZZ_CHECK(SameTime(times[i], BlockTime(b)));
            FUZZ_CHECK(records[i].compare(0, 6, commentBlock[b] ? "###:  " : kindPrefix) == 0);
            const std::string_view body = std::string_view(records[i]).substr(6);
            if (stream.compare(start, body.size(), body) == 0) {
                start += body.size();
                continue;
            }
            const std::string_view line = body.substr(0, body.size() - 2); // up to its CR
            if (stream.compare(start, line.size(), line) == 0 && start + line.size() < stream.size() &&
                stream[start + line.size()] == '\n') {
                // A line ended by an LF alone: its record ends with CR LF.
                start += line.size() + 1;
                continue;
            }
            FUZZ_CHECK(!line.empty() && line.back() == '\r' && stream.compare(start, line.size(), line) == 0);
            start += line.size();
            FUZZ_CHECK(start < stream.size() && stream[start] != '\r' && stream[start] != '\n');
        }
        FUZZ_CHECK(stream.compare(start, std::string::npos, state.logTail) == 0);
    } else {
        FUZZ_CHECK(logged.size() + state.logTail.size() >= stream.size());
        const size_t added = logged.size() + state.logTail.size() - stream.size();
        FUZZ_CHECK(added <= 2 * (stream.size() / terminal_output::kMaxLogTail + loneCrs) + loneLfs);
    }
    const std::string tail = state.logTail;
    TerminalTime tailTime;
    const std::string last = terminal_output::TakeLogTail(state, &tailTime);
    FUZZ_CHECK(state.logTail.empty());
    if (!tail.empty()) {
        CheckRecord(last);
        FUZZ_CHECK(last.compare(6, std::string::npos, tail + "\r\n") == 0);
        if (whole) FUZZ_CHECK(SameTime(tailTime, BlockTime(blockOf[stream.size() - tail.size()])));
    } else {
        FUZZ_CHECK(last.empty());
    }

    if (opt.hexView) FUZZ_CHECK(hexBytes == received);
    if (!opt.showTimeIn && !opt.showTimeOut)
        FUZZ_CHECK(Without(text, std::string_view("\r\n", 2)) ==
                   Without(received, std::string_view("\r\n\0", 3)));

    const std::string collapsed = terminal_output::CollapseCrRuns(received);
    FUZZ_CHECK(collapsed.find("\r\r") == std::string::npos);
    FUZZ_CHECK(Without(collapsed, "\r") == Without(received, "\r"));
    return 0;
}
