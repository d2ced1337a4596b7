// The URC watch-slot table's fixed data and the matcher the receive thread uses.
#include "urc/core/UrcSlotTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using namespace std::string_literals;

// Builds the whole slot array from a few index and text pairs. Slots not named keep an empty text,
// which the matcher tests treat as not armed, and an index given twice keeps the later text.
// Indexes are zero-based and used unchecked.
UrcTexts Armed(std::initializer_list<std::pair<int, std::string>> armed) {
    UrcTexts t;
    for (const auto& [i, text] : armed)
        t[static_cast<std::size_t>(i)] = text;
    return t;
}

TEST(UrcSlotTable, NamesCommandsAndTimersOfTheTwelveSlots) {
    // Neither list is one unbroken run: the hit commands jump from 32865 to 32868 and from 32871
    // to 32887, the timers from 32877 to 32894. A slot's ids therefore have to be looked up;
    // adding the index to the first id gives wrong ones.
    const unsigned hits[] = {32865, 32868, 32869, 32870, 32871, 32887,
                             32888, 32889, 32890, 32891, 32892, 32893};
    const unsigned timers[] = {32873, 32874, 32875, 32876, 32877, 32894,
                               32895, 32896, 32897, 32898, 32899, 32900};
    // The names count from one and go on in letters after nine, so index 9 is "#A" and index 11 is
    // "#C".
    const char* names[] = {"#1", "#2", "#3", "#4", "#5", "#6", "#7", "#8", "#9", "#A", "#B", "#C"};
    for (int i = 0; i < kUrcSlotCount; ++i) {
        const auto& info = kUrcSlotInfo[static_cast<std::size_t>(i)];
        EXPECT_EQ(info.hitCommand, hits[i]);
        EXPECT_EQ(info.timerId, timers[i]);
        EXPECT_STREQ(info.name, names[i]);
    }

    UrcSlotTable table;
    for (int i = 0; i < kUrcSlotCount; ++i) {
        const auto& s = table.Slot(i);
        EXPECT_TRUE(s.m_strUrc.empty());
        EXPECT_EQ(s.m_nTimerId, 0u);
        EXPECT_EQ(s.m_bCounting, 0);
        EXPECT_EQ(s.m_nCounter, 0);
        EXPECT_EQ(s.m_nGeneration, 0u);
    }
    EXPECT_EQ(table.m_bCountNextUrc, 0);
    table.SetUrc(4, "RING");
    EXPECT_EQ(table.SnapshotTexts()[4], "RING");
    table.ClearUrc(4);
    EXPECT_EQ(table.SnapshotTexts()[4], "");
    // Every arming has a generation of its own, which the snapshot carries.
    table.SetUrc(7, "+CMTI");
    const UrcSnapshot first = table.Snapshot();
    // The same text goes into the same slot again, so the two snapshots differ in the generation
    // alone. Zero is what a slot has before its first arming, hence the check that an armed one is
    // not zero.
    table.SetUrc(7, "+CMTI");
    const UrcSnapshot second = table.Snapshot();
    EXPECT_EQ(second.texts[7], "+CMTI");
    EXPECT_NE(first.generations[7], 0u);
    EXPECT_NE(first.generations[7], second.generations[7]);
}

TEST(UrcMatcher, HitsComeOncePerLineAndInSlotOrder) {
    UrcMatcher m;
    // "+CREG: 1" stands first in the stream but has the higher slot, so the expected 2, 2, 6 shows
    // ordering by slot rather than by arrival.
    auto texts = Armed({{6, "+CREG: 1"}, {2, "RING"}});
    // Every line that holds a slot's text counts: two RINGs in one read are two.
    EXPECT_EQ(m.Feed("\r\n+CREG: 1\r\n\r\nRING\r\n\r\nRING\r\n", texts), (std::vector<int>{2, 2, 6}));
    EXPECT_EQ(m.Feed("\r\nOK\r\n", texts), std::vector<int>{});
    EXPECT_EQ(m.Feed("", texts), std::vector<int>{});
    // An empty text must be skipped: a plain string search would find it in any block.
    EXPECT_EQ(m.Feed("RING", Armed({})), std::vector<int>{});
    // Case-sensitive.
    EXPECT_EQ(m.Feed("\r\nring\r\n", texts), std::vector<int>{});
    // A CR LF framed text matches only where those bytes stand.
    auto framed = Armed({{0, "\r\nRING\r\n"}});
    // A fresh matcher, so that bytes kept from the reads above cannot complete a framed text here.
    UrcMatcher f;
    EXPECT_EQ(f.Feed("xRINGx", framed), std::vector<int>{});
    EXPECT_EQ(f.Feed("x\r\nRING\r\n", framed), std::vector<int>{0});
}

