// Table tests of the network analyzer's parsers and tables, with the replies
// of the fake module's reply book and malformed, cut and huge ones.
#include "tests/fakemodule/NetworkBook.h"
#include "tools/core/NetBandText.h"
#include "tools/core/NetMoni.h"
#include "tools/core/NetOperatorScan.h"
#include "tools/core/NetRegistration.h"
#include "tools/core/NetTables.h"
#include "tools/core/NetWs46.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Keeps three results apart when optionals are compared as text: no value gives (nothing) without
// quotes, an empty string gives a bare pair of quotes, and a string that really reads (nothing)
// comes out quoted. Comparing through it also makes a failure print both sides readably.
std::string Show(const std::optional<std::string>& v) {
    return v ? "\"" + *v + "\"" : "(nothing)";
}

// --------------------------------------------------------------- band texts

TEST(NetBandText, LinesFromTheServingLine) {
    // One serving line and the state wanted for both band lines. The two on-flags separate a line
    // that has something to say, even "unknown band", from one that is only a greyed label.
    struct Case {
        const char* line;
        // The band pair settles channels that two GSM bands share: channel 600 is PCS 1900 with
        // pair 1, DCS 1800 with pairs 0 and 2, and both names with -1, where no pair is known.
        int pair;
        std::string gsm;
        bool gsmOn;
        std::string umts;
        bool umtsOn;
    };
    // The neutral texts are the bare labels and go with a disabled line: the serving line held no
    // complete channel of that kind.
    const std::string neutralGsm = "GSM Band:", neutralUmts = "UMTS Band:";
    // Unlike the neutral text, this one goes with an enabled line: a channel was given, but no
    // band has it. The GSM wording has a small "selected" and the UMTS wording a capital one; the
    // comparison is exact, so both spellings count.
    const std::string unknownGsm = "Current selected GSM Band: unknown band";
    const std::string unknownUmts = "Current Selected UMTS Band: unknown band";
    // The channel is taken only when PWR follows it, so a line cut after "UARFCN:10700" stays
    // neutral. UARFCN and EARFCN both contain the letters ARFCN, yet neither may switch on the GSM
    // line. Negative numbers, and one of 23 digits that fits no integer type, must end as "unknown
    // band" and not wrap round into a real channel.
    const Case cases[] = {
        {"Serving Cell:  X UARFCN:10700 PWR:-79dBm", 0, neutralGsm, false,
         "Current Selected UMTS Band: 2100 MHz (FDD I)", true},
        {"Serving Cell:  X UARFCN:4400 PWR:-79dBm", 0, neutralGsm, false,
         "Current Selected UMTS Band: 850 MHz (FDD V) or 800 MHz (FDD VI)", true},
        {"Serving Cell:  X UARFCN:4370 PWR:-79dBm", 0, neutralGsm, false,
         "Current Selected UMTS Band: 850 MHz (FDD V)", true},
        // Band VI channels are band V channels too: both are named.
        {"Serving Cell:  X UARFCN:1037 PWR:-79dBm", 0, neutralGsm, false,
         "Current Selected UMTS Band: 850 MHz (FDD V) or 800 MHz (FDD VI)", true},
        {"Serving Cell:  X UARFCN: 412 PWR:x", 0, neutralGsm, false,
         "Current Selected UMTS Band: 1900 MHz (FDD II)", true},
        {"Serving Cell:  X UARFCN:712 PWR:-79dBm", 0, neutralGsm, false,
         "Current Selected UMTS Band: 800 MHz (FDD XIX)", true},
        // A channel in no band says so; it never keeps an older band.
        {"Serving Cell:  X UARFCN:4000 PWR:-79dBm", 0, neutralGsm, false, unknownUmts, true},
        {"Serving Cell:  X UARFCN:-5 PWR:-79dBm", 0, neutralGsm, false, unknownUmts, true},
        {"Serving Cell:  X UARFCN:10700", 0, neutralGsm, false, neutralUmts, false}, // no PWR
        {"Serving Cell:  X EARFCN:6300 PWR:-68dBm", 0, neutralGsm, false, neutralUmts, false},
        {"Serving Cell:  X ARFCN:600 PWR:-78dBm", 1, "Current selected GSM Band: PCS 1900MHz", true,
         neutralUmts, false},
        {"Serving Cell:  X ARFCN:600 PWR:-78dBm", 0, "Current selected GSM Band: DCS 1800MHz", true,
         neutralUmts, false},
        {"Serving Cell:  X ARFCN:600 PWR:-78dBm", 2, "Current selected GSM Band: DCS 1800MHz", true,
         neutralUmts, false},
        // No band pair: both bands that use the channel.
        {"Serving Cell:  X ARFCN:600 PWR:-78dBm", -1, "Current selected GSM Band: DCS 1800MHz or PCS 1900MHz",
         true, neutralUmts, false},
        {"Serving Cell:  X ARFCN:0 PWR:-78dBm", 0, "Current selected GSM Band: GSM 900MHz", true, neutralUmts,
         false},
        {"Serving Cell:  X ARFCN:1016 PWR:-78dBm", 0, "Current selected GSM Band: GSM 900MHz", true,
         neutralUmts, false},
        {"Serving Cell:  X ARFCN:200 PWR:-78dBm", 0, "Current selected GSM Band: GSM 850MHz", true,
         neutralUmts, false},
        {"Serving Cell:  X ARFCN:850 PWR:-78dBm", 9, "Current selected GSM Band: DCS 1800MHz", true,
         neutralUmts, false},
        {"Serving Cell:  X ARFCN:127 PWR:-78dBm", 0, unknownGsm, true, neutralUmts, false},
        {"Serving Cell:  X ARFCN:-1 PWR:-78dBm", 0, unknownGsm, true, neutralUmts, false},
        {"Serving Cell:  X ARFCN:99999999999999999999999 PWR:", 0, unknownGsm, true, neutralUmts, false},
        {"Serving Cell:  X ARFCN:1016", 0, neutralGsm, false, neutralUmts, false},
        {"Serving Cell:  - - -", 0, neutralGsm, false, neutralUmts, false},
        {"", 0, neutralGsm, false, neutralUmts, false},
    };
    for (const Case& c : cases) {
        // One call yields both lines, and each row checks both: a 3G cell must also put the GSM
        // line back to neutral, or the window would name bands of two technologies at once.
        const net::BandLines lines = net::BandLinesFor(c.line, c.pair);
        EXPECT_EQ(lines.gsm.text, c.gsm) << c.line;
        EXPECT_EQ(lines.umts.text, c.umts) << c.line;
        EXPECT_EQ(lines.gsm.enabled, c.gsmOn) << c.line;
        EXPECT_EQ(lines.umts.enabled, c.umtsOn) << c.line;
    }
}

