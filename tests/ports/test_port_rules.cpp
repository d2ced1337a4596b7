// The rules the Settings dialog applies to its lists and fields, and the
// docking geometry, without windows.
#include "app/core/Docking.h"
#include "app/core/PortList.h"

#include <gtest/gtest.h>

#include <optional>

TEST(PortRules, PortNameOfAnEntry) {
    struct {
        const char* entry;
        const char* port;
    } cases[] = {
        {"/dev/ttyUSB0 --FTDI FT232R USB UART", "/dev/ttyUSB0"}, // the bridge's maker names no bridge
        {"/dev/ttyS0 --Serial port", "/dev/ttyS0"},
        {"/dev/pts/3 --", "/dev/pts/3"},
        {"FTDI(SPI)", "FTDI(SPI)"},
        {"/dev/ttyUSB1 --a -- b", "/dev/ttyUSB1"},
        {"no separator", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portlist::PortNameFromEntry(c.entry), c.port) << c.entry;
}

TEST(PortRules, TheSavedPortIsFoundByItsExactName) {
    const std::vector<std::string> entries = {"/dev/ttyUSB10 --Adapter ten", "/dev/ttyUSB1 --Adapter one",
                                              "/dev/ttyUSB1x --odd", "FTDI(SPI)"};
    struct {
        const char* port;
        int index;
    } cases[] = {
        {"/dev/ttyUSB1", 1},
        {"/dev/ttyUSB10", 0},
        {"/dev/ttyUSB", -1},
        {"/dev/ttyusb1", -1},
        {"FTDI(SPI)", 3},
        {"FTDI", -1},
        {"", -1},
        {"COM1", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portlist::FindPortEntry(entries, c.port), c.index) << c.port;

    // The description shown is that of the entry's own port.
    portlist::PortNames names;
    names.Add("/dev/ttyUSB10", "Adapter ten");
    names.Add("/dev/ttyUSB1", "Adapter one");
    EXPECT_EQ(portlist::FindNameOfEntry(names, "/dev/ttyUSB1 --Adapter one"), 1);
    EXPECT_EQ(portlist::FindNameOfEntry(names, "/dev/ttyUSB10 --Adapter ten"), 0);
    EXPECT_EQ(portlist::FindNameOfEntry(names, "FTDI(SPI)"), -1);
}

TEST(PortRules, ASpeedTheListLacksIsAddedInItsPlaceNeverReplaced) {
    struct {
        const char* speed;
        int index;
        size_t size;
        const char* entry; // the entry at `index` afterwards
    } cases[] = {
        {"115200", 12, 16, "115200"}, // found, nothing added
        {"110", 0, 16, "110"},        // the first entry is found like any other
        {"3000000", 16, 17, "3000000"},
        {"50", 0, 17, "50"},
        {"100000", 12, 17, "100000"},
        {" 9600 ", 6, 16, "9600"},
        {"fast", 16, 17, "fast"}, // not a number: at the end
        {"", -1, 16, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        std::vector<std::string> speeds = portlist::StockSpeeds();
        EXPECT_EQ(portlist::AddSpeed(speeds, c.speed), c.index);
        EXPECT_EQ(speeds.size(), c.size);
        if (c.index >= 0) {
            EXPECT_EQ(speeds[c.index], c.entry);
        }
    }
    EXPECT_EQ(portlist::FindSpeedEntry(portlist::StockSpeeds(), "1152"), -1); // no prefix match
}

TEST(PortRules, TheTimerFieldClampsAsTyped) {
    struct {
        const char* text;
        bool store;
        int value;
        const char* shown;
    } cases[] = {
        {"0", true, 1, "1"},    {"000", true, 1, "1"}, {"999", true, 180, "180"}, {"181", true, 180, "180"},
        {"180", true, 180, ""}, {"1", true, 1, ""},    {"45", true, 45, ""},      {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        const portlist::TimerText t = portlist::TimerFromText(c.text);
        EXPECT_EQ(t.store, c.store) << c.text;
        if (c.store) {
            EXPECT_EQ(t.value, c.value) << c.text;
        }
        EXPECT_EQ(t.shown, c.shown) << c.text;
    }
    EXPECT_EQ(portlist::TimerStep(180, 1), 180);
    EXPECT_EQ(portlist::TimerStep(1, -1), 1);
    EXPECT_EQ(portlist::TimerStep(4, 1), 5);
}

TEST(PortRules, LineSettingsAreAppliedWithinTheirRanges) {
    struct {
        int parity, dataBits, stopBits, flow;
        int wantParity, wantData, wantStop, wantFlow;
    } cases[] = {
        {2, 1, 1, 2, 2, 1, 1, 2},
        {4, 0, 0, 0, 4, 0, 0, 0},
        {5, 2, 2, 1, 3, 1, 1, 1}, // out of range: the old value stays (flow is taken as it is)
        {-1, -1, -1, -1, 3, 1, 1, -1},
    };
    for (const auto& c : cases) {
        CMainSettings s;
        s.m_nComParity = 3;
        s.m_nComDataBits = 1;
        s.m_nComStopBits = 1;
        s.m_nComFlowControl = 1;
        portlist::ApplyLineSettings(c.parity, c.dataBits, c.stopBits, c.flow, s);
        EXPECT_EQ(s.m_nComParity, c.wantParity);
        EXPECT_EQ(s.m_nComDataBits, c.wantData);
        EXPECT_EQ(s.m_nComStopBits, c.wantStop);
        EXPECT_EQ(s.m_nComFlowControl, c.wantFlow);
    }
}

TEST(DockGeometry, MoveEndsSnapWithinFiftyPixels) {
    const dock::Rect main{100, 100, 500, 500};
    // Frame to frame: the main window's right edge, its top; the child's own size.
    const dock::Rect dockedAt{500, 100, 800, 300};
    struct {
        int dx, dy; // of the child's top-left from the main window's top-right
        bool snaps;
    } cases[] = {
        {49, 49, true}, {-49, -49, true}, {1, 0, true},    {50, 0, false},
        {0, 50, false}, {-50, 10, false}, {49, 50, false}, {10, -50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        const dock::Rect child{500 + c.dx, 100 + c.dy, 800 + c.dx, 300 + c.dy};
        dock::State st;
        st.docked = true; // a move away undocks
        const dock::Outcome out = dock::MoveEnded(child, main, true, st);
        EXPECT_EQ(st.docked, c.snaps);
        if (c.snaps) {
            ASSERT_TRUE(out.moveTo.has_value());
            EXPECT_EQ(*out.moveTo, dockedAt);
            EXPECT_EQ(st.undocked, child);
        } else {
            EXPECT_FALSE(out.moveTo.has_value());
        }
    }
}

const dock::Rect kScreen{0, 0, 1600, 1000};

TEST(DockGeometry, TheToggleReturnsAChildToWhereItWas) {
    const dock::Rect main{100, 100, 500, 500};
    const dock::Rect away{700, 300, 1000, 500};
    dock::State st;
    dock::Outcome out = dock::Toggle(away, main, kScreen, true, st);
    ASSERT_TRUE(out.moveTo);
    EXPECT_TRUE(st.docked);
    const dock::Rect docked = *out.moveTo;
    EXPECT_EQ(docked, (dock::Rect{500, 100, 800, 300}));
    out = dock::Toggle(docked, main, kScreen, true, st);
    EXPECT_FALSE(st.docked);
    EXPECT_EQ(out.moveTo, away);
    // A move end where it docked keeps what it remembered.
    st.docked = true;
    EXPECT_FALSE(dock::MoveEnded(docked, main, true, st).moveTo);
    EXPECT_EQ(st.undocked, away);

    // A child that keeps no rectangle is only marked undocked.
    dock::State consume{true, std::nullopt};
    out = dock::Toggle(docked, main, kScreen, false, consume);
    EXPECT_FALSE(consume.docked);
    EXPECT_FALSE(out.moveTo);
    // Docked by the main window's move, never from a place of its own: it
    // goes beyond the snap distance.
    dock::State byMain;
    EXPECT_FALSE(dock::MainMoveEnded(docked, main, byMain).moveTo);
    EXPECT_TRUE(byMain.docked);
    out = dock::Toggle(docked, main, kScreen, true, byMain);
    ASSERT_TRUE(out.moveTo);
    EXPECT_EQ(out.moveTo->left, 550);
    EXPECT_FALSE(dock::WithinSnap(*out.moveTo, main));
}

// The toggle never puts a child it undocks beyond the screen's edges: a
// child docked at the right edge goes down (or up) beyond the snap distance
// instead of right. A place the user left it at is the user's: it comes
// back as it was.
TEST(DockGeometry, AChildTheToggleUndocksStaysOnTheScreen) {
    const dock::Rect screen{0, 0, 1600, 1000};
    struct Case {
        const char* name;
        dock::Rect main, child; // the child docked to the main window
        std::optional<dock::Rect> remembered;
        dock::Rect want;
    } cases[] = {
        {"room on the right", {100, 100, 500, 500}, {500, 100, 800, 400}, std::nullopt, {550, 100, 850, 400}},
        {"at the right edge: down",
         {640, 0, 1040, 400},
         {1040, 0, 1600, 640},
         std::nullopt,
         {1040, 50, 1600, 690}},
        {"at the right and bottom edges: up",
         {640, 360, 1040, 760},
         {1040, 360, 1600, 1000},
         std::nullopt,
         {1040, 310, 1600, 950}},
        {"as high as the screen: right, moved back",
         {640, 0, 1040, 400},
         {1040, 0, 1600, 1000},
         std::nullopt,
         {1040, 0, 1600, 1000}},
        {"the user's place, partly beyond the edge",
         {100, 100, 500, 500},
         {500, 100, 800, 400},
         dock::Rect{1500, 900, 1800, 1200},
         {1500, 900, 1800, 1200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dock::State st{true, c.remembered};
        const dock::Outcome out = dock::Toggle(c.child, c.main, screen, true, st);
        EXPECT_FALSE(st.docked);
        ASSERT_TRUE(out.moveTo.has_value());
        EXPECT_EQ(*out.moveTo, c.want);
        if (!c.remembered) {
            EXPECT_EQ(dock::FitInside(*out.moveTo, screen), *out.moveTo);
        }
    }
}

TEST(DockGeometry, TheMainWindowsMoveEndDocksNearChildrenOnly) {
    const dock::Rect main{100, 100, 500, 500};
    dock::State near, far, already{true, std::nullopt};
    const dock::Rect nearChild{530, 120, 830, 320}, farChild{600, 100, 900, 300};
    const dock::Outcome n = dock::MainMoveEnded(nearChild, main, near);
    EXPECT_TRUE(near.docked);
    EXPECT_EQ(n.moveTo, (dock::Rect{500, 100, 800, 300}));
    EXPECT_FALSE(near.undocked); // no rectangle is kept
    EXPECT_FALSE(dock::MainMoveEnded(farChild, main, far).moveTo);
    EXPECT_FALSE(far.docked);
    EXPECT_FALSE(dock::MainMoveEnded(nearChild, main, already).moveTo);
}

TEST(DockGeometry, AFirstOpeningMovesTheMainWindowLeftOnlyAsFarAsTheChildOverhangs) {
    const dock::Rect screen{0, 0, 1600, 1000};
    const dock::Rect child{0, 0, 960, 640}; // docks at main.right
    struct Case {
        dock::Rect main;
        int shift;
    } cases[] = {
        {{100, 100, 500, 500}, 0},    // 500 + 960 = 1460: fits
        {{590, 260, 990, 660}, -350}, // 990 + 960 = 1950: 350 over
        {{640, 0, 1040, 400}, -400},  // 1040 + 960 = 2000: exactly 400 over
        {{200, 0, 1000, 400}, -200},  // 1960 over by 360, but only 200 to the left edge
        {{0, 0, 1000, 400}, 0},       // already at the left edge: stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(dock::MainShiftToFit(child, c.main, screen), c.shift) << c.main.left;
}

// A main window moved near the screen's edge keeps its docked child on the
// screen: the child stays docked, over the main window's edge. The toggle
// and a move end take it for docked there, and the toggle brings a child
// back onto the screen.
TEST(DockGeometry, ADockedChildStaysOnTheScreen) {
    const dock::Rect screen{0, 0, 1600, 1000};
    const dock::Rect child{0, 0, 600, 400};
    const struct {
        const char* name;
        dock::Rect main;
        dock::Rect want; // the docked place
    } cases[] = {
        {"room on the right", {100, 100, 500, 500}, {500, 100, 1100, 500}},
        {"overhanging, within reach", {900, 100, 1300, 500}, {1300, 100, 1900, 500}},
        {"out of reach: over the main window", {1150, 100, 1550, 500}, {1000, 100, 1600, 500}},
        {"main window beyond the right edge", {1500, 100, 1900, 500}, {1000, 100, 1600, 500}},
        {"beyond the bottom", {100, 950, 500, 1350}, {500, 600, 1100, 1000}},
        {"beyond the top left", {-700, -300, -300, 100}, {0, 0, 600, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dock::Rect at = dock::DockedPlace(child, c.main, screen);
        EXPECT_EQ(at, c.want);
        EXPECT_TRUE(dock::IsAtDockedPlace(at, c.main, screen));
        // A move end there (the window system's) keeps it docked.
        dock::State st{true, dock::Rect{200, 600, 800, 1000}};
        EXPECT_FALSE(dock::MoveEnded(at, c.main, true, st, screen).moveTo);
        EXPECT_TRUE(st.docked);
        // The toggle undocks it, to where it was.
        const dock::Outcome out = dock::Toggle(at, c.main, screen, true, st);
        EXPECT_FALSE(st.docked);
        EXPECT_EQ(out.moveTo, (dock::Rect{200, 600, 800, 1000}));
    }
    // Docked wherever the window system put it (off its place, off the
    // screen), the toggle undocks it; a remembered place wholly off the
    // screen comes back onto it.
    const dock::Rect main{1500, 100, 1900, 500};
    dock::State st{true, dock::Rect{1700, 100, 2300, 500}};
    const dock::Outcome out = dock::Toggle(dock::Rect{1900, 100, 2500, 500}, main, screen, true, st);
    EXPECT_FALSE(st.docked);
    ASSERT_TRUE(out.moveTo);
    EXPECT_EQ(*out.moveTo, (dock::Rect{1000, 100, 1600, 500}));
}
