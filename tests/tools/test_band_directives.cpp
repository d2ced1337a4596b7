// The LTE band directives against the fake module: what they print, what
// the module receives, and what is refused before anything is sent.
#include "tests/tools/ToolsFixture.h"
#include "tools/BandCommands.h"

namespace {

using Commands = std::vector<std::string>;

// --- the hexadecimal form, in both reply modes ---------------------------------

class BandsHex : public ToolsOnFake, public ::testing::WithParamInterface<bool> {
protected:
    void BeforeConnect() override { fm.SetNumeric(GetParam()); }
};

TEST_P(BandsHex, GetPrintsTheReplyAndBothBandLines) {
    const size_t start = Shown().size(); // what the connect printed comes before
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitShown("Current LTE Bands: B1, B3, B7, B8, B20\r\n")) << Shown();
    // In this order.
    const size_t testReply = At("#BND: (0-5),(0-22),(800C5)", start);
    const size_t available = At("Available LTE Bands: B1, B3, B7, B8, B20\r\n", testReply);
    const size_t readReply = At("#BND: 5,0,800C5", available);
    const size_t current = At("Current LTE Bands: B1, B3, B7, B8, B20\r\n", readReply);
    EXPECT_NE(testReply, std::string::npos) << Shown();
    EXPECT_NE(available, std::string::npos) << Shown();
    EXPECT_NE(readReply, std::string::npos) << Shown();
    EXPECT_NE(current, std::string::npos) << Shown();
    EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?"}));
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_P(BandsHex, SetSendsTheMaskAndKeepsGsmAndUmts) {
    Type("ZQ##BND_SET_LTE_BANDS B1,B3,B20");
    ASSERT_TRUE(WaitCommand("AT#BND=5,0,80005")) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?", "AT#BND=5,0,80005"}));
    // The set's echo and result are shown; the module keeps the value.
    EXPECT_TRUE(Shows("AT#BND=5,0,80005")) << Shown();
    fm.ClearLog();
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitShown("Current LTE Bands: B1, B3, B20\r\n")) << Shown();
}

INSTANTIATE_TEST_SUITE_P(ReplyModes, BandsHex, ::testing::Values(false, true));

using BandsOnFake = ToolsOnFake;

// --- the decimal range form with the extended list -------------------------------

class BandsExtended : public ToolsOnFake {
protected:
    std::string Profile() const override { return "bands-extended"; }
};

TEST_F(BandsExtended, GetNamesBothWords) {
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitShown("Current LTE Bands [65-128]: B66\r\n")) << Shown();
    EXPECT_TRUE(Shows("Available LTE Bands (1-64): B3, B4, B5, B6, B7, B8\r\n")) << Shown();
    EXPECT_TRUE(Shows("Available LTE Bands (65-128): B65, B66\r\n")) << Shown();
    EXPECT_TRUE(Shows("Current LTE Bands [1-64]: B1, B3\r\n")) << Shown();
}

TEST_F(BandsExtended, SetWritesBothWords) {
    Type("ZQ##BND_SET_LTE_BANDS B1,B3,B20,B66");
    ASSERT_TRUE(WaitCommand("AT#BND=5,0,524293,0,2")) << Shown();
}

// --- refusals and failures -------------------------------------------------------

TEST_F(BandsOnFake, RefusedItemsAreReportedAndNothingIsSent) {
    Type("ZQ##BND_SET_LTE_BANDS B0,B3,B129,13,Bx");
    ASSERT_TRUE(WaitShown("Bands not set: refused B0, B129, 13, Bx (a band is written B1 to B128)\r\n"))
        << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fm.Commands().empty());
}

TEST_F(BandsOnFake, NoBandSelectionOnTheModule) {
    fm.SetReply("AT#BND=?", "\r\nERROR\r\n");
    for (const char* line : {"ZQ##BND_GET_LTE_BANDS", "ZQ##BND_SET_LTE_BANDS B1"}) {
        SCOPED_TRACE(line);
        rec.Clear();
        fm.ClearLog();
        Type(line);
        ASSERT_TRUE(WaitBox("Band Selection command not defined"));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(fm.Commands(), Commands{"AT#BND=?"});
        EXPECT_EQ(rec.Count(), 1u);
    }
}