// The pair is the first number of the comma-separated list, so "5,0,252" gives 5. Text without a
// leading number gives a negative result; the test fixes only the sign, which is what BandLinesFor
// needs to name both possible bands.
TEST(NetBandText, BandPairFromTheCurrentBands) {
    EXPECT_EQ(net::GsmBandPair("5,0,252"), 5);
    EXPECT_EQ(net::GsmBandPair("0,5,80800C5"), 0);
    EXPECT_LT(net::GsmBandPair(""), 0);
    EXPECT_LT(net::GsmBandPair("x"), 0);
}

// ------------------------------------------------------------------ #MONI

TEST(NetMoni, ServingText) {
    // An empty want means that the reply has no "#MONI: " line at all. A line that is there but
    // holds only blanks wants "- - -" instead, so a caller can tell a missing report from an empty
    // one.
    struct Case {
        std::string reply;
        std::optional<std::string> want;
    };
    // The stored text keeps one blank in front and the module's own "dbm" spelling; ServingLine
    // changes that later. In a quoted report the text ends at the closing quote, so " tail" is
    // dropped. The blank after the colon is part of the label: "#MONI:no blank" is not a report.
    const Case cases[] = {
        {netbook::kMoniServing2G, " TestNet BSIC:62 RxQual:0 LAC:D8A0 Id:50F0 ARFCN:1016 PWR:-78dbm TA:0"},
        {netbook::kMoniServing4G,
         " TestNet RSRP:-99 RSRQ:-7 TAC:D8A0 Id:0123456 EARFCN:6300 PWR:-68dbm DRX:64"},
        {"\r\n#MONI: \"Quoted Cell ARFCN:1 PWR:2\" tail\r\n\r\nOK\r\n", " Quoted Cell ARFCN:1 PWR:2"},
        {"\r\n#MONI: \r\n\r\nOK\r\n", "- - -"},
        {"\r\n#MONI:    \r\n\r\nOK\r\n", "- - -"},
        {"\r\n+CREG: 1\r\n#MONI: Cell after a URC\r\n\r\nOK\r\n", " Cell after a URC"},
        {"\r\n#MONI: cut without line end", " cut without line end"},
        {"\r\nOK\r\n", std::nullopt},
        {"", std::nullopt},
        {"#MONI:no blank", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Show(net::MoniServingText(c.reply)), Show(c.want)) << c.reply;
    // Longer than the stored text: cut, never overrun.
    const auto huge = net::MoniServingText("#MONI: " + std::string(100000, 'x'));
    // Must be an ASSERT: the next line dereferences the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), net::kMoniTextMax);
}

// The last step before display: ServingLine puts its label before the stored text and writes the
// power unit as dBm. Both line builders cap the whole line, label included, so an overlong input
// comes out exactly at the maximum.
TEST(NetMoni, ServingAndAccessLines) {
    // With the blank the text is stored with, the line shows two blanks.
    EXPECT_EQ(net::ServingLine(" TestNet PWR:-78dbm"), "Serving Cell:  TestNet PWR:-78dBm");
    EXPECT_EQ(net::ServingLine(std::string(400, 'a')).size(), net::kServingLineMax);
    EXPECT_EQ(net::AccessTechnologyLine("E-UTRAN", "4G"), "Access Technology Selected: E-UTRAN    ( 4G )");
    EXPECT_EQ(net::AccessTechnologyLine(std::string(80, 'w'), "3G").size(), net::kAccessLineMax);
}

// The code picks the row format in ParseMoniTable and the columns in CellColumns. A text only has
// to begin with the generation, so "4Gx" still gives 3, while "2" without its G falls to 4, the
// code for no known technology.
TEST(NetMoni, TechnologyCode) {
    for (auto [gen, code] : std::vector<std::pair<std::string, int>>{
             {"2G", 1}, {"3G", 2}, {"4G", 3}, {"- - -", 4}, {"", 4}, {"2", 4}, {"4Gx", 3}})
        EXPECT_EQ(net::TechnologyCode(gen), code) << gen;
}

TEST(NetMoni, GsmTableInBothRowShapes) {
    // Both shapes of the same table must give identical rows, so one set of expectations runs over
    // the two replies.
    for (const std::string* reply : {&netbook::kMoniTable2G, &netbook::kMoniTable2GNoBlank}) {
        // Code 1 asks for the 2G format. The rows then go to the gsm list and the umts list stays
        // empty, which the end of the loop checks.
        const net::MoniTable t = net::ParseMoniTable(*reply, 1);
        EXPECT_TRUE(t.found);
        EXPECT_TRUE(t.formatOk);
        // Stops here on a wrong count, because the lines below index rows 0 to 2.
        ASSERT_EQ(t.gsm.size(), 3u);
        EXPECT_EQ(net::RowTexts(t.gsm[0]),
                  (std::vector<std::string>{"S", "62", "D8A0", "50F0", "1016", "-78dBm", "30", "30", "0", "0",
                                            "Test Network"}));
        // A neighbour cell has no TA, RxQual or PLMN. RowTexts still returns eleven texts, the
        // last three empty, so each text stays under its column title.
        EXPECT_EQ(net::RowTexts(t.gsm[1]), (std::vector<std::string>{"N1", "61", "D8A0", "50F1", "1020",
                                                                     "-85dBm", "22", "22", "", "", ""}));
        EXPECT_EQ(t.gsm[2].c2, "17");
        EXPECT_TRUE(t.umts.empty());
    }
}

// Two separate outcomes are checked: formatOk is about the header being recognised, the row count
// about how far the rows could be read. A bad row ends the list but leaves formatOk true.
TEST(NetMoni, GsmTableEdges) {
    // The double blanks belong to the header's form: the same titles with single blanks are
    // refused in the table below.
    const std::string header =
        "\r\n#MONI: Cell  BSIC  LAC  CellId  ARFCN    Power  C1  C2  TA  RxQual  PLMN\r\n";
    struct Case {
        const char* name;
        std::string reply;
        bool formatOk;
        std::size_t rows;
    };
    // The first row needs its values up to RxQual, later rows only up to C2. In "second row lacks
    // C2" the N1 row stops after C1 (22), so reading ends with one row, and the complete N2 row
    // behind it is not picked up. A reply without a #MONI line counts as no format error, just as
    // no rows.
    const Case cases[] = {
        {"header only", header + "\r\nOK\r\n", true, 0},
        {"no header", "\r\n#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 X\r\n\r\nOK\r\n", false, 0},
        {"one blank in the header", "\r\n#MONI: Cell BSIC LAC\r\n\r\nOK\r\n", false, 0},
        {"first row lacks RxQual", header + "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0\r\n", true, 0},
        {"second row lacks C2",
         header + "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 X\r\n#MONI: N1 61 D8A0 50F1 1020 -85dbm 22\r\n"
                  "#MONI: N2 60 D8A0 50F2 1005 -90dbm 17 17\r\n",
         true, 1},
        {"a URC ends the rows",
         header + "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 X\r\n+CREG: 5\r\n"
                  "#MONI: N2 60 D8A0 50F2 1005 -90dbm 17 17\r\n",
         true, 1},
        {"cut in the last row", header + "#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 X\r\n#MONI: N1 61 D8",
         true, 1},
        {"no #MONI line", "\r\nOK\r\n", true, 0},
    };
    for (const Case& c : cases) {
        const net::MoniTable t = net::ParseMoniTable(c.reply, 1);
        EXPECT_EQ(t.formatOk, c.formatOk) << c.name;
        EXPECT_EQ(t.gsm.size(), c.rows) << c.name;
    }
    // Values longer than their fields are cut: 15 bytes, PLMN 31.
    const std::string longRow = header + "#MONI: " + std::string(40, 'c') +
                                " 62 D8A0 50F0 1016 -78dbm 30 30 0 0 " + std::string(50, 'p');
    // The overlong first value must not disturb the fields behind it: what is cut off is dropped
    // and not carried into the next field, so plmn still consists of the p's alone.
    const net::MoniTable t = net::ParseMoniTable(longRow, 1);
    ASSERT_EQ(t.gsm.size(), 1u);
    EXPECT_EQ(t.gsm[0].cell, std::string(15, 'c'));
    EXPECT_EQ(t.gsm[0].plmn, std::string(31, 'p'));
}

// In the 3G table each value follows its own label and not a fixed position, so the edge cases
// here are about labels that are missing, misplaced or glued to a value.
TEST(NetMoni, UmtsTable) {
    const net::MoniTable t = net::ParseMoniTable(netbook::kMoniTable3G, 2);
    EXPECT_TRUE(t.formatOk);
    ASSERT_EQ(t.umts.size(), 3u);
    EXPECT_EQ(net::RowTexts(t.umts[0]), (std::vector<std::string>{"TestNet", "123", "-85", "D8A0", "50F0",
                                                                  "-5.5", "10588", "-79dBm", "64", "1968"}));
    // A neighbour row without name, LAC, Id, PWR and DRX: each missing value leaves an empty text
    // in its place, so EcIo stays the sixth and SCR the tenth.
    EXPECT_EQ(net::RowTexts(t.umts[2]),
              (std::vector<std::string>{"", "130", "-101", "", "", "-15.0", "10563", "", "", "2080"}));

    struct Case {
        const char* name;
        std::string reply;
        bool formatOk;
        std::size_t rows;
    };
    // Without a LAC label in the reply the format itself is refused. Once it is accepted, the
    // first row needs its labels complete and in order, and a label counts only after a blank: in
    // "6xPWR:7" PWR is part of the UARFCN value, so that row fails. A later row may lack some
    // labels but not EcIo; the network name may be missing even in the first row.
    const Case cases[] = {
        {"no LAC anywhere", "\r\n#MONI: PSC:1 RSCP:2 EcIo:3 UARFCN:4 SCR:5\r\n", false, 0},
        {"later row without EcIo",
         "\r\n#MONI: N PSC:1 RSCP:2 LAC:3 Id:4 EcIo:5 UARFCN:6 PWR:7 DRX:8 SCR:9\r\n#MONI: PSC:1 RSCP:2 "
         "UARFCN:3 "
         "SCR:4\r\n",
         true, 1},
        {"labels out of order", "\r\n#MONI: N RSCP:2 PSC:1 LAC:3 Id:4 EcIo:5 UARFCN:6 PWR:7 DRX:8 SCR:9\r\n",
         true, 0},
        {"a label inside a value is no label",
         "\r\n#MONI: N PSC:1 RSCP:2 LAC:3 Id:4 EcIo:5 UARFCN:6xPWR:7 DRX:8 SCR:9\r\n", true, 0},
        {"no network name", "\r\n#MONI: PSC:1 RSCP:2 LAC:3 Id:4 EcIo:5 UARFCN:6 PWR:7 DRX:8 SCR:9\r\n", true,
         1},
        {"cut", "\r\n#MONI: N PSC:1 RSCP:2 LAC:3 Id:4 EcI", true, 0},
    };
    for (const Case& c : cases) {
        const net::MoniTable u = net::ParseMoniTable(c.reply, 2);
        EXPECT_EQ(u.formatOk, c.formatOk) << c.name;
        EXPECT_EQ(u.umts.size(), c.rows) << c.name;
    }
}

// The column counts must agree with what RowTexts returns, eleven texts for 2G and ten for 3G, or
// cells and titles would drift apart. The flag adds a URA column at the end of the 3G table.
TEST(NetMoni, ColumnsByTechnology) {
    EXPECT_EQ(net::CellColumns(1, false).size(), 11u);
    EXPECT_EQ(net::CellColumns(1, false)[10].title, "PLMN");
    EXPECT_EQ(net::CellColumns(2, false).size(), 10u);
    EXPECT_EQ(net::CellColumns(2, true).size(), 11u);
    EXPECT_EQ(net::CellColumns(2, true)[10].title, "URA");
    // Codes 3 and 4 have no cell table, so they get eight placeholder columns, and the URA flag
    // changes nothing there.
    for (int code : {3, 4}) {
        const auto columns = net::CellColumns(code, true);
        ASSERT_EQ(columns.size(), 8u);
        for (const auto& c : columns)
            EXPECT_EQ(c.title, "- - -");
    }
}

// ------------------------------------------------------------ registration

TEST(NetRegistration, CregState) {
    // Two kinds of failure are kept apart: an empty want means no "+CREG: " line was found,
    // kRegistrationUnknown means a line was there but gave no usable state.
    struct Case {
        std::string reply;
        std::optional<int> want;
    };
    // The answer to the query has a one-digit mode, a comma and then the state, so "2,5" followed
    // by cell data gives 5. An unsolicited line has the state first, with nothing or a quoted text
    // behind it. The parser passes over such a line when a proper answer follows; when it is all
    // there is, the result is unknown and not the number it shows.
    const Case cases[] = {
        {netbook::kCregHome, 1},
        {"\r\n+CREG: 2,5,\"D8A0\",\"50F0\",7\r\n\r\nOK\r\n", 5},
        {"\r\n+CREG: 0,4\r\n\r\nOK\r\n", 4},
        {"\r\n+CREG: 0,0\r\n\r\nOK\r\n", 0},
        // An unsolicited line in front of the answer is not the answer.
        {"\r\n+CREG: 5\r\n\r\n+CREG: 0,1\r\n\r\nOK\r\n", 1},
        {"\r\n+CREG: 1,\"D8A0\",\"50F0\"\r\n\r\n+CREG: 2,3\r\n\r\nOK\r\n", 3},
        {"\r\n+CREG: 1\r\n\r\nOK\r\n", net::kRegistrationUnknown},
        {"\r\n+CREG: 12,1\r\n\r\nOK\r\n", net::kRegistrationUnknown},
        {"\r\n+CREG: x,1\r\n\r\nOK\r\n", net::kRegistrationUnknown},
        {"\r\n+CREG: 0,1x\r\n", net::kRegistrationUnknown},
        {"\r\n+CREG: ", net::kRegistrationUnknown},
        {"\r\n+CREG: 0,", net::kRegistrationUnknown},
        {"\r\nOK\r\n", std::nullopt},
        {"", std::nullopt},
        {"\r\n+CREG:0,1\r\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::ParseCregState(c.reply), c.want) << c.reply;
}

// The colours are 0xRRGGBB values: a bright green box with darker green text for the home network.
// States outside the known ones, negative ones included, must fall back to the grey placeholder
// look.
TEST(NetRegistration, RegistrationLooks) {
    EXPECT_EQ(net::RegistrationLookOf(1).text, "Registered, Home Network");
    EXPECT_EQ(net::RegistrationLookOf(1).box, 0x00FF00u);
    EXPECT_EQ(net::RegistrationLookOf(1).textColour, 0x008000u);
    EXPECT_EQ(net::RegistrationLookOf(5).text, "Registered, Roaming");
    for (int state : {4, 6, 100, -48})
        EXPECT_EQ(net::RegistrationLookOf(state).text, "- - -") << state;
    EXPECT_EQ(net::RegistrationLookOf(4).box, 0xC0C0C0u);
}

// CopnTable reduces the reply to its operator lines once, and CopnLookup then searches that text
// for a numeric code. A failed lookup gives "- - -" and not an empty name.
TEST(NetRegistration, OperatorNameTable) {
    const std::string table = net::CopnTable(netbook::kCopn);
    EXPECT_EQ(net::CopnLookup(table, "00101"), "Test Network");
    EXPECT_EQ(net::CopnLookup(table, "00102"), "Other Net");
    EXPECT_EQ(net::CopnLookup(table, "99999"), "- - -");
    EXPECT_EQ(net::CopnLookup(table, "0010"), "- - -"); // a part of a code is no code
    EXPECT_EQ(net::CopnLookup(table, ""), "- - -");
    EXPECT_EQ(net::CopnLookup("+COPN: \"00101\"\r\n", "00101"), "- - -");            // no name
    EXPECT_EQ(net::CopnLookup("+COPN: \"00101\",\"Unclosed\r\n", "00101"), "- - -"); // cut
    // The name runs to the last quote of its line, so quotes inside it survive; stopping at the
    // first one would give only "A ".
    EXPECT_EQ(net::CopnLookup("+COPN: \"00101\",\"A \"B\" C\"\r\n", "00101"), "A \"B\" C");
    EXPECT_EQ(net::CopnLookup("+COPN: \"00101\",\"" + std::string(80, 'n') + "\"\r\n", "00101"),
              std::string(net::kSimOperatorMax, 'n'));
    EXPECT_EQ(net::CopnTable("\r\nOK\r\n"), "");
}

// Follows one reply through four results: whether a +COPS line was found, whether selection is
// automatic, whether there is a usable operator name, and the technology's two texts.
TEST(NetRegistration, CopsRead) {
    struct Case {
        std::string reply;
        // Without a +COPS line automatic stays true, its default; only a leading 1 in the samples
        // turns it off, even when the line is cut right after it. registered needs a complete,
        // non-empty name, so an unclosed quote counts as not registered.
        bool found, automatic, registered;
        std::string name;
        // Empty for a registered module whose technology number is in no table, such as 17. A
        // reply with no technology number at all is read as GSM, 2G.
        std::optional<std::string> generation, words;
    };
    const Case cases[] = {
        {netbook::kCops4G, true, true, true, "Test Network", "4G", "E-UTRAN"},
        {"\r\n+COPS: 1,0,\"Test Network\"\r\n\r\nOK\r\n", true, false, true, "Test Network", "2G", "GSM"},
        {"\r\n+COPS: 0\r\n\r\nOK\r\n", true, true, false, "", std::nullopt, std::nullopt},
        {"\r\n+COPS: 1,0,\"Net\",3\r\n", true, false, true, "Net", "3G", "GSM w/EGPRS"},
        {"\r\n+COPS: 0,0,\"Net\",8\r\n", true, true, true, "Net", "4G", "CAT M1"},
        {"\r\n+COPS: 0,0,\"Net\",9\r\n", true, true, true, "Net", "4G", "NB IoT"},
        {"\r\n+COPS: 0,0,\"Net\",10\r\n", true, true, true, "Net", "4G", "E-UTRA connected to a 5GCN"},
        {"\r\n+COPS: 0,0,\"Net\",11\r\n", true, true, true, "Net", "5G", "NR connected to a 5GCN"},
        {"\r\n+COPS: 0,0,\"Net\",13\r\n", true, true, true, "Net", "5G", "E-UTRA-NR dual connectivity"},
        {"\r\n+COPS: 0,0,\"Net\",16\r\n", true, true, true, "Net", "5G", "satellite NG-RAN"},
        {"\r\n+COPS: 0,0,\"Net\",17\r\n", true, true, true, "Net", std::nullopt, std::nullopt},
        {"\r\n+COPS: 0,0,\"N\",2\r\n", true, true, true, "N", "3G", "UTRAN"},
        {"\r\n+COPS: 0,2,\"00101\",7\r\n", true, true, true, "00101", "4G", "E-UTRAN"},
        {"\r\n+COPS: 0,2,00101,7\r\n", true, true, true, "00101", "4G", "E-UTRAN"},
        {"\r\n+COPS: 0,0,\"Unclosed,7\r\n", true, true, false, "", std::nullopt, std::nullopt},
        {"\r\n+COPS: 0,0,\"\",7\r\n", true, true, false, "", std::nullopt, std::nullopt},
        {"\r\n+COPS: 0,0\r\n", true, true, false, "", std::nullopt, std::nullopt},
        {"\r\n+COPS: 1,", true, false, false, "", std::nullopt, std::nullopt},
        {"\r\nOK\r\n", false, true, false, "", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const net::CopsRead r = net::ParseCopsRead(c.reply);
        EXPECT_EQ(r.found, c.found) << c.reply;
        EXPECT_EQ(r.automatic, c.automatic) << c.reply;
        EXPECT_EQ(r.registered, c.registered) << c.reply;
        EXPECT_EQ(r.operatorName, c.name) << c.reply;
        // The technology is compared only for registered rows; for the others the test says
        // nothing about what the field holds.
        if (c.registered) {
            EXPECT_EQ(
                Show(r.technology ? std::optional(std::string(r.technology->generation)) : std::nullopt),
                Show(c.generation))
                << c.reply;
            EXPECT_EQ(Show(r.technology ? std::optional(std::string(r.technology->words)) : std::nullopt),
                      Show(c.words))
                << c.reply;
        }
    }
    // This reply starts directly with the label, without a line break before it, and is still
    // found.
    EXPECT_EQ(net::ParseCopsRead("+COPS: 0,0,\"" + std::string(200, 'o') + "\",7").operatorName.size(),
              net::kNetworkOperatorMax);
}

// ------------------------------------------------------------ operator scan

TEST(NetOperatorScan, TheFourKindsOfRows) {
    // The second argument is the technology the module is registered on, 7 for E-UTRAN; it decides
    // which entries may stay "current".
    const auto rows = net::ParseCopsScan(netbook::kCopsScan, 7);
    ASSERT_EQ(rows.size(), 4u);
    // The columns are status, long name with the short one in brackets, numeric code and
    // technology. An entry without a technology, like the last one, shows "- - -" in that column.
    EXPECT_EQ(net::OperatorColumns(rows[0]),
              (std::vector<std::string>{"current", "Test Network (TestNet)", "00101", "E-UTRAN"}));
    EXPECT_EQ(net::OperatorColumns(rows[1]),
              (std::vector<std::string>{"available", "Other Net", "00102", "UTRAN"}));
    EXPECT_EQ(net::OperatorColumns(rows[2]),
              (std::vector<std::string>{"forbidden", "Barred Net (BN)", "00103", "GSM"}));
    EXPECT_EQ(net::OperatorColumns(rows[3]),
              (std::vector<std::string>{"unknown", "Unknown Net (UN)", "00104", "- - -"}));
    // Only available and unknown operators can be chosen. The current one is already in use and a
    // forbidden one would be refused.
    EXPECT_FALSE(net::Selectable(rows[0]));
    EXPECT_TRUE(net::Selectable(rows[1]));
    EXPECT_FALSE(net::Selectable(rows[2]));
    EXPECT_TRUE(net::Selectable(rows[3]));
    // The command carries the long name in quotes, hence the 0 for the name format, and adds the
    // technology only when the scan gave one. The fourth row has none, so its command ends after
    // the name.
    EXPECT_EQ(net::SelectOperatorCommand(rows[1]), "AT+COPS=1,0,\"Other Net\",2\r");
    EXPECT_EQ(net::SelectOperatorCommand(rows[3]), "AT+COPS=1,0,\"Unknown Net\"\r");
}

// A module may report one network as current on every technology. Registered on 7, the entry with
// 7 keeps status 2, and the entry with 2 drops to 1, available, so it can still be selected for a
// change of technology.
TEST(NetOperatorScan, CurrentOnlyOnTheRegisteredTechnology) {
    const std::string reply = "\r\n+COPS: (2,\"Home\",\"H\",\"00101\",7),(2,\"Home\",\"H\",\"00101\",2)\r\n";
    auto rows = net::ParseCopsScan(reply, 7);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].m_nStatus, 2);
    EXPECT_EQ(rows[1].m_nStatus, 1);
    rows = net::ParseCopsScan(reply, -1); // registration not known: both stay current
    EXPECT_EQ(rows[0].m_nStatus, 2);
    EXPECT_EQ(rows[1].m_nStatus, 2);
}

// Entries in front of a malformed one are kept and everything from it on is dropped, so the wanted
// count is the number of good entries before the first fault.
TEST(NetOperatorScan, MalformedEntriesEndTheList) {
    struct Case {
        const char* name;
        std::string reply;
        std::size_t rows;
    };
    // Short name and technology may be missing, so (0,"B",,"002") is a complete entry. A status
    // too large for an int ends the list and does not wrap into a valid status. The lists of
    // supported modes behind the operators, as in ",,(0-4),(0-2)", must not be taken for entries.
    const Case cases[] = {
        {"empty short name as quotes", "+COPS: (1,\"A\",\"\",\"001\",0)", 1},
        {"blanks after commas", "+COPS: (1, \"A\", \"a\", \"001\", 0), (0,\"B\",,\"002\")", 2},
        {"missing closing quote", "+COPS: (1,\"A\",\"a\",\"001\",0),(1,\"B,\"b\",\"002\",0)", 1},
        {"status not a number", "+COPS: (x,\"A\",\"a\",\"001\",0)", 0},
        {"technology not a number", "+COPS: (1,\"A\",\"a\",\"001\",x)", 0},
        {"no closing parenthesis", "+COPS: (1,\"A\",\"a\",\"001\",0", 0},
        {"modes list only", "+COPS: ,,(0-4),(0-2)", 0},
        {"no entries", "+COPS: ", 0},
        {"huge status", "+COPS: (99999999999999,\"A\",\"a\",\"001\",0)", 0},
        {"no +COPS line", "\r\nERROR\r\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::ParseCopsScan(c.reply, -1).size(), c.rows) << c.name;

    const auto rows = net::ParseCopsScan(
        "+COPS: (1,\"" + std::string(120, 'L') + "\",\"" + std::string(120, 'S') + "\",\"1\")", -1);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].m_strLongName.size(), net::kOperatorTextMax);
    // The shown text joins long and short name, and the joined text is cut to the same maximum as
    // each name.
    EXPECT_EQ(net::OperatorColumns(rows[0])[1].size(), net::kOperatorTextMax);
}

TEST(NetOperatorScan, StatusAndTechnologyTexts) {
    // The position in this array is the technology number, so the order matters: entry 7 is
    // E-UTRAN, as in the COPS replies.
    const char* acts[] = {"GSM",
                          "GSM Compact",
                          "UTRAN",
                          "GSM w/EGPRS",
                          "UTRAN w/HSDPA",
                          "UTRAN w/HSUPA",
                          "UTRAN w/HSDPA and HSUPA",
                          "E-UTRAN",
                          "CAT M1",
                          "NB IoT"};
    for (int act = 0; act < 10; ++act)
        EXPECT_EQ(net::AcTText(act), acts[act]);
    EXPECT_EQ(net::AcTText(-1), "- - -");
    // 17 is the first number past the named technologies, and status 4 below is the first past the
    // four kinds of operator; both neighbours of the valid ranges are tried.
    EXPECT_EQ(net::AcTText(17), "- - -");
    EXPECT_EQ(net::StatusText(4), "- - -");
    EXPECT_EQ(net::StatusText(-1), "- - -");
}

// The name goes into a quoted string on a command line: a quote would close the string early and a
// carriage return would end the command. Such names give an empty command and are not altered to
// fit.
TEST(NetOperatorScan, NamesThatCannotBeSent) {
    net::OperatorRow row;
    // A valid technology is set, so the name is the only thing that can make the command fail.
    row.m_nAcT = 2;
    // The comma expression in the loop body first puts the bad name into the row and then passes
    // that row on, so one row serves all the names.
    for (std::string bad : {""s, "a\"b"s, "a\rb"s, "a\nb"s, "a\x1a"s})
        EXPECT_EQ(net::SelectOperatorCommand((row.m_strLongName = bad, row)), "") << bad;
}

// The times are in milliseconds. An empty model name, as before the module has been identified,
// gets the 120 s default; a name with a regional suffix is still matched to its model.
TEST(NetOperatorScan, ScanTimeoutsByModel) {
    EXPECT_EQ(net::ScanTimeoutMs("KX-100"), 120000);
    EXPECT_EQ(net::ScanTimeoutMs("KX-310-EU"), 150000);
    EXPECT_EQ(net::ScanTimeoutMs("KX-320"), 1000000);
    EXPECT_EQ(net::ScanTimeoutMs(""), 120000);
}

// --------------------------------------------------------------- WS46

TEST(NetWs46, OfferedValues) {
    const auto& modes = net::NetworkModes();
    const auto& iot = net::IoTTechnologies();
    // The label picks the line and the table limits the values: +WS46 and #WS46 are different
    // commands, so a "#WS46:" reply read with the +WS46 label counts as no answer.
    struct Case {
        std::string reply;
        std::string_view label;
        const std::vector<net::ModeRow>* table;
        // Empty means the label was not in the reply. A present but empty list means the line was
        // there and offered nothing the table knows.
        std::optional<std::vector<int>> want;
    };
    // Ranges are filtered by the table, so (0-100) gives just the seven known modes and not 101
    // values. A reversed range such as 31-28 offers nothing, and a half-open item such as "28-" is
    // skipped, not read as 28. Brackets and blanks around the numbers do not matter.
    const Case cases[] = {
        {netbook::kWs46Test, net::kWs46Label, &modes, std::vector<int>{12, 22, 25, 28, 29, 30, 31}},
        {"\r\n+WS46: (12,22,25)\r\n", net::kWs46Label, &modes, std::vector<int>{12, 22, 25}},
        // A range offers every value in it.
        {"\r\n+WS46: (12,25,28-31)\r\n", net::kWs46Label, &modes, std::vector<int>{12, 25, 28, 29, 30, 31}},
        {"\r\n+WS46: (0-100)\r\n", net::kWs46Label, &modes, std::vector<int>{12, 22, 25, 28, 29, 30, 31}},
        {"\r\n+WS46: (31-28)\r\n", net::kWs46Label, &modes, std::vector<int>{}},
        {"\r\n+WS46: (x,,-,28-,y-3)\r\n", net::kWs46Label, &modes, std::vector<int>{}},
        {"\r\n+WS46: 12, 22 ,(30)\r\n", net::kWs46Label, &modes, std::vector<int>{12, 22, 30}},
        {netbook::kIoTTest, net::kIoTWs46Label, &iot, std::vector<int>{0, 1, 2}},
        {"\r\n#WS46: (0,1)\r\n", net::kIoTWs46Label, &iot, std::vector<int>{0, 1}},
        {"\r\n#WS46: (2)\r\n", net::kIoTWs46Label, &iot, std::vector<int>{2}},
        {"\r\nERROR\r\n", net::kIoTWs46Label, &iot, std::nullopt},
        {"\r\n#WS46: (0-2)\r\n", net::kWs46Label, &modes, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net::ParseOfferedValues(c.reply, c.label, *c.table), c.want) << c.reply;
}

// ParseCurrentValue gives -1 for a line without a number and no value for a missing line.
// CurrentEntry then turns the value into a position in the offered list, not in the table.
TEST(NetWs46, CurrentValueAndEntry) {
    EXPECT_EQ(net::ParseCurrentValue("\r\n+WS46: 25\r\n\r\nOK\r\n", net::kWs46Label), 25);
    EXPECT_EQ(net::ParseCurrentValue("\r\n#WS46: 2\r\n", net::kIoTWs46Label), 2);
    EXPECT_EQ(net::ParseCurrentValue("\r\n+WS46: \r\n", net::kWs46Label), -1);
    EXPECT_EQ(net::ParseCurrentValue("\r\nOK\r\n", net::kWs46Label), std::nullopt);

    const auto& modes = net::NetworkModes();
    const std::vector<int> offered = {12, 22, 25};
    // 22 is the second of the three offered values, so its entry is 1.
    EXPECT_EQ(net::CurrentEntry(22, offered, modes), 1);
    EXPECT_EQ(net::CurrentEntry(28, offered, modes), 0);  // in the table, not offered: the first entry
    EXPECT_EQ(net::CurrentEntry(13, offered, modes), -1); // outside the table: none
    EXPECT_EQ(net::CurrentEntry(28, {}, modes), -1);      // nothing offered: no first entry either
    EXPECT_EQ(net::ModeEntryText(modes[1]), "22 - UTRAN only");
    EXPECT_EQ(net::ModeEntryText(net::IoTTechnologies()[2]), "2 - CAT-M1 / NB-IoT");
    EXPECT_EQ(net::NetworkModeCommand(28), "AT+WS46=28\r");
    EXPECT_EQ(net::IoTTechnologyCommand(1), "AT#WS46=1\r");
}

// ------------------------------------------------------ total over any input

// Every parser, on every cut of every reply of the book and on garbage,
// ends without a crash (the sanitizers watch) and within its reply.
TEST(NetParsers, TotalOverCutAndGarbledReplies) {
    const std::vector<std::string> book = {
        netbook::kCregHome,
        netbook::kCopn,
        netbook::kCops4G,
        netbook::kCopsScan,
        netbook::kWs46Test,
        netbook::kIoTTest,
        netbook::kMoniServing2G,
        netbook::kMoniServing3G,
        netbook::kMoniServing4G,
        netbook::kMoniTable2G,
        netbook::kMoniTable2GNoBlank,
        netbook::kMoniTable3G,
    };
    // Results are thrown away; what counts is that each call returns. Parsers whose output feeds
    // another function are chained, so text made from garbled input also reaches the code behind
    // them.
    auto runAll = [](std::string_view r) {
        (void)net::ParseCregState(r);
        (void)net::CopnLookup(net::CopnTable(r), "00101");
        (void)net::ParseCopsRead(r);
        for (const auto& row : net::ParseCopsScan(r, 7)) {
            (void)net::OperatorColumns(row);
            (void)net::SelectOperatorCommand(row);
        }
        (void)net::ParseOfferedValues(r, net::kWs46Label, net::NetworkModes());
        (void)net::ParseCurrentValue(r, net::kIoTWs46Label);
        // The serving text passes through ServingLine into the band search as it would for
        // display; the next line gives the raw reply to the same search without that preparation.
        if (const auto s = net::MoniServingText(r)) (void)net::BandLinesFor(net::ServingLine(*s), 0);
        (void)net::BandLinesFor(r, 1);
        // Every code is tried on every reply, so a 2G table is also read as 3G, and codes 3 and 4,
        // which have no table format, must cope with it too.
        for (int code = 1; code <= 4; ++code)
            (void)net::ParseMoniTable(r, code);
    };
    for (const std::string& reply : book) {
        // The bound is inclusive: at cut 0 the first part is empty, at the full length the second
        // part is. A reply of n bytes gives n + 1 cuts and two runs for each.
        for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
            runAll(std::string_view(reply).substr(0, cut));
            runAll(std::string_view(reply).substr(cut));
        }
        // Each byte replaced by each troublesome byte.
        for (std::size_t at = 0; at < reply.size(); ++at)
            for (char c : {'\0', '"', ',', '(', ')', '\r', ' ', '-', '9'}) {
                // A fresh copy each time, so exactly one byte differs from the real reply. With
                // nine replacement bytes a reply of 100 bytes gives 900 runs.
                std::string g = reply;
                g[at] = c;
                runAll(g);
            }
    }
    // Huge: megabytes of one line, and of lines without end.
    runAll("+COPS: " + std::string(1 << 20, '('));
    // 1 << 20 is 1,048,576 characters. At this size a parser that rescans the rest of the text for
    // each character would show up as a test that hardly ends.
    runAll("#MONI: " + std::string(1 << 20, ' '));
    runAll(std::string(1 << 20, '\n'));
    std::string many;
    for (int i = 0; i < 20000; ++i)
        many += "#MONI: N1 61 D8A0 50F1 1020 -85dbm 22 22\r\n";
    // The shortened header is enough to be recognised. The S row with all its values counts as
    // one, and the 20,000 neighbour rows need only their values up to C2, so 20,001 rows must
    // arrive with none dropped.
    EXPECT_EQ(net::ParseMoniTable("#MONI: Cell  BSIC  LAC\r\n#MONI: S 1 2 3 4 5 6 7 8 9 P\r\n" + many, 1)
                  .gsm.size(),
              20001u);
}

} // namespace