// Each line that holds a slot's text counts once, however the reads cut the
// bytes: the count of a whole stream is the same for every cut.
TEST(UrcMatcher, EachLineCountsOnceWhateverTheCut) {
    struct Case {
        const char* name;
        std::string text;
        std::string stream;
        int count;
    };
    std::string burst, spaced;
    for (int i = 0; i < 5; ++i)
        burst += "\r\nRING\r\n";
    // In the case that shares its CR LF, one pair both ends a line and begins the next occurrence,
    // so three texts fit without a gap. The NUL case needs the s suffix, since a plain literal
    // would end at its first NUL and leave an empty stream.
    const Case cases[] = {
        {"five RINGs in one burst", "RING", burst, 5},
        {"ten RINGs, five of them in one burst", "RING", burst + "\r\n+CSQ: 9,99\r\n" + burst, 10},
        {"a line that holds the text twice counts once", "RING", "\r\nRING RING\r\n", 1},
        {"overlapping occurrences in one line count once", "AA", "\r\nAAAA\r\n", 1},
        {"lines ended by CR alone", "RING", "RING\rRING\rRING\r", 3},
        {"framed text back to back", "\r\nRING\r\n", burst, 5},
        {"framed text sharing its CR LF", "\r\nRING", "\r\nRING\r\nRING\r\nRING", 3},
        {"NULs inside the stream", "+CMTI", "\0\r\n+CMTI: \"SM\",1\r\n\0\r\n+CMTI: \"SM\",2\r\n"s, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto texts = Armed({{4, c.text}});
        const std::size_t n = c.stream.size();
        // Whole, cut once at every place, cut twice at every pair, and byte by byte.
        auto countOf = [&](const std::vector<std::size_t>& cuts) {
            // Each cut pattern starts with a matcher of its own; kept bytes from the pattern
            // before could add a hit.
            UrcMatcher m;
            int hits = 0;
            std::size_t from = 0;
            std::vector<std::size_t> ends = cuts;
            // The stream's end closes the last read, so no cuts at all means one whole read. Cuts
            // must ascend, because to - from is unsigned and would wrap. Equal neighbours give an
            // empty read, which must add no hit.
            ends.push_back(n);
            for (std::size_t to : ends) {
                for (int slot : m.Feed(std::string_view(c.stream).substr(from, to - from), texts)) {
                    EXPECT_EQ(slot, 4);
                    ++hits;
                }
                from = to;
            }
            return hits;
        };
        EXPECT_EQ(countOf({}), c.count);
        for (std::size_t a = 0; a <= n; ++a) {
            EXPECT_EQ(countOf({a}), c.count) << "cut at " << a;
            // The second cut moves in steps of three from the first, starting with a == b, where
            // the middle read is empty.
            for (std::size_t b = a; b <= n; b += 3)
                EXPECT_EQ(countOf({a, b}), c.count) << "cut at " << a << " and " << b;
        }
        std::vector<std::size_t> bytes;
        for (std::size_t a = 1; a < n; ++a)
            bytes.push_back(a);
        EXPECT_EQ(countOf(bytes), c.count) << "byte by byte";
    }
}

TEST(UrcMatcher, NulBytesNeitherHideTheBlockNorStopTheSearch) {
    UrcMatcher m;
    auto texts = Armed({{0, "RING"}, {1, "+CREG: 1"}});
    // The braces make a list holding slot 0, not an empty result. The s suffix keeps the bytes
    // after the NUL in the block.
    EXPECT_EQ(m.Feed("\0\r\nRING\r\n"s, texts), std::vector<int>{0});
    EXPECT_EQ(m.Feed("abc\0\0\r\n+CREG: 1\r\n"s, texts), std::vector<int>{1});
    // A text that itself spans a NUL of the block is not there.
    EXPECT_EQ(m.Feed("RI\0NG"s, texts), std::vector<int>{});
}

TEST(UrcMatcher, TextSplitAcrossReadsIsFoundOnce) {
    auto texts = Armed({{0, "+CREG: 1"}, {3, "RING"}});
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        std::vector<std::vector<int>> want;
    };
    // Each read has its own expected list. With "+CREG: 1" armed, seven bytes are kept, so all of
    // "RING+CR" is still there when "EG: 1" arrives; slot 3 was reported by the first read and
    // only slot 0 may follow.
    const Case cases[] = {
        {"split in the middle", {"\r\n+CRE", "G: 1\r\n"}, {{}, {0}}},
        {"split after the first byte", {"xx+", "CREG: 1"}, {{}, {0}}},
        {"split before the last byte", {"+CREG: ", "1"}, {{}, {0}}},
        {"three reads", {"+C", "RE", "G: 1\r\n"}, {{}, {}, {0}}},
        {"whole, then a read that only repeats its tail", {"\r\n+CREG: 1", "\r\n"}, {{0}, {}}},
        {"short text inside the kept bytes is not reported again", {"RING+CR", "EG: 1"}, {{3}, {0}}},
        {"the same text again in the next read", {"RING\r\n", "RING\r\n"}, {{3}, {3}}},
        {"split short and long together", {"+CREG: 1\r\nRI", "NG"}, {{0}, {3}}},
    };
    for (const auto& c : cases) {
        UrcMatcher m;
        for (std::size_t i = 0; i < c.blocks.size(); ++i)
            EXPECT_EQ(m.Feed(c.blocks[i], texts), c.want[i]) << c.name << ", read " << i;
    }
}