TEST_F(BandsOnFake, AFailedSetIsPrinted) {
    fm.SetReply("AT#BND=5,0,80005", "\r\nERROR\r\n");
    Type("ZQ##BND_SET_LTE_BANDS B1,B3,B20");
    ASSERT_TRUE(WaitShown("Bands not set: AT#BND=5,0,80005 answered ERROR\r\n")) << Shown();
}

TEST_F(BandsOnFake, ABandTheModulesFormCannotCarryIsRefused) {
    fm.SetReply("AT#BND=?", "\r\n#BND: (0-5),(0-22),(1-252)\r\n\r\nOK\r\n");
    fm.SetReply("AT#BND?", "\r\n#BND: 5,0,252\r\n\r\nOK\r\n");
    Type("ZQ##BND_SET_LTE_BANDS B1,B66");
    ASSERT_TRUE(
        WaitShown("Bands not set: B66 needs the extended band list, which this module does not use\r\n"))
        << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?"}));
}

// A band list in neither form: the get directive says so, quoting it, and
// names no band; the set directive sends nothing.
TEST_F(BandsOnFake, ABandListInNeitherFormIsQuotedAndNothingIsSet) {
    fm.SetReply("AT#BND=?", "\r\n#BND: (0-5),(0-22),(1-800C5)\r\n\r\nOK\r\n");
    fm.SetReply("AT#BND?", "\r\n#BND: 5,0,80005\r\n\r\nOK\r\n");
    const std::string why = "the module's band list \"#BND: (0-5),(0-22),(1-800C5)\" gives the LTE bands as "
                            "\"(1-800C5)\": neither a hexadecimal mask of bands 1 to 128 nor a decimal range "
                            "of bands 1 to 64\r\n";
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitShown("LTE bands not read: " + why)) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(Shows("Available LTE Bands")) << Shown();
    EXPECT_FALSE(Shows("Current LTE Bands")) << Shown();
    fm.ClearLog();
    Type("ZQ##BND_SET_LTE_BANDS B1");
    ASSERT_TRUE(WaitShown("Bands not set: " + why)) << Shown();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(fm.Commands(), (Commands{"AT#BND=?", "AT#BND?"}));
    EXPECT_EQ(rec.Count(), 0u);
}

// --- models ----------------------------------------------------------------------

class BandsOnB66Model : public ToolsOnFake {
protected:
    void BeforeConnect() override { fm.SetReply("AT+CGMM", "\r\nKX-410\r\n\r\nOK\r\n"); }
};

TEST_F(BandsOnB66Model, B66TakesItsModelsPosition) {
    fm.SetReply("AT#BND=?", "\r\n#BND: (0-5),(0-22),(80000000800C5)\r\n\r\nOK\r\n");
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitShown("Available LTE Bands: B1, B3, B7, B8, B20, B66\r\n")) << Shown();
    ASSERT_TRUE(Settle());
    Type("ZQ##BND_SET_LTE_BANDS B3,B66");
    ASSERT_TRUE(WaitCommand("AT#BND=5,0,8000000000004")) << Shown();
}

class BandsOnRefusedSeries : public ToolsOnFake {
protected:
    void BeforeConnect() override { fm.SetReply("AT+CGMM", "\r\nKXN-7\r\n\r\nOK\r\n"); }
};

TEST_F(BandsOnRefusedSeries, BothDirectivesRefuseWithABox) {
    Type("ZQ##BND_GET_LTE_BANDS");
    ASSERT_TRUE(WaitBox("Functionality currently not available\nfor module of KXN Series"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(fm.Commands().empty());
}

class BandsNotConnected : public ToolsOnFake {
protected:
    bool ConnectAtStart() const override { return false; }
};

TEST_F(BandsNotConnected, DirectivesSaySomethingOnlyAboutTheConnection) {
    const std::string before = Shown();
    t->m_pBands->GetLteBands("ZQ##BND_GET_LTE_BANDS");
    t->m_pBands->SetLteBands("ZQ##BND_SET_LTE_BANDS B1");
    t->m_pBands->SetLteBands("ZQ##BND_SET_LTE_BANDS B0");
    QApplication::processEvents();
    EXPECT_EQ(rec.Count(), 0u);
    EXPECT_EQ(Shown(), before);
    EXPECT_TRUE(fm.Commands().empty());
}

} // namespace
