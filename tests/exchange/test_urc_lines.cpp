// The URC lines a module sends in the middle of a reply: which lines they
// are, and how they are taken out of the bytes of a reply, whatever the cut.
#include "exchange/core/UrcLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using urclines::UrcLineFilter;

// The taken lines and their call-word flags sit at the same index of two vectors, and equality
// compares all four parts, so a byte that ends up in the wrong place fails a case.
struct Outcome {
    std::string reply;
    std::vector<std::string> taken;
    std::vector<bool> callWords;
    std::string open;
    bool operator==(const Outcome&) const = default;
};

// The bytes fed in the reads given by `cuts` (ascending offsets).
Outcome Filter(const UrcLineFilter::Rule& rule, const std::string& bytes,
               const std::vector<std::size_t>& cuts) {
    UrcLineFilter f(rule);
    Outcome o;
    std::vector<UrcLineFilter::Taken> taken;
    std::size_t from = 0;
    // The end of the bytes is added as a last cut, so the tail is fed too. No cuts means one read,
    // and a cut at 0 or two equal cuts give an empty read, which must change nothing.
    std::vector<std::size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (std::size_t to : ends) {
        f.Feed(std::string_view(bytes).substr(from, to - from), o.reply, taken);
        from = to;
    }
    // Finish can still append to the reply: held empty lines go there, while an unfinished URC
    // comes back as its result.
    o.open = f.Finish(o.reply);
    for (const auto& t : taken) {
        o.taken.push_back(t.line);
        o.callWords.push_back(t.callWord);
    }
    return o;
}

TEST(UrcLines, TheTableKnowsTheUnsolicitedLinesAndTheCommandsOwnAnswer) {
    EXPECT_TRUE(urclines::IsUrcLine("+CMTI: \"SM\",3", ""));
    EXPECT_TRUE(urclines::IsUrcLine("RING", ""));
    EXPECT_FALSE(urclines::IsUrcLine("RINGING", ""));
    // The second argument names the answer of the running command, so the same kind of line is a
    // URC under +CMGL and a reply under +CREG.
    EXPECT_TRUE(urclines::IsUrcLine("+CREG: 1", "+CMGL"));
    // The answer of AT+CREG? is no URC in its own reply.
    EXPECT_FALSE(urclines::IsUrcLine("+CREG: 0,1", "+CREG"));
    EXPECT_FALSE(urclines::IsUrcLine("+CMGL: 1,0,,23", ""));
    EXPECT_FALSE(urclines::IsUrcLine("OK", ""));
    // The name ends before the ? or =. A dial command has no such answer name and gives an empty
    // one, which excuses no line.
    EXPECT_EQ(urclines::AnswerName("AT+CREG?\r"), "+CREG");
    EXPECT_EQ(urclines::AnswerName("AT+CMGL=4\r"), "+CMGL");
    EXPECT_EQ(urclines::AnswerName("ATD123;\r"), "");
    EXPECT_TRUE(atreply::IsCallEndWord("NO CARRIER", atreply::ResultCodes::Verbose));
    EXPECT_FALSE(atreply::IsCallEndWord("NO CARRIER FOUND", atreply::ResultCodes::Verbose));
}

