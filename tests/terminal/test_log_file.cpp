/*
 * Checks the log from its parts upward: record format and file naming first, then one-off appends
 * and the writer that holds its file open, using real files in a temporary folder. The remaining
 * tests cover line status icons and hex text parsing, which need no files. Most tests run a table
 * of cases through one loop, so a new case is usually just a new row.
 */
#include "terminal/core/LogFile.h"
#include "terminal/core/TerminalHex.h"
#include "terminal/core/TerminalLines.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

TEST(LogFile, RecordsCarryDateTimeAndCrLf) {
    // The fields run year, month, day, hour, minute, second, millisecond. Single digits show the
    // zero padding: 9 ms must come out as .009.
    TerminalTime t{2024, 12, 6, 7, 6, 5, 9};
    EXPECT_EQ(logfile::FormatRecord("<<<:  OK\r\n", t), "06/12/2024 07:06:05.009 <<<:  OK\r\n");
    // a lone LF inside still ends as CR LF, a CR alone stays
    EXPECT_EQ(logfile::FormatRecord("<<<:  a\nb\rc\r\n", t), "06/12/2024 07:06:05.009 <<<:  a\r\nb\rc\r\n");
}

TEST(LogFile, FirstFreeNameAndAppend) {
    TempHome home;
    std::string dir = home.DataDir();
    std::filesystem::create_directories(dir);
    EXPECT_EQ(logfile::FirstFreeName(dir), "ATCommands_LogFile.log");
    // With the plain name and number 1 both taken, the search has to go on to 2.
    TempHome::Write(dir + "ATCommands_LogFile.log", "");
    TempHome::Write(dir + "ATCommands_LogFile1.log", "");
    EXPECT_EQ(logfile::FirstFreeName(dir), "ATCommands_LogFile2.log");
    std::string err;
    ASSERT_TRUE(logfile::AppendRecord(dir + "x.log", "one\r\n", err));
    ASSERT_TRUE(logfile::AppendRecord(dir + "x.log", "two\r\n", err));
    EXPECT_EQ(TempHome::Read(dir + "x.log"), "one\r\ntwo\r\n");
    struct stat st {};
    ::stat((dir + "x.log").c_str(), &st);
    // The mask 077 picks the group and other permission bits, so the log must be accessible to its
    // owner alone.
    EXPECT_EQ(st.st_mode & 077, 0u);
    // The parent folder does not exist, and appending must fail with a message rather than create
    // it.
    EXPECT_FALSE(logfile::AppendRecord(dir + "missing/x.log", "r", err));
    EXPECT_FALSE(err.empty());
}

TEST(LogFile, TheWriterKeepsTheFileOpenUntilClosed) {
    TempHome home;
    const std::string dir = home.DataDir();
    std::filesystem::create_directories(dir);
    logfile::LogWriter w;
    std::string err;
    EXPECT_FALSE(w.IsOpen()); // nothing is created before the first record
    EXPECT_FALSE(std::filesystem::exists(dir + "a.log"));
    ASSERT_TRUE(w.Append(dir + "a.log", {"one\r\n"}, err));
    EXPECT_TRUE(w.IsOpen());
    // Written through at once: another reader sees it while the file stays open.
    EXPECT_EQ(TempHome::Read(dir + "a.log"), "one\r\n");
    // Receives how many records of this block were written whole; the calls without it show that
    // it is optional.
    size_t whole = 0;
    ASSERT_TRUE(w.Append(dir + "a.log", {"two\r\n", "three\r\n"}, err, &whole));
    EXPECT_EQ(whole, 2u);
    EXPECT_EQ(TempHome::Read(dir + "a.log"), "one\r\ntwo\r\nthree\r\n");
    ASSERT_TRUE(w.Append(dir + "b.log", {"other\r\n"}, err)); // a new name closes the old file
    EXPECT_EQ(w.Path(), dir + "b.log");
    w.Close();
    EXPECT_FALSE(w.IsOpen());
    ASSERT_TRUE(w.Append(dir + "a.log", {"four\r\n"}, err)); // appended, never truncated
    EXPECT_EQ(TempHome::Read(dir + "a.log"), "one\r\ntwo\r\nthree\r\nfour\r\n");
    // The writer had a.log open until here; a failed switch to another path must leave it closed,
    // not still on the old file.
    EXPECT_FALSE(w.Append(dir + "missing/x.log", {"r\r\n"}, err));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(err.empty());
}

