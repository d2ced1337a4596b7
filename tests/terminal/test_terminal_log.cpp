// The terminal's log as every thread writes it: the module's bytes as they
// are read, the tool's own lines and records, holds, the unfinished line,
// a write that fails.
#include "terminal/core/TerminalLog.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

TerminalTime At(int ms) {
    return TerminalTime{2026, 12, 16, 7, 16, 5, ms};
}

// The records of a log file without their date and time (24 characters).
std::vector<std::string> Records(const std::string& path) {
    std::vector<std::string> out;
    const std::string log = TempHome::Read(path);
    for (size_t at = 0; at < log.size();) {
        const size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back("(cut) " + log.substr(at));
            break;
        }
        const std::string record = log.substr(at, end - at);
        out.push_back(record.size() > 24 ? record.substr(24) : record);
        at = end + 2;
    }
    return out;
}

struct Log : ::testing::Test {
    void SetUp() override {
        std::filesystem::create_directories(home.DataDir());
        path = home.DataDir() + "t.log";
        log.SetFailed([this](const std::string& e) { failures.push_back(e); });
    }
    TempHome home;
    std::string path;
    TerminalLog log;
    std::vector<std::string> failures;
};

} // namespace

// Every step is written as it is made; what is not written yet is only the
// module's line still waiting for its end.
TEST_F(Log, EachCallIsWrittenAtOnceInTheOrderOfTheCalls) {
    struct Step {
        enum Kind { Received, Own, Comment, Write, Stop, Close } kind;
        std::string text;
        std::vector<std::string> file; // the whole file after the step
    };
    const std::vector<Step> steps = {
        {Step::Received, "\r\n+CSQ: 1", {"<<<:  "}},
        {Step::Received, "7,99\r\n", {"<<<:  ", "<<<:  +CSQ: 17,99"}},
        // A sent line: the unfinished prompt goes first.
        {Step::Received, "\r\n> ", {"<<<:  ", "<<<:  +CSQ: 17,99", "<<<:  "}},
        {Step::Write, ">>>:  text\r\n", {"<<<:  ", "<<<:  +CSQ: 17,99", "<<<:  ", "<<<:  > ", ">>>:  text"}},
        // The tool's own lines end the module's line still open, without the
        // CRs it ended with so far.
        {Step::Received, "\r\nRIN", {"<<<:  ", "<<<:  +CSQ: 17,99", "<<<:  ", "<<<:  > ", ">>>:  text", "<<<:  "}},
        {Step::Received, "G\r", {"<<<:  ", "<<<:  +CSQ: 17,99", "<<<:  ", "<<<:  > ", ">>>:  text", "<<<:  "}},
        {Step::Own,
         "Lost: the port\r\n",
         {"<<<:  ", "<<<:  +CSQ: 17,99", "<<<:  ", "<<<:  > ", ">>>:  text", "<<<:  ", "<<<:  RING",
          "---:  Lost: the port"}},
        {Step::Comment, "a note\r\n", {}},
        {Step::Received, "tail", {}},
        {Step::Close, "", {}},
    };
    log.Start(path);
    std::vector<std::string> expected;
    int ms = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.text);
        switch (s.kind) {
        case Step::Received:
            log.Add(s.text, At(++ms), LogKind::Received);
            break;
        case Step::Own:
            log.Add(s.text, At(++ms), LogKind::Own, true);
            break;
        case Step::Comment:
            log.Add(s.text, At(++ms), LogKind::Comment, true);
            break;
        case Step::Write:
            log.Write(s.text, At(++ms));
            break;
        case Step::Stop:
            log.Stop();
            break;
        case Step::Close:
            log.PortClosed();
            break;
        }
        if (!s.file.empty()) {
            EXPECT_EQ(Records(path), s.file);
            expected = s.file;
        }
    }
    expected.push_back("###:  a note");
    expected.push_back("<<<:  tail");
    EXPECT_EQ(Records(path), expected);
    EXPECT_FALSE(log.IsOpen());
    // Still logging: the next record opens the file again.
    log.Add("OK\r\n", At(++ms), LogKind::Received);
    EXPECT_TRUE(log.IsOpen());
    expected.push_back("<<<:  OK");
    EXPECT_EQ(Records(path), expected);
    EXPECT_TRUE(failures.empty());
}

// Logging off: nothing is written or kept; the log begins with what arrives
// after it starts, and stopping writes the line still open.
TEST_F(Log, StartAndStop) {
    log.Add("before\r\nhalf a li", At(1), LogKind::Received);
    log.Start(path);
    EXPECT_FALSE(std::filesystem::exists(path)); // nothing written yet
    log.Add("ne\r\nOK\r\npart", At(2), LogKind::Received);
    log.Stop();
    EXPECT_FALSE(log.On());
    log.Add("ial\r\n", At(3), LogKind::Received);
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  ne", "<<<:  OK", "<<<:  part"}));
}

