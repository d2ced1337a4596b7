#include "CommandLine.h"
#include "KestrixHalyardApp.h"
#include "MessageBox.h"

#include <gtest/gtest.h>

struct CommandLineCase {
    std::vector<std::string> args;
    std::string port, speed, autoConnect;
    bool ok;
};

TEST(CommandLine, TableOfArgumentCounts) {
    const CommandLineCase cases[] = {
        {{}, "", "", "", true},
        {{"connect"}, "", "115200", "CONNECT", true},
        {{"Connect_No_At"}, "", "115200", "CONNECT_NO_AT", true},
        {{"/dev/ttyUSB3"}, "/dev/ttyUSB3", "115200", "", true},
        {{"COM5", "CONNECT"}, "COM5", "", "CONNECT", true},
        {{"COM3", "CONNECT_NO_AT"}, "COM3", "", "CONNECT_NO_AT", true},
        {{"COM7", "9600"}, "COM7", "9600", "", true},
        {{"COM7", "9600", "connect"}, "COM7", "9600", "CONNECT", true},
        {{"COM7", "9600", "later"}, "COM7", "9600", "", true},
        {{"CONNECTX"}, "CONNECTX", "115200", "", true}, // whole-word match only
        {{"a", "b", "c", "d"}, "", "", "", false},
    };
    for (const auto& c : cases) {
        CommandLine r = ParseCommandLineArgs(c.args);
        SCOPED_TRACE(c.args.size());
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.speed, c.speed);
        EXPECT_EQ(r.autoConnect, c.autoConnect);
    }
}

TEST(CommandLine, FourWordsShowUsageAndEndWithoutWindow) {
    msg::Recorder rec;
    CKestrixHalyardApp app;
    testing::internal::CaptureStderr();
    int status = app.InitInstance({"COM1", "115200", "CONNECT", "extra"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Usage : [port] [speed]  - Wrong parameter number");
    EXPECT_NE(err.find("Usage : [port] [speed]  - Wrong parameter number"), std::string::npos);
    EXPECT_TRUE(app.m_strPort.empty());
}