// On a full disk a block's records are cut back to the last one written
// whole: the file never ends in a record without its line end.
TEST(LogFile, AWriteCutByAFullDiskLeavesOnlyWholeRecords) {
    // Each string is two characters short of the size in its name, because the cases add CR LF: 28
    // + 2 = 30 bytes.
    const std::string r20(18, 'a'), r30(28, 'b'), r50(48, 'c');
    struct Case {
        const char* what;
        std::vector<std::string> first;  // fits
        std::vector<std::string> second; // crosses the 100-byte limit
        size_t whole;                    // of the second that stay
        size_t size;                     // the file's size at the end
    } cases[] = {
        {"the second record of a block crosses the limit",
         {r50 + "\r\n"},
         {r30 + "\r\n", r30 + "\r\n"},
         1,
         80},
        {"the first record of a block crosses the limit",
         {r50 + "\r\n", r30 + "\r\n"},
         {r30 + "\r\n"},
         0,
         80},
        {"a block exactly up to the limit", {r50 + "\r\n"}, {r50 + "\r\n"}, 1, 100},
    };
    // In the first case 50 + 30 = 80 bytes fit and the next 30 would reach 110, so one record
    // stays and the file ends at 80. In the last, 50 + 50 is exactly 100 and must still succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        const std::string path = home.DataDir() + "full.log";
        std::filesystem::create_directories(home.DataDir());
        // The append counts as successful only if every record of the second block stays.
        const bool fits = c.whole == c.second.size();
        // The lambda reports by number which step went wrong, 10 to 13, and 0 means all held; the
        // file itself is examined afterwards, outside the limit.
        const int code = ExitCodeUnderFileSizeLimit(100, [&] {
            logfile::LogWriter w;
            std::string err;
            if (!w.Append(path, c.first, err)) return 10;
            // No case expects 99, so a count that Append leaves untouched shows up as code 12.
            size_t whole = 99;
            const bool ok = w.Append(path, c.second, err, &whole);
            if (ok != fits) return 11;
            if (whole != c.whole) return 12;
            // A failed append must both explain itself and close the file.
            if (!ok && (err.empty() || w.IsOpen())) return 13;
            return 0;
        });
        EXPECT_EQ(code, 0);
        const std::string content = TempHome::Read(path);
        EXPECT_EQ(content.size(), c.size);
        EXPECT_EQ(content.substr(content.size() - 2), "\r\n");
    }
}

TEST(LogFile, LogExtensionRule) {
    struct Case {
        const char* path;
        const char* name;
        const char* outPath;
        const char* outName;
    } cases[] = {
        {"/d/x", "x", "/d/x.log", "x.log"},
        {"/d/x.log", "x.log", "/d/x.log", "x.log"},
        {"/d/a.log.d/x", "x", "/d/a.log.d/x", "x"}, // ".log" somewhere in the path: nothing added
    };
    for (const auto& c : cases) {
        // ApplyLogExtension changes both strings in place, so each case works on its own copies.
        std::string p = c.path, n = c.name;
        logfile::ApplyLogExtension(p, n);
        EXPECT_EQ(p, c.outPath);
        EXPECT_EQ(n, c.outName);
    }
}

TEST(TerminalLines, CtsWatchAndIcons) {
    using namespace terminal_lines;
    CtsWatch w;
    Readings r;
    r.open = true;
    // The inputs cover on, off and unreadable (-1) at once, so their icons must stay the same
    // while only CTS changes below.
    r.dsr = 1;
    r.ri = 0;
    r.dcd = -1;
    r.rts = 1;
    r.dtr = 0;
    // One watch sees all six readings, as a drop is a step from 1 to 0. Reading 1 is such a step;
    // reading 2 is still low and raises nothing, and the final 0 follows an unreadable -1, so it
    // is no drop either.
    int cts[] = {1, 0, 0, 1, -1, 0};
    bool dropped[] = {false, true, false, false, false, false};
    for (int i = 0; i < 6; ++i) {
        r.cts = cts[i];
        auto icons = Icons(r, 1, w);
        EXPECT_EQ(w.ctsDropped, dropped[i]) << i;
        EXPECT_EQ(icons[3], cts[i] < 0 ? kIconNotAvailable : (cts[i] ? kIconOn : kIconOff));
        EXPECT_EQ(icons[0], kIconOn);
        EXPECT_EQ(icons[1], kIconOff);
        EXPECT_EQ(icons[2], kIconUnknown);
        EXPECT_EQ(icons[4], kIconOutOn);
        EXPECT_EQ(icons[5], kIconOutOff);
    }
    auto hw = Icons(r, 2, w); // hardware handshaking: outputs not under manual control
    EXPECT_EQ(hw[4], kIconNotAvailable);
    EXPECT_EQ(hw[5], kIconNotAvailable);
    // Default readings stand for a closed port: the four inputs share one icon and the two outputs
    // another.
    Readings closed;
    auto none = Icons(closed, 1, w);
    EXPECT_EQ(none, (std::array<int, 6>{209, 209, 209, 209, 220, 220}));
}

TEST(TerminalHex, TextToBytes) {
    // A pair cut short or holding a non-hex digit gives -1, while a trailing space or an x between
    // pairs is accepted. Reaching max is no error: three pairs with max 2 give 2 bytes.
    struct Case {
        const char* text;
        int max;
        int result;
        const char* bytes;
    } cases[] = {
        {"41 42", 16, 2, "AB"}, {"41 42 ", 16, 2, "AB"},  {"4", 16, -1, ""}, {"4G", 16, -1, ""},
        {"41x42", 16, 2, "AB"}, {"41 42 43", 2, 2, "AB"}, {"", 16, 0, ""},   {"6a", 16, 1, "j"},
    };
    for (const auto& c : cases) {
        char out[16] = {};
        EXPECT_EQ(HexTextToBytes(c.text, out, c.max), c.result) << c.text;
        // Bytes are compared only for a positive count, since -1 cast to size_t would become a
        // huge length.
        if (c.result > 0) {
            EXPECT_EQ(std::string(out, static_cast<size_t>(c.result)), c.bytes);
        }
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    EXPECT_EQ(HexDigitValue('g'), -1);
}
