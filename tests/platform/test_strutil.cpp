/*
 * Pins down the edge behaviour of the string helpers by comparing their results with literal
 * expectations, mostly one call per check. Positions and counts outside the text are clamped or
 * answered with an empty or "not found" result. The tokenizer and the UTF-8 reader carry a
 * position from call to call, so their tests check that position as well as the result. The
 * remaining tests cover case, trimming, number parsing, bounded copying and the naming of
 * characters.
 */
#include "platform/StrUtil.h"

#include <gtest/gtest.h>

namespace {

TEST(StrUtil, SlicesClampInsteadOfThrowing) {
    struct Case {
        const char* name;
        std::string got;
        const char* want;
    };
    // Seven characters long, so index 7 is already the end, and Mid(s, 5, 50) has only "MR" left
    // to give.
    const std::string s = "AT+CGMR";
    const Case cases[] = {
        {"left in range", str::Left(s, 2), "AT"},
        {"left negative", str::Left(s, -3), ""},
        {"left past end", str::Left(s, 100), "AT+CGMR"},
        {"mid from 3", str::Mid(s, 3), "CGMR"},
        {"mid negative start", str::Mid(s, -5), "AT+CGMR"},
        {"mid past end", str::Mid(s, 7), ""},
        {"mid far past end", str::Mid(s, 1000), ""},
        {"mid count", str::Mid(s, 2, 2), "+C"},
        {"mid count past end", str::Mid(s, 5, 50), "MR"},
        {"mid negative count", str::Mid(s, 1, -1), ""},
        {"after 22 of short", str::After("ZQ##BND", 22), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(StrUtil, TokenizeSkipsRunsOfSeparators) {
    const std::string line = "~~ZQ##IF~AT+CREG?~~\"\"~5000~";
    long pos = 0;
    std::vector<std::string> tokens;
    // The end shows in pos, not in the returned text, which is why the loop tests pos before it
    // keeps a token. The call after "5000" finds nothing more and sets pos to -1, so the closing
    // separator adds no empty token.
    for (std::string t = str::Tokenize(line, "~", pos); pos != -1; t = str::Tokenize(line, "~", pos))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"ZQ##IF", "AT+CREG?", "\"\"", "5000"}));

    // A start before or beyond the text ends the same way as a line with no tokens left: empty
    // text and -1.
    long bad = -4;
    EXPECT_EQ(str::Tokenize(line, "~", bad), "");
    EXPECT_EQ(bad, -1);
    long past = 1000;
    EXPECT_EQ(str::Tokenize(line, "~", past), "");
    EXPECT_EQ(past, -1);
    long onlySeps = 0;
    EXPECT_EQ(str::Tokenize("~~~", "~", onlySeps), "");
    EXPECT_EQ(onlySeps, -1);
}

TEST(StrUtil, FindAndCase) {
    EXPECT_EQ(str::Find("\r\nOK\r\n", "OK"), 2);
    // A start past the end finds nothing, while a negative one counts as 0.
    EXPECT_EQ(str::Find("OK", "OK", 3), -1);
    EXPECT_EQ(str::Find("OK", "OK", -7), 0);
    EXPECT_EQ(str::ReverseFind("a.b.c", '.'), 3);
    EXPECT_EQ(str::CompareNoCase("connect", "CONNECT"), 0);
    EXPECT_LT(str::CompareNoCase("abc", "abd"), 0);
    // The first three letters match without regard to case, so the longer text is the greater.
    EXPECT_GT(str::CompareNoCase("abcd", "ABC"), 0);
    EXPECT_TRUE(str::StartsWithNoCase("At+CPIN?", "AT"));
    EXPECT_FALSE(str::StartsWithNoCase("A", "AT"));
    // Bytes above 0x7F are compared as they are, never case-folded.
    EXPECT_NE(str::CompareNoCase("\xA7", "\x87"), 0);
    EXPECT_EQ(str::Upper("at\xA7z"), "AT\xA7Z");
}

TEST(StrUtil, TrimReplaceFormatNumbers) {
    EXPECT_EQ(str::Trim("  \r\nOK \r\n"), "OK");
    EXPECT_EQ(str::TrimRight("AT    ", " "), "AT");
    EXPECT_EQ(str::Trim("    "), "");
    std::string s = "<APN> and <APN>";
    EXPECT_EQ(str::Replace(s, "<APN>", "internet"), 2);
    EXPECT_EQ(s, "internet and internet");
    // Empty search text matches nothing, so no replacements are counted.
    EXPECT_EQ(str::Replace(s, "", "x"), 0);
    EXPECT_EQ(str::Format("%02d/%02d/%04d %s", 1, 2, 2026, "x"), "01/02/2026 x");
    // The result must come out whole however long it is, not cut to a fixed buffer.
    EXPECT_EQ(str::Format("%s", std::string(1000, 'a').c_str()).size(), 1000u);
    // Leading blanks are skipped and parsing stops at the first character that is no digit; a
    // number too large for int stops at its maximum instead of wrapping.
    EXPECT_EQ(str::ToInt("  -42abc"), -42);
    EXPECT_EQ(str::ToInt("abc"), 0);
    EXPECT_EQ(str::ToInt("99999999999999999999"), 2147483647);
    EXPECT_TRUE(str::IsDigits("0123"));
    EXPECT_FALSE(str::IsDigits(""));
    EXPECT_FALSE(str::IsDigits("12a"));
    char buf[4];
    // Four bytes hold three characters and the terminator; the returned count leaves the
    // terminator out.
    EXPECT_EQ(str::CopyBounded(buf, sizeof buf, "ABCDEF"), 3u);
    EXPECT_STREQ(buf, "ABC");
}

// One UTF-8 character at a time; what is no UTF-8 is told, and the place
// stays where it was.
TEST(StrUtil, NextUtf8Table) {
    struct Case {
        std::string bytes;
        bool ok;
        char32_t cp;
        size_t length;
    };
    const Case cases[] = {
        {"A", true, U'A', 1},
        {"\xC3\xA9", true, 0xE9, 2},
        {"\xE2\x82\xAC", true, 0x20AC, 3},
        {"\xF0\x9F\x98\x80", true, 0x1F600, 4},
        {"\x80", false, 0, 0},             // a continuation byte alone
        {"\xC3", false, 0, 0},             // cut short
        {"\xC3(", false, 0, 0},            // no continuation
        {"\xC0\x80", false, 0, 0},         // over-long NUL
        {"\xED\xA0\x80", false, 0, 0},     // a surrogate
        {"\xF4\x90\x80\x80", false, 0, 0}, // past U+10FFFF
        {"\xE9", false, 0, 0},             // Latin-1 é, no UTF-8
    };
    for (const Case& c : cases) {
        // Starting from 0, i afterwards equals the bytes consumed: 3 for the euro sign, 0 for a
        // refused sequence.
        size_t i = 0;
        char32_t cp = 0;
        EXPECT_EQ(str::NextUtf8(c.bytes, i, cp), c.ok) << c.bytes;
        EXPECT_EQ(i, c.length) << c.bytes;
        if (c.ok) {
            EXPECT_EQ(cp, c.cp) << c.bytes;
        }
    }
}

TEST(StrUtil, CharactersAreNamedByTheirCodeAndShownWhenLatin1CanShowThem) {
    EXPECT_EQ(str::NameCharacters(u"\u0394"), "U+0394");
    EXPECT_EQ(str::NameCharacters(u"\u0394\u03A9\u20AC"), "U+0394, U+03A9 and U+20AC");
    // Latin-1 holds this accented letter, so it is shown as its single byte E1 beside its code.
    EXPECT_EQ(str::NameCharacters(u"\u00E1x"), "\"\xE1\" (U+00E1) and \"x\" (U+0078)");
    EXPECT_EQ(str::NameCharacters(u"\U0001F600"), "U+1F600");
    // A tab is within Latin-1 but cannot be shown, so only its code appears.
    EXPECT_EQ(str::NameCharacters(u"\t"), "U+0009");
    // Ten characters: the first eight are named and the other two only counted.
    EXPECT_EQ(str::NameCharacters(u"abcdefghij"),
              "\"a\" (U+0061), \"b\" (U+0062), \"c\" (U+0063), \"d\" (U+0064), \"e\" (U+0065), "
              "\"f\" (U+0066), \"g\" (U+0067), \"h\" (U+0068) and 2 more characters");
    // Beyond Latin-1: each once, in order, a surrogate pair as one.
    EXPECT_EQ(str::BeyondLatin1(u"\u03A9mega \u20AC \u03A9\u00E9\U0001F600"), u"\u03A9\u20AC\U0001F600");
    EXPECT_EQ(str::BeyondLatin1(u"caf\u00E9"), u"");
}

} // namespace
