// How blocks become Text view chunks, Hex lines and log records.
#include "terminal/core/TerminalOutput.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const TerminalTime kT{2026, 12, 16, 7, 16, 5, 123};
const std::string kStamp = "07:16:05.123- ";
const std::string kBlank = "              ";

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += x;
    return s;
}

struct OutputRun {
    TerminalOutputState state;
    TerminalOptions opt;
    std::string currentLine;
    TerminalOutputResult Feed(std::string_view block) {
        return terminal_output::Append(block, opt, currentLine, kT, state);
    }
};

OutputRun Options(bool in, bool out, bool hex) {
    OutputRun r;
    r.opt.showTimeIn = in;
    r.opt.showTimeOut = out;
    r.opt.hexView = hex;
    return r;
}

} // namespace

TEST(TerminalOutput, TextViewPrefixesAndLogRecords) {
    struct Case {
        const char* what;
        bool in, out;
        std::string currentLine;
        std::vector<std::string> blocks;
        std::string text;             // all Text chunks joined
        std::vector<std::string> log; // all records
    } cases[] = {
        {"OK at a line start, Time Stamp on",
         true,
         false,
         "",
         {"OK\r\n"},
         kStamp + "OK\r\n",
         {"<<<:  OK\r\n"}},
        {"CR run collapses in the view, not in the log",
         false,
         false,
         "",
         {"\r\r\r\nOK"},
         "\r\nOK",
         {"<<<:  \r\r\r\n"}},
        {"neither option: no prefixes",
         false,
         false,
         "",
         {"A\r\nB\r\n"},
         "A\r\nB\r\n",
         {"<<<:  A\r\n", "<<<:  B\r\n"}},
        {"only Loc Echo TS: blanks keep the columns",
         false,
         true,
         "",
         {"A\r\nB\r\n"},
         kBlank + "A\r\n" + kBlank + "B\r\n",
         {"<<<:  A\r\n", "<<<:  B\r\n"}},
        {"only Loc Echo TS: the module's echo is stamped",
         false,
         true,
         "AT+CSQ",
         {"AT+CSQ\r\r\nOK\r\n"},
         kStamp + "AT+CSQ\r\n" + kBlank + "OK\r\n",
         {"<<<:  AT+CSQ\r\r\n", "<<<:  OK\r\n"}},
        {"a line start on the block's last byte gets no prefix",
         true,
         false,
         "",
         {"A\r\nB"},
         kStamp + "A\r\nB",
         {"<<<:  A\r\n"}},
        {"numeric result codes and echoes end with a CR alone: each is a record of its own",
         false,
         false,
         "",
         {"ATV0\r0\r", "AT+CGSN\r351234\r\n0\r", "ATI\r"},
         "ATV0\r0\r\nAT+CGSN\r351234\r\n0\r\nATI",
         {"<<<:  ATV0\r\r\n", "<<<:  0\r\r\n", "<<<:  AT+CGSN\r\r\n", "<<<:  351234\r\n", "<<<:  0\r\r\n"}},
        {"CR LF split over two blocks gives one break",
         false,
         false,
         "",
         {"A\r", "\nB\r\n"},
         "A\nB\r\n",
         {"<<<:  A\r\n", "<<<:  B\r\n"}},
        // the start of a line read in an earlier block is kept and logged whole
        {"a line split across two reads is logged whole",
         true,
         false,
         "",
         {"+CSQ: 1", "7,99\r\nOK\r\n"},
         kStamp + "+CSQ: 17,99\r\n" + kStamp + "OK\r\n",
         {"<<<:  +CSQ: 17,99\r\n", "<<<:  OK\r\n"}},
        {"comment block: ### records and a closing break",
         false,
         false,
         "",
         {"ZQ##COMMENT hello\r\n"},
         "ZQ##COMMENT hello\r\n\r\n",
         {"###:  ZQ##COMMENT hello\r\n"}},
        {"a module's comment line is a comment for its own block only",
         false,
         false,
         "",
         {"ZQ##COMMENT hello\r\n", "OK\r\n", "RING\r\n"},
         "ZQ##COMMENT hello\r\n\r\nOK\r\nRING\r\n",
         {"###:  ZQ##COMMENT hello\r\n", "<<<:  OK\r\n", "<<<:  RING\r\n"}},
        {"a comment line cut by the read stays a comment, what follows does not",
         false,
         false,
         "",
         {"ZQ##COMMENT a", "b\r\nOK\r\n"},
         "ZQ##COMMENT a\r\nb\r\nOK\r\n",
         {"###:  ZQ##COMMENT ab\r\n", "<<<:  OK\r\n"}},
        {"NUL bytes are skipped in the view and logged as they came",
         false,
         false,
         "",
         {std::string("A\0B\r\n", 5), std::string("\0\r\n\0", 4), std::string("C\0\r\n", 4)},
         "AB\r\n\r\nC\r\n",
         {std::string("<<<:  A\0B\r\n", 11), std::string("<<<:  \0\r\n", 9), std::string("<<<:  \0C\0\r\n", 11)}},
        {"lines ended by an LF alone are records of their own",
         false,
         false,
         "",
         {"line one\nline two\nli", "ne three\n"},
         "line one\nline two\nline three\n",
         {"<<<:  line one\r\n", "<<<:  line two\r\n", "<<<:  line three\r\n"}},
        {"empty block writes nothing", true, true, "", {""}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputRun r = Options(c.in, c.out, false);
        r.currentLine = c.currentLine;
        std::string text;
        std::vector<std::string> log;
        for (const auto& b : c.blocks) {
            auto res = r.Feed(b);
            text += Joined(res.textChunks);
            log.insert(log.end(), res.logLines.begin(), res.logLines.end());
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(log, c.log);
    }
}

namespace {

// The Text view's lines of `text` (CR LF, LF and a lone CR each end one).
std::vector<std::string> ViewLines(const std::string& text) {
    std::vector<std::string> lines{""};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\r' || text[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }
    return lines;
}

// The Text view's lines when `stream` arrives cut into blocks of `cut` bytes
// (0: one block).
std::vector<std::string> ShownCut(const std::string& stream, size_t cut) {
    OutputRun r = Options(false, false, false);
    std::string text;
    const size_t step = cut == 0 ? stream.size() : cut;
    for (size_t at = 0; at < stream.size(); at += step)
        text += Joined(r.Feed(std::string_view(stream).substr(at, step)).textChunks);
    return ViewLines(text);
}

} // namespace

// A received line is shown whole however the module's bytes were cut into
// reads (the Text view used to break a line at every 16384 bytes of a block,
// about one line in 205 during a flood); only a line longer than 16384 bytes
// is broken, after each 16384 bytes of it, wherever the reads were cut.
TEST(TerminalOutput, ALineIsShownWholeHoweverTheBlocksWereCut) {
    std::string lines; // 80-byte lines, several chunks' worth
    for (int i = 0; lines.size() < 5 * terminal_output::kTextChunk; ++i) {
        char head[16];
        std::snprintf(head, sizeof head, "L%07d ", i);
        lines += head + std::string(70, static_cast<char>('a' + i % 26)) + "\r\n";
    }
    const std::string longLine = std::string(40000, 'y') + "\r\n" + "after\r\n";
    const size_t cuts[] = {0, 16384, 16383, 16385, 16386, 12289, 4096, 1000, 81, 7};
    for (const size_t cut : cuts) {
        SCOPED_TRACE("blocks of " + std::to_string(cut));
        EXPECT_EQ(ShownCut(lines, cut), ViewLines(lines));
        const std::vector<std::string> shown = ShownCut(longLine, cut);
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[0], std::string(16384, 'y'));
        EXPECT_EQ(shown[1], std::string(16384, 'y'));
        EXPECT_EQ(shown[2], std::string(40000 - 2 * 16384, 'y'));
        EXPECT_EQ(shown[3], "after");
    }
}

// A numeric result code ends with CR alone: it stays on a line of its own
// however the reads were cut (a block ending "0\r" used to run into the
// next one: "0AT+CGSN", "4ATV1").
TEST(TerminalOutput, ANumericResultKeepsItsLineHoweverTheBlocksWereCut) {
    const std::string stream = "ATV0\r0\rAT+CGSN\r356938035643809\r\n0\rAT+NOPE\r4\rATV1\r\r\nOK\r\n";
    const std::vector<std::string> whole = ShownCut(stream, 0);
    EXPECT_EQ(whole, (std::vector<std::string>{"ATV0", "0", "AT+CGSN", "356938035643809", "0", "AT+NOPE", "4",
                                               "ATV1", "OK", ""}));
    for (size_t cut = 1; cut < stream.size(); ++cut)
        EXPECT_EQ(ShownCut(stream, cut), whole) << "blocks of " << cut;
    // As the exchanges print: each reply a block of its own.
    OutputRun r = Options(false, false, false);
    std::string text;
    const std::string blocks[] = {
        "ATV0\r", "0\r", "AT+CGSN\r356938035643809\r\n0\r", std::string(2, '\0'), "ATV1\r", "\r\nOK\r\n"};
    for (const std::string& block : blocks)
        text += Joined(r.Feed(block).textChunks);
    EXPECT_EQ(ViewLines(text),
              (std::vector<std::string>{"ATV0", "0", "AT+CGSN", "356938035643809", "0", "ATV1", "OK", ""}));
}

TEST(TerminalOutput, LongBlocksAreChunked) {
    OutputRun r = Options(false, false, true);
    auto res = r.Feed(std::string(20000, 'x'));
    ASSERT_EQ(res.textChunks.size(), 2u);
    EXPECT_EQ(res.textChunks[0], std::string(16384, 'x') + "\r\n");
    EXPECT_EQ(res.textChunks[1], std::string(3616, 'x'));
    // Hex: 4096 entries per line, the continuation indented
    OutputRun h = Options(false, false, true);
    auto hx = h.Feed(std::string(5000, 'A'));
    ASSERT_EQ(hx.hexLines.size(), 2u);
    EXPECT_EQ(hx.hexLines[0].substr(0, 14), kStamp);
    EXPECT_EQ(hx.hexLines[0].size(), 14 + 4096 * 3 + 2u);
    EXPECT_EQ(
        hx.hexLines[1], kBlank + [] {
            std::string s;
            for (int i = 0; i < 904; ++i)
                s += "41 ";
            return s;
        }() + "\r\n");
}

TEST(TerminalOutput, HexLinesAndLineStartState) {
    OutputRun r = Options(false, false, true);
    auto a = r.Feed(std::string("\xa7\x00\r\n", 4));
    ASSERT_EQ(a.hexLines.size(), 1u);
    EXPECT_EQ(a.hexLines[0], kStamp + "a7 00 0d 0a \r\n");
    EXPECT_TRUE(r.state.hexLineStart);
    auto e = r.Feed("");
    EXPECT_TRUE(e.hexLines.empty());
    EXPECT_FALSE(r.state.hexLineStart); // an empty block clears it
    auto b = r.Feed("OK");
    EXPECT_EQ(b.hexLines[0], "4f 4b \r\n"); // no stamp: the line start was cleared
    OutputRun off = Options(false, false, false);
    off.Feed("AB");
    EXPECT_FALSE(off.state.hexLineStart);
    off.Feed("A\r\n");
    EXPECT_TRUE(off.state.hexLineStart);
}

TEST(TerminalOutput, TailIsBoundedAndCanBeTaken) {
    OutputRun r = Options(false, false, false);
    r.Feed("> ");
    EXPECT_EQ(terminal_output::TakeLogTail(r.state), "<<<:  > \r\n");
    EXPECT_EQ(terminal_output::TakeLogTail(r.state), "");
    auto big = r.Feed(std::string(terminal_output::kMaxLogTail + 10, 'g'));
    ASSERT_EQ(big.logLines.size(), 1u); // a stream without line ends cannot grow the tail without bound
    EXPECT_EQ(big.logLines[0].size(), terminal_output::kMaxLogTail + 10 + 8);
    EXPECT_TRUE(r.state.logTail.empty());
}

TEST(TerminalOutput, TheInterpretersCommentMarkLastsUntilItIsCleared) {
    OutputRun r = Options(false, false, false);
    r.Feed("ZQ##COMMENT from the module\r\n");
    EXPECT_FALSE(r.state.commentBlock); // a received block does not set the shared mark
    r.state.commentBlock = true;        // the interpreter prints a comment
    EXPECT_EQ(r.Feed("one\r\n").logLines, std::vector<std::string>{"###:  one\r\n"});
    EXPECT_EQ(r.Feed("two\r\n").logLines, std::vector<std::string>{"###:  two\r\n"});
    r.state.commentBlock = false; // Send/Execute ends it
    EXPECT_EQ(r.Feed("three\r\n").logLines, std::vector<std::string>{"<<<:  three\r\n"});
}

// The tool's own lines are logged as its own ("---:"), the module's as
// received and a comment as a comment, each kind from the block a line began
// in.
TEST(TerminalOutput, TheToolsOwnLinesAreLoggedAsItsOwn) {
    OutputRun r = Options(false, false, false);
    r.opt.own = true;
    EXPECT_EQ(r.Feed("Transfer Data: File name:a.bin cut after 4095 of 2000000 bytes\r\n").logLines,
              std::vector<std::string>{"---:  Transfer Data: File name:a.bin cut after 4095 of 2000000 bytes\r\n"});
    r.state.commentBlock = true; // a comment the interpreter prints stays one
    EXPECT_EQ(r.Feed("note\r\n").logLines, std::vector<std::string>{"###:  note\r\n"});
    r.state.commentBlock = false;
    r.opt.own = false;
    EXPECT_EQ(r.Feed("OK\r\n").logLines, std::vector<std::string>{"<<<:  OK\r\n"});
    r.opt.own = true;
    r.Feed("half");
    EXPECT_EQ(terminal_output::TakeLogTail(r.state), "---:  half\r\n");
}

// A record carries the time the first byte of its line arrived, however
// many reads the line took and whenever its end came.
TEST(TerminalOutput, ARecordCarriesTheArrivalOfItsFirstByte) {
    struct Block {
        const char* bytes;
        int ms; // arrival time: 07:16:05 plus this many milliseconds
    };
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        std::vector<std::pair<std::string, int>> records; // record, ms of its time
        int tailMs;                                       // -1: no tail left
    } cases[] = {
        {"a prompt without a line end, then the reply",
         {{"\r\n> ", 100}, {"\r\nOK\r\n", 5000}},
         {{"<<<:  \r\n", 100}, {"<<<:  > \r\n", 100}, {"<<<:  OK\r\n", 5000}},
         -1},
        {"a line in three reads",
         {{"+CSQ: 1", 10}, {"7,99", 20}, {"\r\n", 30}},
         {{"<<<:  +CSQ: 17,99\r\n", 10}},
         -1},
        {"CR and LF in two reads",
         {{"A\r", 10}, {"\nB\r\n", 20}},
         {{"<<<:  A\r\n", 10}, {"<<<:  B\r\n", 20}},
         -1},
        {"the tail starts where the last line ended",
         {{"A\r\nB", 10}, {"C\r\nD", 20}},
         {{"<<<:  A\r\n", 10}, {"<<<:  BC\r\n", 10}},
         20},
        {"a tail kept over several reads", {{"x", 1}, {"y", 2}, {"z", 3}}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TerminalOutputState state;
        TerminalOptions opt;
        std::vector<std::pair<std::string, int>> got;
        for (const Block& b : c.blocks) {
            const TerminalTime t{2026, 12, 16, 7, 16, 5, b.ms};
            TerminalOutputResult res = terminal_output::Append(b.bytes, opt, "", t, state);
            ASSERT_EQ(res.logLines.size(), res.logTimes.size());
            for (size_t i = 0; i < res.logLines.size(); ++i)
                got.emplace_back(res.logLines[i], res.logTimes[i].millisecond);
        }
        EXPECT_EQ(got, c.records);
        TerminalTime tailTime;
        const std::string tail = terminal_output::TakeLogTail(state, &tailTime);
        EXPECT_EQ(tail.empty(), c.tailMs < 0);
        if (c.tailMs >= 0) {
            EXPECT_EQ(tailTime.millisecond, c.tailMs);
        }
    }
    // A tail too long to keep goes out with the time it began.
    TerminalOutputState state;
    terminal_output::Append("start ", TerminalOptions{}, "", TerminalTime{2026, 12, 16, 7, 0, 0, 7}, state);
    TerminalOutputResult big =
        terminal_output::Append(std::string(terminal_output::kMaxLogTail, 'g'), TerminalOptions{}, "",
                                TerminalTime{2026, 12, 16, 7, 0, 9, 9}, state);
    ASSERT_EQ(big.logTimes.size(), 1u);
    EXPECT_EQ(big.logTimes[0].second, 0);
    EXPECT_EQ(big.logTimes[0].millisecond, 7);
}
