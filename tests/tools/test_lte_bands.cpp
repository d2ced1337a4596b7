// LTE band masks: the two forms of "AT#BND" replies, band naming on the
// models that move B66 and B71, band lists and the set command.
#include "tools/core/LteBands.h"
#include "tools/core/ModuleModels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace lte;

namespace {

// The two flags are b66Model and b71Model. In a hexadecimal mask, bit n normally stands for band n
// + 1, so bit 51 is B52 and bit 59 is B60. The first flag makes bit 51 mean B66, the second makes
// bit 59 mean B71.
const BandNaming kPlain{};
const BandNaming kB66{true, false};
// Both flags are set because the models that move B71 move B66 as well; the model table at the end
// of the file has no model with the second flag alone.
const BandNaming kB71{true, true};

// Builds an answer to AT#BND=?, the bands a module supports, as groups in parentheses. ReadReply
// wraps its text in the same way but stands for the answer to AT#BND?, the values in use; the two
// go to different parsers.
std::string TestReply(const std::string& groups) {
    return "\r\n#BND: " + groups + "\r\n\r\nOK\r\n";
}

std::string ReadReply(const std::string& values) {
    return "\r\n#BND: " + values + "\r\n\r\nOK\r\n";
}

// The line for a test reply whose LTE group is in neither form.
std::string NOT_READ(const std::string& groups, const std::string& lteGroup) {
    // Both arguments are given as the message shows them, not as the module sent them: a control
    // byte 01 is passed as the four characters \x01. It fits a bad third group only; a bad fifth
    // group has a message of its own.
    return "LTE bands not read: the module's band list \"#BND: " + groups + "\" gives the LTE bands as \"" +
           lteGroup + "\": neither a hexadecimal mask of bands 1 to 128 nor a decimal range of bands 1 to 64\r\n";
}

// No separator is added, since each line brings its own line end. A missing or doubled line end
// therefore fails the comparison.
std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

// The third group decides the form. Without a dash it is a hexadecimal mask: 800C5 has bits 0, 2,
// 6, 7 and 19, hence B1, B3, B7, B8 and B20. With a dash it is decimal, and the number after the
// dash is itself the mask: 252 has bits 2 to 7, hence B3 to B8. The number before the dash adds no
// band, or 1-252 would list B1.
TEST(LteBands, TestReplyForms) {
    struct Case {
        const char* what;
        // In the row with a control byte the literal is split after \x01, because a hexadecimal
        // escape takes in all the hexadecimal digits that follow and would swallow the 5.
        std::string reply;
        BandNaming naming;
        bool parsed;
        // For a refused reply this column is not compared; the loop expects a fixed value instead.
        MaskForm form;
        // More than three groups in the decimal form mean that the module uses a second word for
        // bands 65 to 128. Four groups are enough to set this, though the bands themselves come
        // from the fifth: (1-3) has bits 0 and 1, hence B65 and B66.
        bool extended;
        // Either the band lines or the refusal. Quoted module text is cut at 120 characters and
        // ended with three dots: in the long row the line's head takes 22 characters and leaves 98
        // zeros, while the group's head takes 3 and leaves 117.
        std::string lines;
    } cases[] = {
        {"hex", TestReply("(0-5),(0-22),(800C5)"), kPlain, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"hex, lower case", TestReply("(0-5),(0-22),(800c5)"), kPlain, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"hex, a group after the LTE group is not part of the mask", TestReply("(0-5),(0-22),(800C5),(3)"),
         kPlain, true, MaskForm::Hex, false, "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"decimal, three groups", TestReply("(0-5),(0-22),(1-252)"), kPlain, true, MaskForm::DecimalRange,
         false, "Available LTE Bands (1-64): B3, B4, B5, B6, B7, B8\r\n"},
        {"decimal, five groups", TestReply("(0-5),(0-22),(1-252),(0),(1-3)"), kPlain, true,
         MaskForm::DecimalRange, true,
         "Available LTE Bands (1-64): B3, B4, B5, B6, B7, B8\r\nAvailable LTE Bands (65-128): B65, B66\r\n"},
        {"decimal, four groups", TestReply("(0-5),(0-22),(1-252),(0)"), kPlain, true, MaskForm::DecimalRange,
         true, "Available LTE Bands (1-64): B3, B4, B5, B6, B7, B8\r\n"},
        {"decimal maximum 0", TestReply("(0-5),(0-22),(1-0)"), kPlain, true, MaskForm::DecimalRange, false,
         "Available LTE Bands (1-64): \r\n"},
        // The form is told by the LTE group alone, and the group must read
        // whole in it: a range whose ends are not decimal numbers is neither
        // form, and no band is taken from it (never "800" of "800C5").
        {"decimal maximum no number", TestReply("(0-5),(0-22),(1-x)"), kPlain, false, MaskForm::DecimalRange,
         false, NOT_READ("(0-5),(0-22),(1-x)", "(1-x)")},
        {"a range with hexadecimal digits", TestReply("(0-5),(0-22),(1-800C5)"), kPlain, false,
         MaskForm::DecimalRange, false, NOT_READ("(0-5),(0-22),(1-800C5)", "(1-800C5)")},
        {"a range with a hexadecimal start", TestReply("(0-5),(0-22),(A-252)"), kPlain, false,
         MaskForm::DecimalRange, false, NOT_READ("(0-5),(0-22),(A-252)", "(A-252)")},
        {"an empty maximum", TestReply("(0-5),(0-22),(1-)"), kPlain, false, MaskForm::DecimalRange, false,
         NOT_READ("(0-5),(0-22),(1-)", "(1-)")},
        {"decimal, blanks in the range", TestReply("(0-5),(0-22),( 1 - 252 )"), kPlain, true,
         MaskForm::DecimalRange, false, "Available LTE Bands (1-64): B3, B4, B5, B6, B7, B8\r\n"},
        {"decimal, a fifth group with hexadecimal digits", TestReply("(0-5),(0-22),(1-252),(0),(1-3C)"), kPlain,
         false, MaskForm::DecimalRange, false,
         "LTE bands not read: the module's band list \"#BND: (0-5),(0-22),(1-252),(0),(1-3C)\" gives bands 65 "
         "to 128 as \"(1-3C)\": no decimal range\r\n"},
        // Every band of the word has its bit, the ones past 31 too.
        {"decimal beyond 32 bits", TestReply("(0-5),(0-22),(1-4294967297)"), kPlain, true,
         MaskForm::DecimalRange, false, "Available LTE Bands (1-64): B1, B33\r\n"},
        {"decimal, the whole word", TestReply("(0-5),(0-22),(1-9223372036854775808)"), kPlain, true,
         MaskForm::DecimalRange, false, "Available LTE Bands (1-64): B64\r\n"},
        {"decimal beyond 64 bits", TestReply("(0-5),(0-22),(1-18446744073709551616)"), kPlain, false,
         MaskForm::DecimalRange, false, NOT_READ("(0-5),(0-22),(1-18446744073709551616)", "(1-18446744073709551616)")},
        {"bit 51, B66 model", TestReply("(0-5),(0-22),(8000000000001)"), kB66, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B66\r\n"},
        {"bit 51, other model", TestReply("(0-5),(0-22),(8000000000001)"), kPlain, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B52\r\n"},
        {"bit 59, B71 model", TestReply("(0-5),(0-22),(800000000000000)"), kB71, true, MaskForm::Hex, false,
         "Available LTE Bands: B71\r\n"},
        {"bit 59, B66 only", TestReply("(0-5),(0-22),(800000000000000)"), kB66, true, MaskForm::Hex, false,
         "Available LTE Bands: B60\r\n"},
        {"hex, bands of the second word", TestReply("(0-5),(0-22),(80000000000000000000000000000001)"),
         kPlain, true, MaskForm::Hex, false, "Available LTE Bands: B1, B128\r\n"},
        {"hex, more than 128 bits", TestReply("(0-5),(0-22),(100000000000000000000000000000000)"), kPlain,
         false, MaskForm::DecimalRange, false,
         NOT_READ("(0-5),(0-22),(100000000000000000000000000000000)", "(100000000000000000000000000000000)")},
        {"hex, not hex", TestReply("(0-5),(0-22),(80G5)"), kPlain, false, MaskForm::DecimalRange, false,
         NOT_READ("(0-5),(0-22),(80G5)", "(80G5)")},
        {"hex with a prefix", TestReply("(0-5),(0-22),(0x800C5)"), kPlain, false, MaskForm::DecimalRange,
         false, NOT_READ("(0-5),(0-22),(0x800C5)", "(0x800C5)")},
        {"two groups", TestReply("(0-5),(0-22)"), kPlain, false, MaskForm::DecimalRange, false,
         "LTE bands not read: the module's band list \"#BND: (0-5),(0-22)\" holds no LTE group (the third)\r\n"},
        {"quoted", TestReply("\"(0-5),(0-22),(800C5)\""), kPlain, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"numeric result codes", "#BND: (0-5),(0-22),(800C5)\r\n0\r", kPlain, true, MaskForm::Hex, false,
         "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"an unsolicited line first", "\r\n+CREG: 1\r\n#BND: (0-5),(0-22),(800C5)\r\n\r\nOK\r\n", kPlain,
         true, MaskForm::Hex, false, "Available LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"no #BND line", "\r\nOK\r\n", kPlain, false, MaskForm::DecimalRange, false,
         "LTE bands not read: the answer to AT#BND=? holds no \"#BND:\" line\r\n"},
        {"cut in a group", "\r\n#BND: (0-5),(0-22),(800C", kPlain, false, MaskForm::DecimalRange, false,
         "LTE bands not read: the module's band list \"#BND: (0-5),(0-22),(800C\" holds no LTE group (the "
         "third)\r\n"},
        // What a message quotes: control bytes shown, a long line cut.
        {"control bytes quoted", "#BND: (0-5),(0-22),(8\x01" "5)\r\n", kPlain, false, MaskForm::DecimalRange,
         false, NOT_READ("(0-5),(0-22),(8\\x015)", "(8\\x015)")},
        {"a long line quoted in part", TestReply("(0-5),(0-22),(8Z" + std::string(200, '0') + ")"), kPlain,
         false, MaskForm::DecimalRange, false,
         "LTE bands not read: the module's band list \"#BND: (0-5),(0-22),(8Z" + std::string(120 - 22, '0') +
             "...\" gives the LTE bands as \"(8Z" + std::string(117, '0') +
             "...\": neither a hexadecimal mask of bands 1 to 128 nor a decimal range of bands 1 to 64\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BndTestReply r = ParseBndTestReply(c.reply);
        EXPECT_EQ(r.parsed, c.parsed);
        // A refusal text and a parsed reply exclude each other, so either one can be used to tell
        // success.
        EXPECT_EQ(r.refusal.empty(), c.parsed);
        if (!c.parsed) {
            // Nothing of a refused reply is kept to tick or to set from.
            EXPECT_TRUE(r.supported.Empty());
            // A refused reply reports the decimal form even when its group looked hexadecimal, so
            // the form means nothing until parsed has been checked.
            EXPECT_EQ(r.form, MaskForm::DecimalRange);
            EXPECT_FALSE(r.extended);
        }
        if (c.parsed) {
            EXPECT_EQ(r.form, c.form);
            EXPECT_EQ(r.extended, c.extended);
        }
        // AvailableBandLines gives the refusal as its line when the reply was not parsed, so one
        // expected text serves both outcomes.
        EXPECT_EQ(Joined(AvailableBandLines(r, c.naming)), c.lines);
    }
}

// A current value does not show its own form, so the caller passes the form learned from the test
// reply. The same digits differ widely: 80005 in hexadecimal is B1, B3 and B20, while in decimal
// it is 65536 + 8192 + 4096 + 2048 + 128 + 4 + 1, hence B1, B3, B8, B12, B13, B14 and B17.
TEST(LteBands, ReadReplyLines) {
    struct Case {
        const char* what;
        std::string reply;
        MaskForm form;
        BandNaming naming;
        // The first two values of the reply, kept as text with the blanks around them removed.
        // They survive an LTE value that cannot be read, but stay empty when the line has fewer
        // than three values.
        std::string gsm, umts;
        std::string lines;
    } cases[] = {
        {"hex", ReadReply("5,0,800C5"), MaskForm::Hex, kPlain, "5", "0",
         "Current LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"hex, lower case", ReadReply("5,0,800c5"), MaskForm::Hex, kPlain, "5", "0",
         "Current LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"hex, quoted", ReadReply("5,0,\"800C5\""), MaskForm::Hex, kPlain, "5", "0",
         "Current LTE Bands: B1, B3, B7, B8, B20\r\n"},
        {"hex, B66 model", ReadReply("5,0,8000000000000"), MaskForm::Hex, kB66, "5", "0",
         "Current LTE Bands: B66\r\n"},
        {"hex, not a mask", ReadReply("5,0,80Z"), MaskForm::Hex, kPlain, "5", "0",
         "LTE bands not read: the module's current bands \"#BND: 5,0,80Z\" give the LTE value \"80Z\": no "
         "hexadecimal mask of bands 1 to 128\r\n"},
        {"hex, empty", ReadReply("5,0,"), MaskForm::Hex, kPlain, "5", "0",
         "LTE bands not read: the module's current bands \"#BND: 5,0,\" give the LTE value \"\": no "
         "hexadecimal mask of bands 1 to 128\r\n"},
        // A decimal module's value is read in decimal, whatever its digits.
        {"decimal, digits a hex mask could have", ReadReply("5,0,80005"), MaskForm::DecimalRange, kPlain, "5",
         "0", "Current LTE Bands [1-64]: B1, B3, B8, B12, B13, B14, B17\r\n"},
        {"decimal, hexadecimal letters", ReadReply("5,0,800C5"), MaskForm::DecimalRange, kPlain, "5", "0",
         "LTE bands not read: the module's current bands \"#BND: 5,0,800C5\" give the LTE value \"800C5\": no "
         "decimal mask of bands 1 to 64\r\n"},
        {"decimal, a second word that is no number", ReadReply("5,0,5,0,2x"), MaskForm::DecimalRange, kPlain,
         "5", "0",
         "LTE bands not read: the module's current bands \"#BND: 5,0,5,0,2x\" give bands 65 to 128 as \"2x\": "
         "no decimal mask\r\n"},
        {"decimal with a second word", ReadReply("5,0,5,0,2"), MaskForm::DecimalRange, kPlain, "5", "0",
         "Current LTE Bands [1-64]: B1, B3\r\nCurrent LTE Bands [65-128]: B66\r\n"},
        {"decimal, second word 0", ReadReply("5,0,5,0,0"), MaskForm::DecimalRange, kPlain, "5", "0",
         "Current LTE Bands [1-64]: B1, B3\r\n"},
        // The exceptions belong to the hexadecimal form.
        {"decimal, B66 model", ReadReply("5,0,2251799813685248"), MaskForm::DecimalRange, kB66, "5", "0",
         "Current LTE Bands [1-64]: B52\r\n"},
        {"decimal, quoted: no second word", ReadReply("5,0,\"5\",0,2"), MaskForm::DecimalRange, kPlain, "5",
         "0", "Current LTE Bands [1-64]: B1, B3\r\n"},
        {"blanks around values", ReadReply(" 5 , 0 , 524293 "), MaskForm::DecimalRange, kPlain, "5", "0",
         "Current LTE Bands [1-64]: B1, B3, B20\r\n"},
        {"one comma", ReadReply("5,0"), MaskForm::Hex, kPlain, "", "",
         "LTE bands not read: the module's current bands \"#BND: 5,0\" hold no LTE value (the third)\r\n"},
        {"no #BND line", "\r\nOK\r\n", MaskForm::Hex, kPlain, "", "",
         "LTE bands not read: the answer to AT#BND? holds no \"#BND:\" line\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Parsing takes no form and so cannot judge the LTE value; that happens in CurrentMask and
        // CurrentRefusal, which are given it.
        const BndReadReply r = ParseBndReadReply(c.reply);
        EXPECT_EQ(r.gsm, c.gsm);
        EXPECT_EQ(r.umts, c.umts);
        const std::string lines = Joined(CurrentBandLines(r, c.form, c.naming));
        EXPECT_EQ(lines, c.lines);
        // The refusal and the mask go together.
        EXPECT_EQ(CurrentMask(r, c.form).has_value(), CurrentRefusal(r, c.form).empty());
        // Searching backwards from position 0 can match at the very start only, so this asks
        // whether the text begins with the refusal's opening words.
        EXPECT_EQ(lines.rfind("LTE bands not read: ", 0) == 0, !CurrentRefusal(r, c.form).empty());
    }
}

// Bands come out ascending and without duplicates, whatever the order typed. Blanks around an
// entry and empty entries are ignored, but a blank inside one, as in "B 3", refuses it. The letter
// may be small, and the number has to lie in 1 to 128.
TEST(LteBands, BandLists) {
    struct Case {
        const char* list;
        std::vector<int> bands;
        // Refused entries keep their text as typed, because the message quotes them. This includes
        // a number too long for an integer, which must be refused and not wrapped into the valid
        // range.
        std::vector<std::string> refused;
    } cases[] = {
        {"B1,B3,B20", {1, 3, 20}, {}},
        {"b20, B3 ,B3,,B1,", {1, 3, 20}, {}},
        {"B1, ,B3", {1, 3}, {}},
        {"B128,B1", {1, 128}, {}},
        {"B0", {}, {"B0"}},
        {"B129", {}, {"B129"}},
        {"13", {}, {"13"}},
        {"Bx", {}, {"Bx"}},
        {"B-1", {}, {"B-1"}},
        {"B 3", {}, {"B 3"}},
        {"B3x", {}, {"B3x"}},
        {"B99999999999999999999", {}, {"B99999999999999999999"}},
        {"B1,13,B3", {1, 3}, {"13"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const BandList l = ParseBandList(c.list);
        EXPECT_EQ(l.bands, c.bands);
        EXPECT_EQ(l.refused, c.refused);
        // An empty list refuses nothing and is still not Ok. Good bands are kept beside refused
        // ones, as in "B1,13,B3", so a caller that takes the bands without asking Ok() would set
        // part of what was typed.
        EXPECT_EQ(l.Ok(), c.refused.empty() && !c.bands.empty());
        EXPECT_EQ(BandListRefusal(l).empty(), l.Ok());
    }
    EXPECT_EQ(BandListRefusal(ParseBandList("B0,B3,13")),
              "Bands not set: refused B0, 13 (a band is written B1 to B128)\r\n");
    EXPECT_EQ(BandListRefusal(ParseBandList(" , ")), "Bands not set: no band given\r\n");
    // The argument is what follows the command word and its blank; a command without one gives an
    // empty text, which ParseBandList then turns into a list that is not Ok.
    EXPECT_EQ(BandListArgument("ZQ##BND_SET_LTE_BANDS B1,B3"), "B1,B3");
    EXPECT_EQ(BandListArgument("ZQ##BND_SET_LTE_BANDS"), "");
}

// The form of the test reply decides how the mask is written. B1, B3 and B20 are bits 0, 2 and 19,
// which is 80005 in hexadecimal and 524293 in decimal. With the extended list the command gets two
// more values, of which the last is the word for bands 65 to 128, so B66 alone becomes 0,0,2.
TEST(LteBands, SetCommands) {
    const std::string hex = TestReply("(0-5),(0-22),(800C5)");
    const std::string dec = TestReply("(0-5),(0-22),(1-252)");
    const std::string ext = TestReply("(0-5),(0-22),(1-252),(0),(1-3)");
    struct Case {
        const char* what;
        // The supported-band reply, the current-value reply and the typed list. The second is
        // needed because AT#BND sets three values at once: the first two are sent back as read, so
        // changing the LTE bands leaves them alone.
        std::string test, current, list;
        // Naming moves a band when writing too: B66 is bit 51 on a B66 model and bit 65, a 2 with
        // sixteen zeros, on another. B52 is refused on a B66 model, since its bit would switch on
        // B66.
        BandNaming naming;
        std::string command; // "" when refused
        // In each row exactly one of command and refusal is filled. Current values that are no
        // band codes, such as "5;AT+X", are refused because they would otherwise be copied into
        // the command.
        std::string refusal;
    } cases[] = {
        {"hex", hex, ReadReply("5,0,800C5"), "B1,B3,B20", kPlain, "AT#BND=5,0,80005\r", ""},
        {"decimal", dec, ReadReply("5,0,252"), "B1,B3,B20", kPlain, "AT#BND=5,0,524293\r", ""},
        {"decimal, extended", ext, ReadReply("5,0,5,0,2"), "B1,B3,B20", kPlain, "AT#BND=5,0,524293,0,0\r",
         ""},
        {"B66 alone, extended", ext, ReadReply("5,0,5,0,2"), "B66", kPlain, "AT#BND=5,0,0,0,2\r", ""},
        {"B66, hex on a B66 model", hex, ReadReply("5,0,1"), "B66", kB66, "AT#BND=5,0,8000000000000\r", ""},
        {"B66, hex on another model", hex, ReadReply("5,0,1"), "B66", kPlain,
         "AT#BND=5,0,20000000000000000\r", ""},
        {"B71, hex on a B71 model", hex, ReadReply("5,0,1"), "B71", kB71, "AT#BND=5,0,800000000000000\r", ""},
        {"a band listed twice is set once", hex, ReadReply("5,0,1"), "B3,B3", kPlain, "AT#BND=5,0,4\r", ""},
        {"the current values are kept", hex, ReadReply("9, 22 ,1"), "B1", kPlain, "AT#BND=9,22,1\r", ""},
        {"beyond the first word without the extended list", dec, ReadReply("5,0,252"), "B1,B66", kPlain, "",
         "Bands not set: B66 needs the extended band list, which this module does not use\r\n"},
        {"B52 on a B66 model", hex, ReadReply("5,0,1"), "B52", kB66, "",
         "Bands not set: B52 has no place on this model (its position carries B66)\r\n"},
        {"band list not read", TestReply("(0-5)"), ReadReply("5,0,1"), "B1", kPlain, "",
         "Bands not set: the module's band list \"#BND: (0-5)\" holds no LTE group (the third)\r\n"},
        {"band list in neither form", TestReply("(0-5),(0-22),(1-800C5)"), ReadReply("5,0,80005"), "B1",
         kPlain, "",
         "Bands not set: the module's band list \"#BND: (0-5),(0-22),(1-800C5)\" gives the LTE bands as "
         "\"(1-800C5)\": neither a hexadecimal mask of bands 1 to 128 nor a decimal range of bands 1 to 64\r\n"},
        {"current values not read", hex, ReadReply("5"), "B1", kPlain, "",
         "Bands not set: the module's current band values \"#BND: 5\" could not be read\r\n"},
        {"a current value that is no band code", hex, ReadReply("5;AT+X,0,1"), "B1", kPlain, "",
         "Bands not set: the module's current band values \"#BND: 5;AT+X,0,1\" could not be read\r\n"},
        {"no current values", hex, "\r\nOK\r\n", "B1", kPlain, "",
         "Bands not set: the answer to AT#BND? holds no \"#BND:\" line\r\n"},
        {"no band", hex, ReadReply("5,0,1"), "", kPlain, "", "Bands not set: no band given\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // PlanBandSet gets just the accepted bands, not the refused entries. It can report an
        // empty list, but a list with a bad entry has to be caught before, with Ok() or
        // BandListRefusal.
        const BandSetPlan p = PlanBandSet(ParseBndTestReply(c.test), ParseBndReadReply(c.current),
                                          ParseBandList(c.list).bands, c.naming);
        EXPECT_EQ(p.command, c.command);
        EXPECT_EQ(p.refusal, c.refusal);
    }
}

// What a set writes reads back as the same bands, in both forms, bands past
// 31 and 64 and the last one included.
TEST(LteBands, SetValuesReadBack) {
    struct Case {
        std::string test;
        BandNaming naming;
        // Each list is written in ascending order. With the B71 naming this matters in the
        // hexadecimal form: B66 sits at bit 51, below B64 at bit 63, so BandsOf must order by band
        // and not by bit to give the list back.
        std::string list;
    } cases[] = {
        {TestReply("(0-5),(0-22),(800C5)"), kPlain, "B33,B48,B128"},
        {TestReply("(0-5),(0-22),(800C5)"), kB71, "B1,B64,B65,B66,B71,B128"},
        {TestReply("(0-5),(0-22),(1-252),(0),(1-3)"), kPlain, "B33,B48,B128"},
        {TestReply("(0-5),(0-22),(1-252),(0),(1-3)"), kB71, "B31,B32,B64,B65,B66,B96,B128"},
        {TestReply("(0-5),(0-22),(1-252)"), kPlain, "B1,B32,B33,B48,B64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        const BndTestReply test = ParseBndTestReply(c.test);
        const BandList list = ParseBandList(c.list);
        const BandSetPlan p = PlanBandSet(test, ParseBndReadReply(ReadReply("5,0,0")), list.bands, c.naming);
        // Stops the test before the cut below: substr from position 7 throws on an empty command.
        ASSERT_FALSE(p.command.empty()) << p.refusal;
        // The 8 is the seven characters of the command's head plus the carriage return.
        // "AT#BND=5,0,4\r" has 13 characters, so 5 are taken: "5,0,4".
        const std::string values = p.command.substr(7, p.command.size() - 8); // "AT#BND=" ... "\r"
        // The values are read in the form of the same test reply that shaped the command; with the
        // other form the digits would mean other bands.
        const auto mask = CurrentMask(ParseBndReadReply(ReadReply(values)), test.form);
        ASSERT_TRUE(mask.has_value()) << values;
        // This compares whole vectors, so a band too many, one lost or a wrong order all fail.
        EXPECT_EQ(BandsOf(*mask, test.form, c.naming), list.bands) << values;
    }
}

// A mask holds 128 bits, which is 32 hexadecimal digits. Leading zeros do not count towards that:
// 36 digits that begin with four zeros pass, while 33 that begin with 1 do not. The text written
// back is in capitals and without leading zeros, and an empty mask is "0".
TEST(LteBands, MaskTexts) {
    struct Case {
        const char* text;
        bool ok;
        std::string hex;
    } cases[] = {
        {"0", true, "0"},
        {"000800C5", true, "800C5"},
        {" \"800c5\" ", true, "800C5"},
        {"0000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true, "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"1FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false, ""},
        {"", false, ""},
        {"0x5", false, ""},
        {"5 5", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto m = MaskFromHex(c.text);
        // Must be an ASSERT on both outcomes, so that the block below runs for accepted texts
        // alone and the mask is never read when there is none.
        ASSERT_EQ(m.has_value(), c.ok);
        if (m) {
            EXPECT_EQ(MaskToHex(*m), c.hex);
        }
    }
    EXPECT_EQ(WordFromDecimal("  +252 "), 252u);
    // A negative number reads as a mask without bands, not as a failure; a lone minus sign, in the
    // list below, is no number at all.
    EXPECT_EQ(WordFromDecimal("-5"), 0u);
    for (const char* notDecimal : {"abc", "", " ", "-", "252)", "800C5", "2 5", "0x5"})
        EXPECT_FALSE(WordFromDecimal(notDecimal).has_value()) << notDecimal;
    // The largest value of 64 bits is still read, and one more is refused instead of being wrapped
    // to 0 or held at the maximum.
    EXPECT_EQ(WordFromDecimal("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(WordFromDecimal("18446744073709551616").has_value());
    // Set counts from band 1, and a number outside 1 to 128 is ignored. A shift by such a number
    // would otherwise be undefined or hit another band's bit.
    LteMask m;
    m.Set(0);
    m.Set(129);
    m.Set(-7);
    EXPECT_TRUE(m.Empty());
}

// An answer and silence are worded differently: after ERROR the bands are not set, but without an
// answer the module may have taken the command, so the line says no more than that it is not
// confirmed. The carriage return is left out of the quoted command, and the waiting time appears
// only when there was no answer.
TEST(LteBands, SetFailureLines) {
    EXPECT_EQ(SetFailureLine("AT#BND=5,0,80005\r", "ERROR", 2000),
              "Bands not set: AT#BND=5,0,80005 answered ERROR\r\n");
    EXPECT_EQ(SetFailureLine("AT#BND=5,0,80005\r", "", 2000),
              "Bands not confirmed: no answer to AT#BND=5,0,80005 within 2000 ms\r\n");
}

} // namespace

// The model lists: exact names only.
TEST(ModuleModels, ListsAndSeries) {
    // A near miss, such as another letter case, a leading blank or an added suffix, gets the plain
    // naming. A looser match could give a module the moved bands wrongly, and bit 51 would then be
    // shown and set as B66 where it means B52.
    struct Case {
        const char* model;
        bool b66, b71;
        // An empty text means the model belongs to no refused series. KX-100 must not be taken for
        // KXN, though both begin with the same two letters.
        const char* series;
    } cases[] = {
        {"KX-410", true, false, ""},   {"KX-430", true, true, ""},   {"KX-520", true, true, ""},
        {"KX-430A", false, false, ""}, {"kx-430", false, false, ""}, {" KX-430", false, false, ""},
        {"KX-100", false, false, ""},  {"", false, false, ""},       {"KXN-7", false, false, "KXN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const BandNaming n = models::BandNamingOf(c.model);
        EXPECT_EQ(n.b66Model, c.b66);
        EXPECT_EQ(n.b71Model, c.b71);
        EXPECT_EQ(models::RefusedSeriesOf(c.model), c.series);
    }
    EXPECT_EQ(models::RefusedSeriesText("KXN"),
              "Functionality currently not available\nfor module of KXN Series");
}
