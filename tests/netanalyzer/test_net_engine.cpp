// The analyzer's procedures, on a scripted NetIo: which commands each action
// sends in which order, what the pages show afterwards, the retry of a
// failed cell table, the selections with their pauses and re-reads, the
// operator list's store, and cancelling.
#include "tests/netanalyzer/ScriptIo.h"
#include "tools/core/NetAnalyzerEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using net::NetworkAnalyzerEngine;
using Commands = std::vector<std::string>;

namespace {

// The four general lists differ in two ways. AT+COPN is sent only while the run has no operator
// table yet, and the "=?" tests, which ask what the module offers, are left out of the re-read
// that follows a selection. The tests compare whole sequences, so a new, dropped or moved command
// in the engine has to be reflected here.
const Commands kGeneralFirst = {"AT+CREG?",  "AT+COPN",  "AT+COPS?", "AT#WS46=?",
                                "AT+WS46=?", "AT#WS46?", "AT+WS46?"};
const Commands kGeneralAgain = {"AT+CREG?", "AT+COPS?", "AT#WS46=?", "AT+WS46=?", "AT#WS46?", "AT+WS46?"};
const Commands kGeneralSelecting = {"AT+CREG?", "AT+COPS?", "AT#WS46?", "AT+WS46?"};
// AT#MONI answers according to the report chosen just before it, so the choice and the read belong
// together and their order matters.
const Commands kServing = {"AT#MONI=0", "AT#MONI"};
// Report 7 is the cell table. The closing AT#MONI=0 puts the module back on the serving cell
// report after the table has been read.
const Commands kTable = {"AT#MONI=7", "AT#MONI", "AT#MONI=0"};

// Lays the parts end to end in the order given. A repeated part stays repeated, which lets a retry
// be written as the same lists twice.
Commands Join(std::initializer_list<Commands> parts) {
    Commands all;
    for (const Commands& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The fixture keeps the analyzer state, the module facts and the scripted port outside the engine.
// A test can therefore replace the engine with Make() and see what survives, or change a reply
// between two actions and see what the next one reads.
class Engine : public ::testing::Test {
protected:
    // May be called several times in a test. Each call gives a new engine with fresh views on the
    // same state and io, so the operator table and the last known technology carry over while the
    // pages start anew. The facts go in as a function reading the fixture's member, so a test
    // changes facts directly.
    void Make() {
        engine = std::make_unique<NetworkAnalyzerEngine>(state, io, [this] { return facts; });
        engine->m_fnChanged = [this] { ++changes; };
    }
    // Scripts the registered technology and cell reports to match it: 0 for 2G, 2 for 3G. Another
    // number changes only the AT+COPS? answer and leaves AT#MONI as it was. The call overwrites
    // the AT+COPS? reply, so a test that wants its own must set it afterwards.
    void UseTechnology(int act) {
        io.replies["AT+COPS?"] = "\r\n+COPS: 0,0,\"Test Network\"," + std::to_string(act) + "\r\n\r\nOK\r\n";
        if (act == 0) {
            io.replies["AT#MONI"] = netbook::kMoniServing2G;
            // The same command, AT#MONI, has to answer differently by turn. The first one gets the
            // serving report from replies, and this queue supplies the following ones: table,
            // serving, table. That covers two full rounds of kServing and kTable.
            io.laterReplies["AT#MONI"] = {netbook::kMoniTable2G, netbook::kMoniServing2G,
                                          netbook::kMoniTable2G};
        } else if (act == 2) {
            io.replies["AT#MONI"] = netbook::kMoniServing3G;
            io.laterReplies["AT#MONI"] = {netbook::kMoniTable3G, netbook::kMoniServing3G,
                                          netbook::kMoniTable3G};
        }
    }

    // Declared before the engine, as is io, so that both outlive it: members are destroyed in
    // reverse order, and the engine works on these very objects.
    net::AnalyzerState state;
    // The home network code 00101 is the key that the AT+COPN table translates to "Test Network".
    // The model, the last field, decides the scan time-out and whether the 3G table has its extra
    // column.
    net::ModuleFacts facts{"351234567890123", "001010123456789", "00101", "89014101234567890123",
                           "01.02.003",       "0,5,80800C5",     "KX-100"};
    ScriptIo io;
    std::unique_ptr<NetworkAnalyzerEngine> engine;
    // Counts the engine's change notices. Tests ask only that some came, not how many.
    int changes = 0;
};

// The unchanged script describes a module registered on 4G. There the cells page consists of the
// serving line alone: no kTable is sent, both band labels are off, and the eight columns keep
// their "- - -" titles. Most value texts begin with a space, which the comparisons include.
TEST_F(Engine, OpeningOn4G) {
    Make();
    ASSERT_TRUE(engine->Open());
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(io.sent, Join({kGeneralFirst, kServing}));
    EXPECT_GT(changes, 0);

    const net::GeneralView& g = engine->general;
    EXPECT_EQ(g.regText, "Registered, Home Network");
    EXPECT_TRUE(g.regLabelEnabled);
    EXPECT_EQ(state.registrationState, 1);
    EXPECT_EQ(g.networkName.text, " Test Network");
    EXPECT_EQ(g.selectionMode.text, " Automatic Selection");
    EXPECT_FALSE(g.autoSelEnabled);
    EXPECT_EQ(g.curTech.text, " 4G");
    EXPECT_EQ(g.simOperator.text, " Test Network");
    EXPECT_EQ(g.imei.text, " 351234567890123");
    EXPECT_TRUE(g.imei.labelEnabled);
    EXPECT_EQ(state.accessTech, "E-UTRAN");
    EXPECT_EQ(state.currentAcT, 7);
    ASSERT_EQ(g.modeEntries.size(), 7u);
    EXPECT_EQ(g.modeEntries[g.modeSelected], "25 - GERAN / UTRAN / E-UTRAN");
    ASSERT_EQ(g.iotEntries.size(), 3u);
    EXPECT_EQ(g.iotEntries[g.iotSelected], "2 - CAT-M1 / NB-IoT");
    EXPECT_FALSE(g.selectModeEnabled);
    EXPECT_FALSE(g.selectOperatorEnabled);

    const net::CellsView& c = engine->cells;
    EXPECT_EQ(c.accessTechLine, "Access Technology Selected: E-UTRAN    ( 4G )");
    EXPECT_EQ(c.servingLine,
              "Serving Cell:  TestNet RSRP:-99 RSRQ:-7 TAC:D8A0 Id:0123456 EARFCN:6300 PWR:-68dBm DRX:64");
    EXPECT_EQ(c.gsmBand.text, "GSM Band:");
    EXPECT_FALSE(c.gsmBand.enabled);
    EXPECT_EQ(c.umtsBand.text, "UMTS Band:");
    EXPECT_FALSE(c.umtsBand.enabled);
    ASSERT_EQ(c.columns.size(), 8u);
    EXPECT_EQ(c.columns[0].title, "- - -");
    EXPECT_TRUE(c.rows.empty());
    EXPECT_EQ(engine->activeTab, 0);
    // The operator table is read without printing it; the rest is printed.
    EXPECT_FALSE(io.shown[1]);
    // The indexes follow the order of sending: 0 is AT+CREG?, 1 is AT+COPN and 2 is AT+COPS?.
    EXPECT_TRUE(io.shown[0] && io.shown[2]);
}

// The table lives in the state and not in the engine. The refresh must therefore send
// kGeneralAgain, and so must an engine made later on the same state, while the name of the SIM's
// operator is still found.
TEST_F(Engine, TheOperatorTableIsReadOncePerRun) {
    Make();
    engine->Open();
    io.sent.clear();
    engine->Refresh();
    EXPECT_EQ(io.sent, Join({kGeneralAgain, kServing}));
    EXPECT_EQ(engine->general.simOperator.text, " Test Network");
    // A new window in the same run keeps the table as well.
    Make();
    io.sent.clear();
    engine->Open();
    EXPECT_EQ(io.Count("AT+COPN"), 0);
}

// The cut answer does contain the entry for 00101, yet nothing of it may be used or stored. A
// partial table kept in the cache would count as read, and the missing names would never be asked
// for again in this run.
TEST_F(Engine, AnOperatorTableCutShortIsAskedForAgain) {
    io.replies["AT+COPN"] = "\r\n+COPN: \"00101\",\"Test Network\"\r\n"; // no final OK: a time-out
    Make();
    engine->Open();
    EXPECT_EQ(engine->general.simOperator.text, " - - -");
    EXPECT_TRUE(engine->general.simOperator.labelEnabled);
    EXPECT_TRUE(state.copnCache.empty());
    io.replies["AT+COPN"] = netbook::kCopn;
    engine->Refresh();
    EXPECT_EQ(io.Count("AT+COPN"), 2);
    EXPECT_EQ(engine->general.simOperator.text, " Test Network");
}

// The registration state is the second number of the answer: "2,5,..." gives 5, and "0,4" gives 4.
// A state without a text of its own shows "- - -" but is still stored, and an unreadable line is
// stored as unknown.
TEST_F(Engine, RegistrationReplies) {
    struct Case {
        const char* reply;
        std::string text;
        bool labelOn;
        int state;
    };
    const Case cases[] = {
        {"\r\n+CREG: 2,5,\"D8A0\",\"50F0\",7\r\n\r\nOK\r\n", "Registered, Roaming", true, 5},
        {"\r\n+CREG: 0,4\r\n\r\nOK\r\n", "- - -", true, 4},
        {"\r\n+CREG: garbage\r\n\r\nOK\r\n", "- - -", true, net::kRegistrationUnknown},
        // No answer: "- - -", the label off, and the colour of the state before.
        {"", "- - -", false, 3},
    };
    for (const Case& c : cases) {
        // Set anew before each case, to a value that no answer here produces. In the last case, 3
        // can only be the value from before, which proves that silence does not touch the state.
        state.registrationState = 3;
        io.replies["AT+CREG?"] = c.reply;
        Make();
        engine->Open();
        EXPECT_EQ(engine->general.regText, c.text) << c.reply;
        EXPECT_EQ(engine->general.regLabelEnabled, c.labelOn) << c.reply;
        EXPECT_EQ(state.registrationState, c.state) << c.reply;
    }
}

// The order of the cases matters, because currentAcT passes from one to the next through the
// shared state. The answer naming a network without a technology means 2G and stores 0, and that 0
// is what the cases with technology 17 and with no answer then keep.
TEST_F(Engine, RegisteredNetworkReplies) {
    struct Case {
        const char* reply;
        std::string name, mode, tech;
        bool autoSel;
        int act;
    };
    // A starting value that must not survive: the first answer names no operator, so it has to
    // replace 5 with -1.
    state.currentAcT = 5;
    const Case cases[] = {
        {"\r\n+COPS: 0\r\n\r\nOK\r\n", " No Operator Selected", " Automatic Selection", " - - -", false, -1},
        {"\r\n+COPS: 1,0,\"Test Network\",7\r\n\r\nOK\r\n", " Test Network", " Manual Selection", " 4G", true,
         7},
        {"\r\n+COPS: 1,0,\"Test Network\"\r\n\r\nOK\r\n", " Test Network", " Manual Selection", " 2G", true,
         0},
        // A technology outside the table: shown as "- - -", the one before kept.
        {"\r\n+COPS: 0,0,\"Test Network\",17\r\n\r\nOK\r\n", " Test Network", " Automatic Selection",
         " - - -", false, 0},
        // No answer: the mode of the last answer stays.
        {"", " No Operator Selected", " Automatic Selection", " - - -", false, 0},
        // CAT-M1, NB-IoT and the 5G technologies have their generation.
        {"\r\n+COPS: 0,0,\"Test Network\",8\r\n\r\nOK\r\n", " Test Network", " Automatic Selection", " 4G",
         false, 8},
        {"\r\n+COPS: 0,0,\"Test Network\",9\r\n\r\nOK\r\n", " Test Network", " Automatic Selection", " 4G",
         false, 9},
        {"\r\n+COPS: 0,0,\"Test Network\",12\r\n\r\nOK\r\n", " Test Network", " Automatic Selection", " 5G",
         false, 12},
    };
    for (const Case& c : cases) {
        io.replies["AT+COPS?"] = c.reply;
        Make();
        engine->Open();
        const net::GeneralView& g = engine->general;
        EXPECT_EQ(g.networkName.text, c.name) << c.reply;
        EXPECT_EQ(g.selectionMode.text, c.mode) << c.reply;
        EXPECT_EQ(g.curTech.text, c.tech) << c.reply;
        EXPECT_EQ(g.autoSelEnabled, c.autoSel) << c.reply;
        EXPECT_EQ(state.currentAcT, c.act) << c.reply;
    }
}

// A missing identity value shows "- - -" without the leading space that real values have, and its
// label is off. Each field is judged by itself, so the IMEI keeps its label.
TEST_F(Engine, EmptyIdentityFields) {
    facts.imsi.clear();
    facts.iccid.clear();
    Make();
    engine->Open();
    EXPECT_EQ(engine->general.imsi.text, "- - -");
    EXPECT_FALSE(engine->general.imsi.labelEnabled);
    EXPECT_EQ(engine->general.iccid.text, "- - -");
    EXPECT_TRUE(engine->general.imei.labelEnabled);
}

// On 2G the table follows the serving report, in 11 columns. Column 8 is filled for the serving
// cell in the first row and is an empty text, not a zero, in the row below it.
TEST_F(Engine, CellsOn2G) {
    UseTechnology(0);
    Make();
    engine->Open();
    EXPECT_EQ(io.sent, Join({kGeneralFirst, kServing, kTable}));
    const net::CellsView& c = engine->cells;
    ASSERT_EQ(c.columns.size(), 11u);
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_EQ(c.rows[0][8], "0");
    EXPECT_EQ(c.rows[0][10], "Test Network");
    EXPECT_EQ(c.rows[1][8], "");
    EXPECT_EQ(c.gsmBand.text, "Current selected GSM Band: GSM 900MHz");
    EXPECT_TRUE(c.gsmBand.enabled);
    EXPECT_FALSE(c.umtsBand.enabled);
    EXPECT_EQ(engine->activeTab, 0);
}

TEST_F(Engine, CellsOn3GWithAndWithoutTheUraColumn) {
    for (const char* model : {"KX-100", "KX-250"}) {
        // The AT#MONI queue of the first model has been used up, so the second needs a fresh
        // script. The state is not reset, which does not matter here because this test does not
        // compare the commands sent.
        io = ScriptIo();
        UseTechnology(2);
        facts.model = model;
        Make();
        engine->Open();
        const net::CellsView& c = engine->cells;
        EXPECT_EQ(c.umtsBand.text, "Current Selected UMTS Band: 2100 MHz (FDD I)");
        EXPECT_TRUE(c.umtsBand.enabled);
        EXPECT_EQ(c.gsmBand.text, "GSM Band:");
        // The KX-250 has one more column than the KX-100, 11 against 10, although both get the
        // same reports.
        EXPECT_EQ(c.columns.size(), std::string(model) == "KX-250" ? 11u : 10u);
        ASSERT_EQ(c.rows.size(), 3u);
        EXPECT_EQ(c.rows[0][0], "TestNet");
        EXPECT_EQ(c.rows[1][3], "");
    }
}

// The check fails because the answer starts with a cell and lacks the header line. The engine then
// reads everything once more, general page included, and gives up after a second failure: the
// column titles stay, the rows are empty and the cells page comes to the front.
TEST_F(Engine, ATableFailingItsCheckCostsOneMorePairAndShowsTheCellsPage) {
    UseTechnology(0);
    const std::string noHeader = "\r\n#MONI: S 62 D8A0 50F0 1016 -78dbm 30 30 0 0 X\r\n\r\nOK\r\n";
    // Replaces the good tables queued by UseTechnology. The four AT#MONI answers are now serving,
    // bad table, serving, bad table, so both attempts fail at the table and not at the serving
    // report.
    io.laterReplies["AT#MONI"] = {noHeader, netbook::kMoniServing2G, noHeader};
    Make();
    engine->Open();
    EXPECT_EQ(io.sent, Join({kGeneralFirst, kServing, kTable, kGeneralAgain, kServing, kTable}));
    EXPECT_EQ(engine->activeTab, 1);
    EXPECT_TRUE(engine->cells.rows.empty());
    EXPECT_EQ(engine->cells.columns.size(), 11u);
}

TEST_F(Engine, CellExchangesThatFail) {
    UseTechnology(0);
    // The table report refused: nothing more is sent, the columns stay, no rows.
    io.replies["AT#MONI=7"] = "\r\nERROR\r\n";
    Make();
    engine->Open();
    // A refused AT#MONI=7 ends the table step at once. Without the new report in force, a further
    // AT#MONI would not return a table, and there is nothing for AT#MONI=0 to undo. No retry
    // follows either, unlike after a table that fails its check.
    EXPECT_EQ(io.sent, Join({kGeneralFirst, kServing, {"AT#MONI=7"}}));
    EXPECT_EQ(engine->cells.columns.size(), 11u);
    EXPECT_TRUE(engine->cells.rows.empty());
    EXPECT_EQ(engine->activeTab, 0);

    EXPECT_EQ(engine->cells.servingLine,
              "Serving Cell:  TestNet BSIC:62 RxQual:0 LAC:D8A0 Id:50F0 ARFCN:1016 PWR:-78dBm TA:0");
    EXPECT_EQ(engine->cells.gsmBand.text, "Current selected GSM Band: GSM 900MHz");

    // A serving report that does not come: the cell shown before is no
    // longer known to serve, so it goes, with the band it named, and the
    // line says why.
    struct Case {
        // The one command whose answer the case breaks. Since AT#MONI=7 is still refused from
        // above, each expected sequence ends with it. It also shows that the table is tried even
        // when the serving report has failed.
        const char* command;
        std::string reply;
        Commands sent;
        std::string line;
    } cases[] = {
        {"AT#MONI=0", "", {"AT#MONI=0", "AT#MONI=7"}, "Serving Cell: - - -   (no answer to AT#MONI=0 within 2 s)"},
        {"AT#MONI", "\r\nERROR\r\n", {"AT#MONI=0", "AT#MONI", "AT#MONI=7"},
         "Serving Cell: - - -   (AT#MONI answered ERROR)"},
        {"AT#MONI", "\r\nOK\r\n", {"AT#MONI=0", "AT#MONI", "AT#MONI=7"},
         "Serving Cell: - - -   (the answer to AT#MONI holds no #MONI: line)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        UseTechnology(0);
        // Repairs what the first case broke, because the replies persist from case to case.
        io.replies["AT#MONI=0"] = "\r\nOK\r\n";
        // Without the queue, AT#MONI gives the serving report whenever it is asked. The refresh
        // below can then show a cell, and the broken reply set afterwards is the one that the
        // second refresh meets.
        io.laterReplies.erase("AT#MONI");
        engine->RefreshTable(); // a cell is shown
        ASSERT_EQ(engine->cells.gsmBand.text, "Current selected GSM Band: GSM 900MHz");
        io.replies[c.command] = c.reply;
        io.sent.clear();
        engine->RefreshTable();
        EXPECT_EQ(io.sent, c.sent);
        EXPECT_EQ(engine->cells.servingLine, c.line);
        EXPECT_EQ(engine->cells.gsmBand.text, "GSM Band:");
        EXPECT_FALSE(engine->cells.gsmBand.enabled);
        EXPECT_EQ(engine->cells.umtsBand.text, "UMTS Band:");
        EXPECT_EQ(state.moniText, "- - -");
    }
}

// Follows one scan from the list to the selected network. The view sets apart a change of row and
// the click that follows it: OperatorItemChanging chooses the row, and OperatorClick then confirms
// it. A click without a change before it drops the choice.
TEST_F(Engine, OperatorScanAndManualSelection) {
    Make();
    engine->Open();
    io.sent.clear();
    ASSERT_TRUE(engine->ScanOperators());
    EXPECT_EQ(io.sent, Commands({"AT+COPS=?"}));
    EXPECT_EQ(io.timeouts.back(), 120000);
    const net::GeneralView& g = engine->general;
    ASSERT_EQ(g.operatorRows.size(), 4u);
    std::vector<std::string> kinds;
    for (const auto& row : g.operatorRows)
        kinds.push_back(row[0]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"current", "available", "forbidden", "unknown"}));
    EXPECT_FALSE(g.selectOperatorEnabled);

    // Selecting: only unknown and available rows may be chosen.
    for (auto [row, on] : std::vector<std::pair<int, bool>>{{0, false}, {1, true}, {2, false}, {3, true}}) {
        engine->OperatorItemChanging(row);
        engine->OperatorClick();
        EXPECT_EQ(g.selectOperatorEnabled, on) << row;
    }
    // A click that changes nothing clears the selection; a double click then
    // does nothing.
    engine->OperatorClick();
    EXPECT_EQ(g.selectedOperator, -1);
    EXPECT_FALSE(engine->OperatorDoubleClick());
    // A double click on the forbidden row does nothing either.
    engine->OperatorItemChanging(2);
    engine->OperatorClick();
    EXPECT_FALSE(engine->OperatorDoubleClick());

    // With an empty log, index 0 below is the selection command itself, not the scan or the
    // opening.
    io.ClearLog();
    // The command is built from row 1 of the scan, with its name and its technology, 2. The script
    // must hold exactly this text for the selection to be accepted.
    io.replies["AT+COPS=1,0,\"Other Net\",2"] = "\r\nOK\r\n";
    io.replies["AT+COPS?"] = "\r\n+COPS: 1,0,\"Other Net\",2\r\n\r\nOK\r\n";
    io.replies["AT#MONI"] = netbook::kMoniTable3G; // its first line is the serving cell
    engine->OperatorItemChanging(1);
    engine->OperatorClick();
    ASSERT_TRUE(engine->OperatorDoubleClick());
    EXPECT_EQ(io.sent, Join({{"AT+COPS=1,0,\"Other Net\",2"}, kGeneralSelecting, kServing, kTable}));
    // The module gets 15 s to change networks before the pages are read again. An earlier read
    // could still report the old network.
    EXPECT_EQ(io.pauses, std::vector<int>({15000}));
    EXPECT_EQ(io.timeouts[0], 8000);
    EXPECT_FALSE(io.shown[0]);
    EXPECT_EQ(g.networkName.text, " Other Net");
    EXPECT_EQ(g.selectionMode.text, " Manual Selection");
    EXPECT_TRUE(g.autoSelEnabled);
    EXPECT_EQ(g.curTech.text, " 3G");
    EXPECT_EQ(engine->cells.rows.size(), 3u);
    // The list was emptied; the old selection cannot be used.
    EXPECT_TRUE(g.operatorRows.empty());
    EXPECT_FALSE(engine->SelectOperator());
}

// The action counts as started, hence true, even though the module turns it down. Row 3 gives no
// technology, so the command ends after the name. A refusal leaves the scanned list in place for
// another choice, and a missing answer is treated the same: no pause and no re-read.
TEST_F(Engine, RefusedSelectionsReadNothingBack) {
    Make();
    engine->Open();
    engine->ScanOperators();
    io.sent.clear();
    io.replies["AT+COPS=1,0,\"Unknown Net\""] = "\r\n+CME ERROR: 32\r\n";
    engine->OperatorItemChanging(3);
    engine->OperatorClick();
    ASSERT_TRUE(engine->SelectOperator());
    EXPECT_EQ(io.sent, Commands({"AT+COPS=1,0,\"Unknown Net\""}));
    EXPECT_TRUE(io.pauses.empty());
    EXPECT_EQ(engine->general.operatorRows.size(), 4u);

    io.sent.clear();
    io.replies["AT+COPS=0"] = "";
    ASSERT_TRUE(engine->AutomaticSelection());
    EXPECT_EQ(io.sent, Commands({"AT+COPS=0"}));
    EXPECT_TRUE(io.pauses.empty());
}

TEST_F(Engine, AScanWithoutAnAnswerLeavesNothingToSelect) {
    Make();
    engine->Open();
    engine->ScanOperators();
    // A row is chosen before the failing scan, so the test also shows that an old choice does not
    // outlive the list it came from.
    engine->OperatorItemChanging(1);
    ASSERT_TRUE(engine->general.selectOperatorEnabled);
    io.replies["AT+COPS=?"] = "";
    io.sent.clear();
    engine->ScanOperators();
    EXPECT_EQ(io.sent, Commands({"AT+COPS=?"}));
    EXPECT_TRUE(engine->general.operatorRows.empty());
    EXPECT_FALSE(engine->general.selectOperatorEnabled);
    // With an empty list no index is valid, be it -1, one that existed in the earlier list, or 99.
    // SelectOperator must refuse without sending, which the count of one command confirms.
    for (int row : {-1, 0, 1, 3, 99}) {
        engine->OperatorItemChanging(row);
        EXPECT_FALSE(engine->general.selectOperatorEnabled) << row;
        EXPECT_FALSE(engine->SelectOperator()) << row;
    }
    EXPECT_EQ(io.sent.size(), 1u);
}

// A scan can run for minutes, and how long the engine waits depends on the model: 120 s, 150 s or
// 1000 s here. No Open() is needed before a scan.
TEST_F(Engine, ScanTimeoutsFollowTheModel) {
    for (auto [model, ms] : std::vector<std::pair<const char*, long long>>{
             {"KX-100", 120000}, {"KX-310", 150000}, {"KX-320", 1000000}}) {
        facts.model = model;
        Make();
        engine->ScanOperators();
        EXPECT_EQ(io.timeouts.back(), ms) << model;
    }
}

TEST_F(Engine, AutomaticSelection) {
    io.replies["AT+COPS?"] = "\r\n+COPS: 1,0,\"Other Net\",2\r\n\r\nOK\r\n";
    UseTechnology(2);
    // Has to come after UseTechnology, which writes an answer in automatic mode. Only a manual
    // selection enables the button for returning to automatic.
    io.replies["AT+COPS?"] = "\r\n+COPS: 1,0,\"Other Net\",2\r\n\r\nOK\r\n";
    Make();
    engine->Open();
    EXPECT_TRUE(engine->general.autoSelEnabled);
    // The module is back on 4G after the command, so the expected re-read ends with the serving
    // report and has no table.
    io.replies["AT+COPS?"] = netbook::kCops4G;
    io.sent.clear();
    ASSERT_TRUE(engine->AutomaticSelection());
    EXPECT_EQ(io.sent, Join({{"AT+COPS=0"}, kGeneralSelecting, kServing}));
    EXPECT_EQ(io.pauses, std::vector<int>({15000}));
    EXPECT_FALSE(engine->general.autoSelEnabled);
    EXPECT_EQ(engine->general.selectionMode.text, " Automatic Selection");
}

// The Select button is on only while the chosen entry differs from the current one. Choosing the
// current entry again leaves it off, and SelectMode() then refuses.
TEST_F(Engine, NetworkModeAndIoTSelection) {
    Make();
    engine->Open();
    net::GeneralView& g = engine->general;
    const int current = g.modeSelected;
    engine->ModeChanged(current);
    EXPECT_FALSE(g.selectModeEnabled);
    EXPECT_FALSE(engine->SelectMode());
    // A position in the list, not the mode number: entry 3 is mode 28. The engine must send 28
    // and, after reading 28 back, mark position 3 again.
    const int e28 = 3;
    ASSERT_EQ(g.modeEntries[e28], "28 - E-UTRAN only");
    engine->ModeChanged(e28);
    EXPECT_TRUE(g.selectModeEnabled);

    io.sent.clear();
    io.replies["AT+WS46=28"] = "\r\nOK\r\n";
    io.replies["AT+WS46?"] = "\r\n+WS46: 28\r\n\r\nOK\r\n";
    ASSERT_TRUE(engine->SelectMode());
    EXPECT_EQ(io.sent, Join({{"AT+WS46=28"}, kGeneralSelecting, kServing}));
    // A change of mode waits 5 s, against 15 s after a choice of operator.
    EXPECT_EQ(io.pauses, std::vector<int>({5000}));
    EXPECT_EQ(g.modeSelected, e28);
    EXPECT_FALSE(g.selectModeEnabled);
    EXPECT_TRUE(g.modeComboEnabled);
    EXPECT_TRUE(g.refreshEnabled);

    io.sent.clear();
    io.pauses.clear();
    io.replies["AT#WS46=1"] = "\r\nOK\r\n";
    engine->IoTChanged(1);
    ASSERT_TRUE(engine->SelectIoT());
    EXPECT_EQ(io.sent.front(), "AT#WS46=1");
    EXPECT_EQ(io.pauses, std::vector<int>({5000}));
    EXPECT_TRUE(g.iotEnabled);

    // Refused: nothing is read back, the Select button stays off.
    io.sent.clear();
    io.replies["AT+WS46=12"] = "\r\nERROR\r\n";
    engine->ModeChanged(0);
    ASSERT_TRUE(engine->SelectMode());
    EXPECT_EQ(io.sent, Commands({"AT+WS46=12"}));
    EXPECT_FALSE(g.selectModeEnabled);
    EXPECT_TRUE(g.modeComboEnabled);
}

// The offered modes may come singly or as ranges: "(12,28-31)" gives five entries. The current
// value is then looked up among them, so 30 is found at position 3, after 12, 28 and 29.
TEST_F(Engine, ModeListsAndCurrentValues) {
    struct Case {
        const char* test;
        const char* read;
        std::vector<std::string> entries;
        int selected;
    };
    const Case cases[] = {
        {"\r\n+WS46: (12,22,25)\r\n\r\nOK\r\n",
         "\r\n+WS46: 22\r\n\r\nOK\r\n",
         {"12 - GERAN only", "22 - UTRAN only", "25 - GERAN / UTRAN / E-UTRAN"},
         1},
        {"\r\n+WS46: (12,28-31)\r\n\r\nOK\r\n",
         "\r\n+WS46: 30\r\n\r\nOK\r\n",
         {"12 - GERAN only", "28 - E-UTRAN only", "29 - GERAN / UTRAN", "30 - GERAN / E-UTRAN",
          "31 - UTRAN / E-UTRAN"},
         3},
        // A value in the table but not offered: the first entry; outside: none.
        {"\r\n+WS46: (12,22)\r\n\r\nOK\r\n",
         "\r\n+WS46: 25\r\n\r\nOK\r\n",
         {"12 - GERAN only", "22 - UTRAN only"},
         0},
        {"\r\n+WS46: (12,22)\r\n\r\nOK\r\n",
         "\r\n+WS46: 13\r\n\r\nOK\r\n",
         {"12 - GERAN only", "22 - UTRAN only"},
         -1},
    };
    for (const Case& c : cases) {
        io.replies["AT+WS46=?"] = c.test;
        io.replies["AT+WS46?"] = c.read;
        Make();
        engine->Open();
        EXPECT_EQ(engine->general.modeEntries, c.entries) << c.test;
        EXPECT_EQ(engine->general.modeSelected, c.selected) << c.test;
    }
}

// An ERROR to the test command means that the module has no such setting. The list stays empty,
// the control is off, and the value is not asked for.
TEST_F(Engine, WithoutIoTTechnologies) {
    io.replies["AT#WS46=?"] = "\r\nERROR\r\n";
    Make();
    engine->Open();
    EXPECT_EQ(io.Count("AT#WS46?"), 0);
    EXPECT_FALSE(engine->general.iotEnabled);
    EXPECT_TRUE(engine->general.iotEntries.empty());
    engine->IoTChanged(0);
    EXPECT_FALSE(engine->SelectIoT());
    // A selection's re-read (no tests) sends no AT#WS46? either.
    engine->ModeChanged(0);
    io.replies["AT+WS46=12"] = "\r\nOK\r\n";
    io.sent.clear();
    ASSERT_TRUE(engine->SelectMode());
    EXPECT_EQ(io.Count("AT#WS46?"), 0);
}

// With io.hold set, answers wait until the test releases them, which makes the time between a
// command and its answer visible. WaitingFor() and WaitingMs() then give the command under way and
// its full time-out.
TEST_F(Engine, OneActionAtATimeAndCancel) {
    Make();
    engine->Open();
    io.hold = true;
    io.sent.clear();
    ASSERT_TRUE(engine->ScanOperators());
    EXPECT_TRUE(engine->Busy());
    EXPECT_EQ(engine->WaitingFor(), "AT+COPS=?");
    EXPECT_EQ(engine->WaitingMs(), 120000);
    // Everything else is refused meanwhile.
    EXPECT_FALSE(engine->Refresh());
    EXPECT_FALSE(engine->RefreshTable());
    EXPECT_FALSE(engine->ScanOperators());
    EXPECT_FALSE(engine->AutomaticSelection());

    // Cancelling frees the engine at once, without waiting for the answer. That answer may still
    // arrive, so the engine has to recognise it as belonging to an ended action.
    engine->Cancel();
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(io.cancels, 1);
    EXPECT_TRUE(engine->general.operatorRows.empty());
    EXPECT_TRUE(engine->general.refreshEnabled);
    // The scan's own answer, coming late, changes nothing.
    io.Release();
    EXPECT_TRUE(engine->general.operatorRows.empty());
    EXPECT_EQ(io.sent, Commands({"AT+COPS=?"}));
}

// The module goes while a refresh waits for it: the refresh ends there, what
// it still writes on its way out is cleared with the rest, and no action
// runs any more.
TEST_F(Engine, AModuleGoneMidwayLeavesNothingOfItInTheViews) {
    Make();
    engine->Open();
    ASSERT_EQ(engine->general.networkName.text, " Test Network");
    io.hold = true;
    io.sent.clear();
    ASSERT_TRUE(engine->Refresh());
    ASSERT_TRUE(engine->Busy());
    int shows = 0;
    // Counts from here on, so that the notices of the opening and of the started refresh are not
    // taken for the one that ModuleGone must give.
    engine->m_fnChanged = [&] { ++shows; };
    engine->ModuleGone("Port /dev/ttyUSB0 lost: hang-up");
    EXPECT_GT(shows, 0);
    EXPECT_FALSE(engine->Busy());
    EXPECT_TRUE(engine->Gone());
    EXPECT_EQ(engine->GoneText(), "Port /dev/ttyUSB0 lost: hang-up");
    io.Release(); // late answers change nothing
    for (const net::ValueField* f :
         {&engine->general.simOperator, &engine->general.imsi, &engine->general.imei,
          &engine->general.networkName, &engine->general.curTech, &engine->general.selectionMode}) {
        // Empty, not "- - -": that text stands for a value the module did not supply, whereas here
        // there is no module left to ask.
        EXPECT_EQ(f->text, "");
        EXPECT_FALSE(f->labelEnabled);
    }
    EXPECT_EQ(engine->general.regText, "");
    EXPECT_FALSE(engine->general.refreshEnabled);
    EXPECT_TRUE(engine->cells.rows.empty());
    EXPECT_EQ(engine->cells.servingLine, "");
    EXPECT_EQ(engine->State().networkOperator, "");
    EXPECT_FALSE(engine->Refresh());
    EXPECT_FALSE(engine->ScanOperators());
    EXPECT_EQ(io.sent.size(), 1u); // only the refresh's first command went
}

// A selection has two waits, for the answer and for the pause. During the pause no command is
// open, so WaitingFor() is empty while WaitingMs() gives 15000. Cancelling there must also stop
// the end of the pause from starting the re-read, though the module has already accepted the
// network.
TEST_F(Engine, CancelDuringThePauseAfterASelectionReadsNothingBack) {
    Make();
    engine->Open();
    engine->ScanOperators();
    io.replies["AT+COPS=1,0,\"Other Net\",2"] = "\r\nOK\r\n";
    io.hold = true;
    io.sent.clear();
    engine->OperatorItemChanging(1);
    engine->OperatorClick();
    ASSERT_TRUE(engine->SelectOperator());
    io.ReleaseOne(); // the module accepts; the pause begins
    EXPECT_TRUE(engine->Busy());
    EXPECT_EQ(engine->WaitingFor(), "");
    EXPECT_EQ(engine->WaitingMs(), 15000);
    engine->Cancel();
    EXPECT_FALSE(engine->Busy());
    io.Release();
    EXPECT_EQ(io.sent, Commands({"AT+COPS=1,0,\"Other Net\",2"}));
    // A new action runs normally after a cancel.
    io.hold = false;
    EXPECT_TRUE(engine->RefreshTable());
    EXPECT_EQ(io.sent.back(), "AT#MONI");
}

// Elsewhere the script answers at once; here each answer comes separately, as from a real port.
// The engine must stay busy between any two steps, send the same sequence and become free only
// after the last answer.
TEST_F(Engine, StepsAnsweredLaterRunInOrder) {
    io.hold = true;
    UseTechnology(0);
    Make();
    ASSERT_TRUE(engine->Open());
    while (io.Held() > 0) {
        EXPECT_TRUE(engine->Busy());
        io.ReleaseOne();
    }
    EXPECT_FALSE(engine->Busy());
    EXPECT_EQ(io.sent, Join({kGeneralFirst, kServing, kTable}));
    EXPECT_EQ(engine->cells.rows.size(), 3u);
}

// The callbacks handed to io can outlive the engine. Running one afterwards must neither touch the
// destroyed object nor send the second command.
TEST_F(Engine, AnEngineGoneBeforeItsAnswersIgnoresThem) {
    io.hold = true;
    Make();
    engine->Open();
    engine.reset();
    io.Release(); // the answers find no engine (the sanitizers watch)
    EXPECT_EQ(io.sent, Commands({"AT+CREG?"}));
}

// What the operator list says when a scan listed nothing.
TEST(ScanNote, SaysWhyTheListIsEmpty) {
    using net::NetOutcome;
    // The row count is passed beside the reply: one row needs no note, while an Ok answer with
    // none gets its own text. For an error the note quotes the module's final line, or plain ERROR
    // when that is empty. The time-out is passed in milliseconds and shown in seconds, 150000 as
    // 150 s.
    struct {
        net::NetReply reply;
        std::size_t rows;
        std::string note;
    } cases[] = {
        {{NetOutcome::Ok, "+COPS: (2,\"A\",\"A\",\"00101\",7)", ""}, 1, ""},
        {{NetOutcome::Ok, "+COPS: ,,(0-4),(0-2)", ""}, 0, "Operator scan: the module listed no operator"},
        {{NetOutcome::Error, "", "+CME ERROR: 30"},
         0,
         "Operator scan: the module answered +CME ERROR: 30 to AT+COPS=?"},
        {{NetOutcome::Error, "", ""}, 0, "Operator scan: the module answered ERROR to AT+COPS=?"},
        {{NetOutcome::TimedOut, "", ""}, 0, "Operator scan: no answer to AT+COPS=? within 150 s"},
        {{NetOutcome::Stopped, "", ""}, 0, ""}, // a cancel, a lost port: said elsewhere
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(net::ScanNote(c.reply, c.rows, 150000), c.note);
    }
}

} // namespace