TEST(UrcLines, AUrcInsideAReplyIsTakenOutWholeWhateverTheCut) {
    const std::string pdu = "07911326040000F0040B911346610089F60000208062917314080CC8F71D14969741F977FD07";
    struct Case {
        const char* name;
        UrcLineFilter::Rule rule;
        std::string bytes;
        Outcome want;
    };
    // The rule holds the command's own answer name, the awaited text and whether a call is
    // watched. The empty line in front of a URC leaves with it: of "\r\nRING\r\n" nothing stays in
    // the reply. The case with a NUL needs the s suffix, as a plain literal would end at that byte
    // when made a string.
    const Case cases[] = {
        {"between a list entry's header and its PDU",
         {"+CMGL", "", false},
         "AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\n\r\n+CMTI: \"SM\",11\r\n" + pdu + "\r\n\r\nOK\r\n",
         {"AT+CMGL=4\r\r\n+CMGL: 1,0,,23\r\n" + pdu + "\r\n\r\nOK\r\n", {"+CMTI: \"SM\",11"}, {false}, ""}},
        {"before the final result",
         {"+CSQ", "", false},
         "\r\n+CSQ: 20,99\r\n\r\nRING\r\n\r\nOK\r\n",
         {"\r\n+CSQ: 20,99\r\n\r\nOK\r\n", {"RING"}, {false}, ""}},
        {"two URCs back to back, NULs among them",
         {"", "", false},
         "\r\n+CREG: 5\r\n\0\r\n+CIEV: 7,1\r\n\r\nOK\r\n"s,
         {"\r\nOK\r\n", {"+CREG: 5", "+CIEV: 7,1"}, {false, false}, ""}},
        {"the command's own answer stays",
         {"+CREG", "", false},
         "\r\n+CREG: 0,1\r\n\r\nOK\r\n",
         {"\r\n+CREG: 0,1\r\n\r\nOK\r\n", {}, {}, ""}},
        {"a line that begins like a URC but is none",
         {"", "", false},
         "\r\nRINGING\r\n+CMGS: 4\r\n\r\nOK\r\n",
         {"\r\nRINGING\r\n+CMGS: 4\r\n\r\nOK\r\n", {}, {}, ""}},
        {"a line that holds the awaited text stays",
         {"", "+CMTI: \"SM\"", false},
         "\r\n+CMTI: \"SM\",2\r\n",
         {"\r\n+CMTI: \"SM\",2\r\n", {}, {}, ""}},
        {"a call-end word is the call's while one is watched",
         {"+CSQ", "", true},
         "\r\n+CSQ: 20,99\r\n\r\nNO CARRIER\r\n\r\nOK\r\n",
         {"\r\n+CSQ: 20,99\r\n\r\nOK\r\n", {"NO CARRIER"}, {true}, ""}},
        {"and the reply's own when none is",
         {"", "", false},
         "\r\nNO CARRIER\r\n",
         {"\r\nNO CARRIER\r\n", {}, {}, ""}},
        {"lines ended by CR alone",
         {"", "", false},
         "\r+CMTI: \"SM\",1\rOK\r",
         {"OK\r", {"+CMTI: \"SM\",1"}, {false}, ""}},
        {"a URC the reading ends in the middle of",
         {"", "", false},
         "\r\nOK\r\n\r\n+CMTI: \"SM\",9",
         {"\r\nOK\r\n", {}, {}, "\r\n+CMTI: \"SM\",9"}},
        {"held empty lines at the end go to the reply",
         {"", "", false},
         "\r\nOK\r\n\r\n",
         {"\r\nOK\r\n\r\n", {}, {}, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Filter(c.rule, c.bytes, {}), c.want);
        // Each case must give the same outcome for one cut at every offset, both ends included, so
        // a cut between CR and LF or inside a URC's name is covered.
        for (std::size_t a = 0; a <= c.bytes.size(); ++a) {
            EXPECT_EQ(Filter(c.rule, c.bytes, {a}), c.want) << "cut at " << a;
            // The second cut starts at the first, which gives an empty read between them, and
            // moves on by 5 to keep the number of pairs down.
            for (std::size_t b = a; b <= c.bytes.size(); b += 5)
                EXPECT_EQ(Filter(c.rule, c.bytes, {a, b}), c.want) << "cut at " << a << " and " << b;
        }
    }
}

// Nothing that cannot be a URC waits: a final result line passes whole as
// soon as its line end came, so the judge ends the reply at once.
TEST(UrcLines, WhatCannotBeAUrcPassesAtOnce) {
    UrcLineFilter f({"", "", false});
    std::string reply;
    std::vector<UrcLineFilter::Taken> taken;
    f.Feed("AT\r\r\nOK\r\n", reply, taken);
    EXPECT_EQ(reply, "AT\r\r\nOK\r\n");
    // The prompt has no line end, so it must pass without waiting for one, together with the empty
    // line before it.
    f.Feed("\r\n> ", reply, taken);
    EXPECT_EQ(reply, "AT\r\r\nOK\r\n\r\n> ");
    // "+CM" can still grow into "+CMTI", so it is held. The E that follows rules that out, and the
    // held bytes must come out ahead of the new ones, with none lost or doubled.
    f.Feed("\r\n+CM", reply, taken);
    EXPECT_TRUE(f.Holding());
    f.Feed("E ERROR: 10\r", reply, taken);
    EXPECT_EQ(reply, "AT\r\r\nOK\r\n\r\n> \r\n+CME ERROR: 10\r");
    EXPECT_TRUE(taken.empty());
}

} // namespace