TEST(UrcMatcher, ResetForgetsTheKeptBytes) {
    auto texts = Armed({{0, "+CREG: 1"}});
    UrcMatcher m;
    m.Feed("+CRE", texts);
    EXPECT_EQ(m.Tail(), "+CRE");
    // Without the reset the kept "+CRE" and the next "G: 1" would join into the armed text and
    // report slot 0.
    m.Reset();
    EXPECT_EQ(m.Feed("G: 1", texts), std::vector<int>{});
}

TEST(UrcMatcher, KeepsNoMoreThanTheLongestTextLessOne) {
    // A text of eight bytes can have at most seven in earlier reads, so seven are enough to find
    // it across a cut. "defghij" followed by "ab" thus leaves "fghijab".
    auto texts = Armed({{0, "RING"}, {5, "+CREG: 1"}});
    UrcMatcher m;
    m.Feed(std::string(100000, 'x') + "abcdefghij", texts);
    EXPECT_EQ(m.Tail(), "defghij");
    m.Feed("ab", texts);
    EXPECT_EQ(m.Tail(), "fghijab");
    // The limit follows the texts passed with this read: "AB" has two bytes, so one byte stays.
    m.Feed("zz", Armed({{0, "AB"}}));
    EXPECT_EQ(m.Tail(), "z");
}

TEST(UrcSlotTable, SnapshotsAreNeverTorn) {
    // The receive thread copies the texts while the GUI thread arms and frees
    // slots; every copy holds either the old or the new text.
    UrcSlotTable table;
    // Length and letter both differ, so a copy mixing the two equals neither and is not empty.
    const std::string a(200, 'a'), b(300, 'b');
    std::atomic<bool> done{false};
    // A failed ASSERT returns from the lambda only, which ends the reader; the writer still
    // finishes its loop and the join still returns.
    std::thread reader([&] {
        while (!done) {
            auto t = table.SnapshotTexts();
            ASSERT_TRUE(t[0].empty() || t[0] == a || t[0] == b);
        }
    });
    for (int i = 0; i < 20000; ++i)
        table.SetUrc(0, (i % 3 == 0) ? a : (i % 3 == 1) ? b : std::string());
    // Must come before the join, because the reader loops until it sees the flag.
    done = true;
    reader.join();
}

} // namespace
