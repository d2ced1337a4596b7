// The application download and launch end to end on the fake module: the
// folder change, the announcement and its prompt, the file's bytes, and the
// launch question's two answers.
#include "ModuleFilesFixture.h"

#include <cstring>

namespace {

std::vector<std::string> From(const std::vector<std::string>& cmds, const std::string& first) {
    auto it = std::find(cmds.begin(), cmds.end(), first);
    return std::vector<std::string>(it, cmds.end());
}

} // namespace

TEST_F(ModuleFilesTest, DownloadSendsTheFileAndYesLaunchesIt) {
    ASSERT_EQ(dlg.m_strModel, "KX-100");
    ASSERT_STREQ(dlg.m_szFwRelease, "30.00.006");
    const std::string bytes = Pattern(1000);
    nextFile = dir.Write("app.bin", bytes);
    rec.QueueAnswer(msg::IDYES);
    t->m_actDownload->trigger();
    ASSERT_TRUE(PumpUntil([&] { return fm.WaitForCommand("AT+M2M=4,10", 0); }));
    EXPECT_TRUE(fm.StoredFile("app.bin") == bytes);
    const std::vector<std::string> expected = {"AT#M2MCHDIR=\"/mod\"", "AT#M2MWRITE=\"app.bin\",1000,1",
                                               "AT#M2MCHDIR=\"/mod\"", "AT#M2MRUN=2,\"app.bin\"",
                                               "AT#M2MCHDIR=..",       "AT+M2M=4,10"};
    EXPECT_EQ(From(fm.Commands(), expected[0]), expected);
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0], "Do you want to launch the application on target?");
    EXPECT_EQ(rec.Requests()[0].caption, "Launch M2M App");
    EXPECT_EQ(rec.Requests()[0].owner, static_cast<const void*>(static_cast<const QWidget*>(t)));
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("AT+M2M=4,10") != std::string::npos; }));
}

// No sends nothing that marks the application to run.
TEST_F(ModuleFilesTest, NoToTheLaunchQuestionSendsNothing) {
    nextFile = dir.Write("app.bin", Pattern(1000));
    rec.QueueAnswer(msg::IDNO);
    t->m_actDownload->trigger();
    ASSERT_TRUE(PumpUntil([&] { return Shown().find("it was not set to run") != std::string::npos; }));
    EXPECT_EQ(fm.StoredFile("app.bin").size(), 1000u);
    const std::vector<std::string> cmds = From(fm.Commands(), "AT#M2MWRITE=\"app.bin\",1000,1");
    EXPECT_EQ(cmds, std::vector<std::string>{"AT#M2MWRITE=\"app.bin\",1000,1"});
}

// Without AT#SWPKGV the upper-case folder is tried first; the module refuses
// it and the lower-case form follows.
TEST_F(ModuleFilesTest, UpperCaseFolderFirstWithoutSwPkgv) {
    t->m_bSwPkgvSupported = 0;
    nextFile = dir.Write("app.bin", Pattern(10));
    rec.QueueAnswer(msg::IDNO);
    t->m_actDownload->trigger();
    ASSERT_TRUE(PumpUntil([&] { return fm.HasFile("app.bin") && rec.Count() == 1; }));
    const std::vector<std::string> cmds = From(fm.Commands(), "AT#M2MCHDIR=\"\\MOD\"");
    ASSERT_GE(cmds.size(), 3u);
    EXPECT_EQ(cmds[1], "AT#M2MCHDIR=\"/mod\"");
    EXPECT_EQ(cmds[2], "AT#M2MWRITE=\"app.bin\",10,1");
}

TEST_F(ModuleFilesTest, DownloadRefusals) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string file;
        std::string text;
    };
    const Case cases[] = {
        {"release", [&] { std::strcpy(dlg.m_szFwRelease, "30.00.005"); }, "app.bin",
         "M2M App not applicable for this release"},
        {"family", [&] { std::strcpy(dlg.m_szFwRelease, "01.02.003"); }, "app.bin",
         "M2M App not applicable for this module"},
        {"model", [&] { dlg.m_strModel = "BT-2"; }, "app.bin", "M2M App not applicable for this module"},
        {"quote in the name", [] {}, "a\"b.bin", "The file name \"a\"b.bin\" cannot be used on the module."},
        {"blank in the name", [] {}, "a b.bin", "The file name \"a b.bin\" cannot be used on the module."},
    };
    const std::string model = dlg.m_strModel;
    for (const Case& c : cases) {
        rec.Clear();
        fm.ClearLog();
        dlg.m_strModel = model;
        std::strcpy(dlg.m_szFwRelease, "30.00.006");
        c.setUp();
        nextFile = dir.Write(c.file, Pattern(100));
        t->m_actDownload->trigger();
        ASSERT_TRUE(PumpUntil([&] { return rec.Count() >= 1; })) << c.what;
        EXPECT_EQ(rec.Texts()[0].substr(0, c.text.size()), c.text) << c.what;
        EXPECT_TRUE(fm.Commands().empty()) << c.what; // nothing was sent
    }
}
