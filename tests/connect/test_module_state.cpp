// Channel format and flow from the port settings, and how identity texts
// become the main dialog's labels and state.
#include "app/core/ModuleState.h"

#include <gtest/gtest.h>

namespace {

TEST(ModuleState, ChannelFormatAndFlowFromSettings) {
    struct Case {
        // These are positions in a settings list, not the values themselves: data 0 gives 8 bits
        // and 1 gives 7, stop 0 gives 1 and 1 gives 2.
        int parity, data, stop, flow;
        const char* format;
        const char* flowLetter;
    };
    // Row {1, 1, 1, 2} reads as parity 1 = E, data 1 = 7, stop 1 = 2, hence "E72". Flow 2 is the
    // one value here that yields "H"; flow 1 yields "N" just as 0 does.
    const Case cases[] = {
        {0, 0, 0, 0, "N81", "N"}, // defaults
        {1, 1, 1, 2, "E72", "H"},     {2, 0, 0, 1, "O81", "N"}, {3, 0, 1, 2, "M82", "H"},
        {4, 1, 0, 0, "S71", "N"},     {7, 5, 9, 1, "N81", "N"}, // out of range gives the defaults
        {-1, -1, -1, -1, "N81", "N"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChannelFormat(c.parity, c.data, c.stop), c.format) << c.parity << c.data << c.stop;
        EXPECT_EQ(ChannelFlow(c.flow), c.flowLetter) << c.flow;
    }
}

TEST(ModuleState, ManufacturerIsTrimmedAndDorvaneRecognisedExactly) {
    struct Case {
        const char* text;
        const char* stored;
        int dorvane;
    };
    // Blanks and tabs are cut before the name is compared, and the comparison respects case and
    // needs the whole text, so "dorvane" and "Dorvane Ltd" are stored but leave the flag at 0.
    const Case cases[] = {
        {"  Dorvane \t", "Dorvane", 1},
        {"dorvane", "dorvane", 0},
        {"Dorvane Ltd", "Dorvane Ltd", 0},
        {"Kestrix", "Kestrix", 0},
    };
    for (const auto& c : cases) {
        ModuleState s;
        // Starting from 1 makes the rows that expect 0 prove that a different manufacturer clears
        // the flag.
        s.m_bDorvaneModule = 1;
        IdentityTexts t;
        t.manufacturer = c.text;
        t.model = "KX-100";
        ApplyIdentityTexts(t, s);
        EXPECT_EQ(s.m_strManufacturer, c.stored);
        EXPECT_EQ(s.m_bDorvaneModule, c.dorvane) << c.text;
        EXPECT_EQ(s.m_strModel, "KX-100");
    }
    // Absent texts keep what an earlier connect stored.
    ModuleState s;
    s.m_strManufacturer = "Dorvane";
    s.m_bDorvaneModule = 1;
    s.m_strModel = "DV-1";
    // The flag must not be worked out again from the missing manufacturer, or it would drop to 0
    // here.
    ApplyIdentityTexts(IdentityTexts{}, s);
    EXPECT_EQ(s.m_strManufacturer, "Dorvane");
    EXPECT_EQ(s.m_bDorvaneModule, 1);
    EXPECT_EQ(s.m_strModel, "DV-1");
}

TEST(ModuleState, IdentityLabelByFamily) {
    IdentityTexts t;
    t.imei = "351234567890123";
    t.address = "00:11:22:AA:BB:CC";
    // With neither flag set, a state counts as cellular.
    ModuleState cellular, bt, wifi;
    bt.m_bBluetoothModule = 1;
    wifi.m_bWifiModule = 1;
    auto c = IdentityLabelFor(t, cellular);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(c);
    EXPECT_EQ(c->caption, "IMEI:");
    EXPECT_EQ(c->value, "351234567890123");
    EXPECT_EQ(IdentityLabelFor(t, bt)->caption, "BT Address:");
    EXPECT_EQ(IdentityLabelFor(t, wifi)->caption, "MAC Address:");
    EXPECT_EQ(IdentityLabelFor(t, wifi)->value, "00:11:22:AA:BB:CC");
    // A Bluetooth module without an address shows no IMEI either.
    IdentityTexts onlyImei;
    onlyImei.imei = "1";
    EXPECT_FALSE(IdentityLabelFor(onlyImei, bt));
    EXPECT_FALSE(IdentityLabelFor(IdentityTexts{}, cellular));
}

} // namespace
