// The application download's rules: models, releases and the module folder
// they select, file names, the commands, and the step sequences.
#include "tools/core/AppDownload.h"

#include <gtest/gtest.h>

TEST(AppDownloadRules, ModelParts) {
    for (const char* yes : {"KX-100", "my KL9", "VARRO-LE910", "x SOLEN-M2 y"})
        EXPECT_TRUE(appdl::ModelSupportsApps(yes)) << yes;
    for (const char* no : {"", "kx-100", "K X", "VARRO-LE91", "BT-2"})
        EXPECT_FALSE(appdl::ModelSupportsApps(no)) << no;
}

TEST(AppDownloadRules, ReleasesAndTheModuleFolder) {
    using C = appdl::ReleaseCheck;
    struct Case {
        const char* release;
        bool pathBefore;
        C check;
        bool pathAfter;
    };
    const Case cases[] = {
        {"30.00.006", false, C::Ok, false},
        {"30.00.005", false, C::NotForRelease, false},
        {"30.00.00", false, C::NotForRelease, false},
        {"37.00.001", false, C::Ok, false},
        {"37.00.000", false, C::NotForRelease, false},
        {"25.21.000", false, C::Ok, true},
        {"25.30.000", true, C::Ok, false},
        {"30.00.007", true, C::Ok, true}, // kept from the last "25."
        {"12.0", true, C::Ok, true},
        {"99.00.000", false, C::NotForModule, false},
        {"01.02.003", false, C::NotForModule, false},
        {"13.00.x00", false, C::Ok, false},
    };
    for (const Case& c : cases) {
        bool path = c.pathBefore;
        EXPECT_EQ(appdl::CheckRelease(c.release, path), c.check) << c.release;
        EXPECT_EQ(path, c.pathAfter) << c.release;
    }
}

TEST(AppDownloadRules, FileNames) {
    for (const char* ok : {"app.bin", "A_1-2.bin", "x", "0123456789012345678901234567890a"})
        EXPECT_EQ(appdl::CheckAppName(ok), "") << ok;
    for (const char* bad : {"", "a\"b.bin", "a b.bin", "a;b", "a\rb", "a\nb", ".hidden", "..", "a/b", "a,b",
                            "\xE9t\xE9.bin", "0123456789012345678901234567890ab"})
        EXPECT_NE(appdl::CheckAppName(bad), "") << bad;
}

TEST(AppDownloadRules, Commands) {
    EXPECT_EQ(appdl::WriteCommand("app.bin", 1000), "AT#M2MWRITE=\"app.bin\",1000,1\r");
    EXPECT_EQ(appdl::RunCommand("app.bin"), "AT#M2MRUN=2,\"app.bin\"\r");
    const appdl::FolderForms a = appdl::FolderOrder(false, false);
    EXPECT_EQ(a.first, "AT#M2MCHDIR=\"\\MOD\"\r");
    EXPECT_EQ(a.second, "AT#M2MCHDIR=\"/mod\"\r");
    const appdl::FolderForms b = appdl::FolderOrder(true, true);
    EXPECT_EQ(b.first, "AT#M2MCHDIR=\"/data/vrq/mod\"\r");
    EXPECT_EQ(b.second, "AT#M2MCHDIR=\"\\MOD\"\r");
}

// Replies in order -> the commands sent and how the sequence ends.
TEST(AppDownloadRules, SequencesTryTheSecondFolderFormAndStopAtTheFirstFailure) {
    const appdl::FolderForms f = appdl::FolderOrder(false, false);
    struct Case {
        const char* what;
        bool launch;
        std::vector<bool> replies;
        std::vector<std::string> sent;
        bool succeeded;
        std::string failText;
    };
    const std::string up = f.first, low = f.second, write = appdl::WriteCommand("app.bin", 1000),
                      run = appdl::RunCommand("app.bin");
    const Case cases[] = {
        {"download", false, {true, true}, {up, write}, true, ""},
        {"second folder form", false, {false, true, true}, {up, low, write}, true, ""},
        {"no folder",
         false,
         {false, false},
         {up, low},
         false,
         "Download of app.bin not started: the module on /dev/ttyACM0 did not change to its application "
         "folder (neither folder form of AT#M2MCHDIR was answered OK).\nNothing was sent. Check that the "
         "module "
         "has finished starting and that its file system is ready, then download again."},
        {"no prompt",
         false,
         {true, false},
         {up, write},
         false,
         "Download of app.bin not started: the module on /dev/ttyACM0 did not ask for the file (no \">>\" to "
         "AT#M2MWRITE).\nNothing of the file was sent. Check that the module has room for 1000 bytes, then "
         "download again."},
        {"launch", true, {true, true, true, true}, {up, run, "AT#M2MCHDIR=..\r", "AT+M2M=4,10\r"}, true, ""},
        {"run refused",
         true,
         {true, false},
         {up, run},
         false,
         "app.bin was not set to run: the module on /dev/ttyACM0 refused AT#M2MRUN=2,\"app.bin\".\napp.bin "
         "is "
         "stored on the module; check its name and the module's applications (AT#M2MRUN?), then try again."},
        {"start refused",
         true,
         {false, true, true, true, false},
         {up, low, run, "AT#M2MCHDIR=..\r", "AT+M2M=4,10\r"},
         false,
         "app.bin is set to run, but the module on /dev/ttyACM0 did not start its applications (AT+M2M=4,10 "
         "was not answered OK).\nRestart the module to start them."},
    };
    for (const Case& c : cases) {
        appdl::Sequence s(c.launch ? appdl::LaunchSteps(f, "app.bin", "/dev/ttyACM0")
                                   : appdl::DownloadSteps(f, "app.bin", 1000, "/dev/ttyACM0"));
        std::vector<std::string> sent;
        for (bool r : c.replies) {
            ASSERT_FALSE(s.Finished()) << c.what;
            sent.push_back(s.Command());
            s.Reply(r);
        }
        EXPECT_TRUE(s.Finished()) << c.what;
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(s.Succeeded(), c.succeeded) << c.what;
        EXPECT_EQ(s.FailText(), c.failText) << c.what;
    }
    appdl::Sequence d(appdl::DownloadSteps(f, "app.bin", 1000));
    d.Reply(true);
    EXPECT_EQ(d.Expect(), ">>");
    appdl::Sequence l(appdl::LaunchSteps(f, "app.bin"));
    for (int i = 0; i < 3; ++i)
        l.Reply(true);
    EXPECT_EQ(l.TimeoutMs(), 4000);
}