// While a sent line runs, the tool's own records wait for the line's record;
// the module's bytes are written as they come.
TEST_F(Log, AHoldKeepsTheToolsLinesBehindTheLineThatPrintedThem) {
    log.Start(path);
    log.Add("\r\n> ", At(1), LogKind::Received);
    log.Hold();
    log.Add("printed by the line\r\n", At(2), LogKind::Own, true); // ends the prompt line first
    log.Add("+CREG: 1\r\n", At(3), LogKind::Received);           // the module: at once
    log.Hold();                                                     // a line run by the line
    log.Add("inner\r\n", At(4), LogKind::Own, true);
    log.Add("+CREG: 2\r\npart", At(5), LogKind::Received);
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  ", "<<<:  > ", "<<<:  +CREG: 1", "<<<:  +CREG: 2"}));
    const std::string inner = ">>>:  ZQ##INNER\r\n";
    log.Release(&inner, At(6)); // the module's open line is written first
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  ", "<<<:  > ", "<<<:  +CREG: 1", "<<<:  +CREG: 2",
                                                       "<<<:  part"}));
    const std::string outer = ">>>:  ZQ##OUTER\r\n";
    log.Release(&outer, At(7));
    EXPECT_EQ(Records(path),
              (std::vector<std::string>{"<<<:  ", "<<<:  > ", "<<<:  +CREG: 1", "<<<:  +CREG: 2", "<<<:  part",
                                        ">>>:  ZQ##OUTER", "---:  printed by the line", ">>>:  ZQ##INNER",
                                        "---:  inner"}));
    // Without a record of its own, a line's hold just lets its lines go.
    log.Hold();
    log.Add("refused\r\n", At(8), LogKind::Own, true);
    log.Release(nullptr, At(9));
    EXPECT_EQ(Records(path).back(), "---:  refused");
}

// Own lines that begin with their own line break end the module's line
// themselves: that line is the module's record, written at once even in a
// hold.
TEST_F(Log, OwnLinesThatBeginWithALineBreakEndTheModulesLine) {
    log.Start(path);
    log.Add("abc", At(1), LogKind::Received);
    log.Hold();
    log.Add("\r\nmine\r\n", At(2), LogKind::Own, true);
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  abc"}));
    log.Release(nullptr, At(3));
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  abc", "---:  mine"}));
}

// The module's reply that a directive prints among its own lines keeps its
// place among them (it waits in a hold as they do) and is logged as the
// module's; the tool's lines around it are the tool's.
TEST_F(Log, AReplyPrintedAmongTheToolsLinesIsTheModulesInItsPlace) {
    log.Start(path);
    log.Add("abc", At(1), LogKind::Received);
    log.Hold();
    log.Add("IF heading\r\n", At(2), LogKind::Own, true);
    log.Add("+CPIN: READY\r\n\r\nOK\r\n", At(3), LogKind::Received, true);
    log.Add("IF returns TRUE\r\n", At(4), LogKind::Own, true);
    EXPECT_EQ(Records(path), (std::vector<std::string>{"<<<:  abc"}));
    const std::string line = ">>>:  ZQ##IIF\r\n";
    log.Release(&line, At(5));
    EXPECT_EQ(Records(path),
              (std::vector<std::string>{"<<<:  abc", ">>>:  ZQ##IIF", "---:  IF heading", "<<<:  +CPIN: READY",
                                        "<<<:  ", "<<<:  OK", "---:  IF returns TRUE"}));
}

// A write that fails stops logging at once and is told once; what came
// later is neither written nor told again.
TEST_F(Log, AFailedWriteIsToldOnceAndStopsTheLog) {
    log.Start(home.DataDir() + "no/such/folder/t.log");
    for (int i = 0; i < 20; ++i)
        log.Add("line\r\n", At(i), LogKind::Received);
    log.Write(">>>:  AT\r\n", At(30));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_FALSE(failures[0].empty());
    EXPECT_FALSE(log.On());
    EXPECT_EQ(log.LostRecords(), 1);
    // Started again, to a file that can be written: logging goes on.
    log.Start(path);
    log.Add("OK\r\n", At(31), LogKind::Received);
    EXPECT_EQ(Records(path), std::vector<std::string>{"<<<:  OK"});
    EXPECT_EQ(failures.size(), 1u);
}

// The receive thread and the GUI thread log at the same time: every record
// is whole, and each thread's records keep their order.
TEST_F(Log, TwoThreadsWritingKeepEveryRecordWholeAndInOrder) {
    log.Start(path);
    constexpr int kLines = 2000;
    std::thread reader([&] {
        for (int i = 0; i < kLines; ++i) {
            // Lines cut anywhere but inside their CR LF: the reads of a port.
            const std::string line = "+R: " + std::to_string(i) + "\r\n";
            const size_t cut = static_cast<size_t>(i) % (line.size() - 1);
            log.Add(line.substr(0, cut), At(i % 1000), LogKind::Received);
            log.Add(line.substr(cut), At(i % 1000), LogKind::Received);
        }
    });
    for (int i = 0; i < kLines; ++i)
        log.Write(">>>:  AT+" + std::to_string(i) + "\r\n", At(i % 1000));
    reader.join();
    log.Stop();
    int sent = 0;
    for (const std::string& r : Records(path)) {
        if (r.rfind("<<<:  ", 0) == 0) continue;
        ASSERT_EQ(r, ">>>:  AT+" + std::to_string(sent)) << "sent records out of order";
        ++sent;
    }
    // The received lines in order (a sent line may cut one in two: its
    // parts follow each other).
    std::string joined;
    for (const std::string& r : Records(path))
        if (r.rfind("<<<:  ", 0) == 0) joined += r.substr(6);
    std::string expected;
    for (int i = 0; i < kLines; ++i)
        expected += "+R: " + std::to_string(i);
    EXPECT_EQ(joined, expected);
    EXPECT_EQ(sent, kLines);
}
