// The fake module's table, knobs and program, driven through the real
// serial channel on its pty.
#include "Pellam/Channel.h"
#include "platform/Thread.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/FakePort.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::unique_ptr<CChannel> Open(const std::string& port) {
    return OpenFakePort(port);
}

// Sends `cmd` + CR and returns everything up to and including the final
// result code (OK/ERROR or 0/4), or what arrived in 5 s.
std::string Ask(CChannel& ch, const std::string& cmd, bool numeric = false) {
    ch.FlushRx();
    std::string line = cmd + "\r";
    ch.Write(line.data(), static_cast<int>(line.size()));
    bool second = false;
    ch.WaitForEither(numeric ? "0\r" : "OK\r\n", numeric ? "4\r" : "ERROR\r\n", 5000, &second);
    std::string out;
    char buf[512];
    int n;
    while ((n = ch.Read(buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

class FakeSelf : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fm.Start());
        fm.SetEcho(false);
        ch = Open(fm.PtyPath());
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    }
    FakeModule fm;
    std::unique_ptr<CChannel> ch;
};

} // namespace

TEST_F(FakeSelf, RuleOrderExactThenLongestPrefixThenError) {
    fm.SetPrefixReply("AT+C", "\r\nshort\r\n\r\nOK\r\n");
    fm.SetPrefixReply("AT+CPIN", "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    fm.SetReply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "at+cpin=1234"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT+CSQ"), "\r\nshort\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "ATX"), "\r\nERROR\r\n");
    fm.RemoveReply("AT+CPIN?");
    EXPECT_EQ(Ask(*ch, "AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    fm.ClearRules();
    EXPECT_EQ(Ask(*ch, "AT"), "\r\nERROR\r\n");
    fm.ResetRules();
    EXPECT_EQ(Ask(*ch, "AT"), "\r\nOK\r\n");
}

TEST_F(FakeSelf, NumericModeRewritesTableReplies) {
    fm.UseProfile("basic");
    fm.SetEcho(false);
    EXPECT_EQ(Ask(*ch, "ATV0", true), "0\r");
    EXPECT_EQ(Ask(*ch, "AT+CGMI", true), "Kestrix\r\n0\r");
    EXPECT_EQ(Ask(*ch, "AT+BAD", true), "4\r");
    EXPECT_EQ(fm.InMode("\r\nERROR\r\n"), "4\r");
    EXPECT_EQ(Ask(*ch, "ATZ"), "\r\nOK\r\n"); // verbose again, echo on again
    EXPECT_TRUE(fm.Echo());
}

TEST_F(FakeSelf, LogKeepsBytesAndLines) {
    ch->Write("\nAT\r\0ATI\r", 9);
    ASSERT_TRUE(fm.WaitForCommand("ati", 5000));
    EXPECT_EQ(fm.Received(), std::string("\nAT\r\0ATI\r", 9));
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT", "ATI"}));
    fm.ClearLog();
    EXPECT_TRUE(fm.Received().empty());
    EXPECT_TRUE(fm.Commands().empty());
}

TEST_F(FakeSelf, SilentAndDelayedReplies) {
    fm.SetSilent(true);
    ch->Write("AT\r", 3);
    ASSERT_TRUE(fm.WaitForCommand("AT", 5000));
    EXPECT_EQ(ch->WaitFor("OK", 100), -2);
    fm.SetSilent(false);
    fm.SetReplyDelay(50);
    EXPECT_EQ(Ask(*ch, "AT"), "\r\nOK\r\n");
}

// A slow command: its reply comes after the wait, the URC in the middle of
// it comes first, and the rule goes with a wait of 0.
TEST_F(FakeSelf, SlowCommandWithAUrcDuringItsWait) {
    fm.SetReply("AT+COPS=?", "\r\n+COPS: (2,\"Test\",\"T\",\"00101\",7)\r\n\r\nOK\r\n");
    fm.SetSlowReply("at+cops=?", 200, "\r\nRING\r\n");
    EXPECT_EQ(Ask(*ch, "AT+COPS=?"), "\r\nRING\r\n\r\n+COPS: (2,\"Test\",\"T\",\"00101\",7)\r\n\r\nOK\r\n");
    fm.SetSlowReply("AT+COPS=?", 0);
    EXPECT_EQ(Ask(*ch, "AT+COPS=?"), "\r\n+COPS: (2,\"Test\",\"T\",\"00101\",7)\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT"), "\r\nOK\r\n");
}

// The first part is readable before the second is written, whatever the
// timing: the split is in the bytes a reader gets, not in a pause.
TEST_F(FakeSelf, UnsolicitedCodeSplitInTwoWrites) {
    std::string first;
    ASSERT_TRUE(fm.SendUnsolicitedSplit("\r\nRING\r\n", 4, [&] {
        char buf[16];
        while (first.size() < 4 && ch->WaitFor("RI", 5000) >= 0) {
            const int n = ch->Read(buf, sizeof buf);
            if (n <= 0) break;
            first.append(buf, static_cast<size_t>(n));
        }
    }));
    EXPECT_EQ(first, "\r\nRI");
    ASSERT_GE(ch->WaitFor("NG\r\n", 5000), 0);
    char buf[16];
    const int n = ch->Read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "NG\r\n");
    EXPECT_TRUE(fm.SendUnsolicitedSplit("AB", 99, nullptr)); // a cut past the end writes it whole
    ASSERT_GE(ch->WaitFor("AB", 5000), 0);
}

TEST_F(FakeSelf, ProfilesAreNamedAndExtensible) {
    EXPECT_FALSE(fm.UseProfile("no-such-profile"));
    FakeModule::RegisterProfile("test-only",
                                [](FakeModule& m) { m.SetReply("AT+X", "\r\n+X: 7\r\n\r\nOK\r\n"); });
    auto names = FakeModule::ProfileNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "basic"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "test-only"), names.end());
    ASSERT_TRUE(fm.UseProfile("test-only"));
    fm.SetEcho(false);
    EXPECT_EQ(Ask(*ch, "AT+X"), "\r\n+X: 7\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT+CGMI"), "\r\nERROR\r\n"); // a profile starts from the built-in rules only
}

namespace {
bool AwaitLost(CChannel& ch) {
    for (int i = 0; i < 3000 && !ch.IsLost(); ++i)
        plat::SleepMs(2);
    return ch.IsLost();
}
} // namespace

TEST_F(FakeSelf, HangsUpOnItsCommandAndComesBackBehindItsLink) {
    ch.reset();
    fm.Stop();
    TempDir dir;
    fm.SetLinkPath(dir.File("ttyMODEM"));
    ASSERT_TRUE(fm.Start());
    EXPECT_EQ(fm.PortPath(), dir.File("ttyMODEM"));
    EXPECT_EQ(fm.PtyPath().rfind("/dev/pts/", 0), 0u);
    fm.SetReply("AT+X", "\r\n+X: 7\r\n\r\nOK\r\n");
    fm.SetHangUpOn("at+bye");
    ch = Open(fm.PortPath());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    EXPECT_EQ(Ask(*ch, "AT+X"), "\r\n+X: 7\r\n\r\nOK\r\n");
    ch->Write("AT+BYE\r", 7);
    EXPECT_TRUE(AwaitLost(*ch)); // the port hung up instead of answering
    EXPECT_EQ(fm.Commands().back(), "AT+BYE");
    ch.reset();

    // Plugged in again: the link leads to the new pty; rules and log stay.
    ASSERT_TRUE(fm.Restart());
    ch = Open(fm.PortPath());
    ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
    EXPECT_EQ(Ask(*ch, "AT+X"), "\r\n+X: 7\r\n\r\nOK\r\n");
    EXPECT_EQ(fm.Commands(), (std::vector<std::string>{"AT+X", "AT+BYE", "AT+X"}));
}

TEST_F(FakeSelf, PacesRepliesOneByteAtATime) {
    fm.SetSplit(1, 2);
    fm.SetLeadingNuls(2);
    EXPECT_EQ(Ask(*ch, "AT"), std::string("\0\0\r\nOK\r\n", 8));
}

// The program prints its pty path, serves, and ends cleanly on SIGTERM.
TEST(FakeModuleProgram, PrintsPathServesAndStopsOnSignal) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(FAKE_MODULE_EXE, FAKE_MODULE_EXE, "--no-echo", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    {
        auto ch = Open(path);
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        EXPECT_EQ(Ask(*ch, "AT+CGMR"), "\r\nM0.1.2\r\n\r\nOK\r\n");
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(f);
}

// With --link it prints the link; SIGUSR2 unplugs the module and plugs it in
// again behind the same link.
TEST(FakeModuleProgram, UnplugsAndComesBackOnSignal) {
    TempDir dir;
    const std::string link = dir.File("ttyMODEM");
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(FAKE_MODULE_EXE, FAKE_MODULE_EXE, "--no-echo", "--link", link.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[512] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line), link + "\n");
    {
        auto ch = Open(link);
        ASSERT_TRUE(ch->IsOpen()) << ch->GetDeviceError();
        EXPECT_EQ(Ask(*ch, "AT"), "\r\nOK\r\n");
        kill(pid, SIGUSR2);
        EXPECT_TRUE(AwaitLost(*ch));
    }
    kill(pid, SIGUSR2);
    bool served = false;
    for (int i = 0; i < 250 && !served; ++i) {
        auto ch = Open(link);
        served = ch->IsOpen() && Ask(*ch, "AT") == "\r\nOK\r\n";
        if (!served) plat::SleepMs(20);
    }
    EXPECT_TRUE(served);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    fclose(f);
}

// The file commands: the prompt, exactly the announced bytes as data (a
// CR inside the data is no command), then OK; the launch commands.
TEST_F(FakeSelf, ModuleFilesTakeExactlyTheAnnouncedBytes) {
    ASSERT_TRUE(fm.UseProfile("module-files"));
    fm.SetEcho(false);
    EXPECT_EQ(Ask(*ch, "AT#M2MCHDIR=\"\\MOD\""), "\r\nERROR\r\n");
    EXPECT_EQ(Ask(*ch, "AT#M2MCHDIR=\"/mod\""), "\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT#M2MRUN=2,\"app.bin\""), "\r\nERROR\r\n"); // not stored yet
    ch->FlushRx();
    ch->Write("AT#M2MWRITE=\"app.bin\",10,1\r");
    ASSERT_GE(ch->WaitFor(">>> ", 5000), 0);
    EXPECT_EQ(fm.DataPending(), 10u);
    const std::string data("AT\r\n\0\x1A\xFFxyz", 10);
    ch->FlushRx();
    ch->Write(data);
    ASSERT_GE(ch->WaitFor("OK\r\n", 5000), 0);
    EXPECT_EQ(fm.StoredFile("app.bin"), data);
    EXPECT_EQ(fm.DataPending(), 0u);
    EXPECT_EQ(Ask(*ch, "AT#M2MRUN=2,\"app.bin\""), "\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT+M2M=4,10"), "\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT#M2MWRITE=\"a\",x,1"), "\r\nERROR\r\n");
    EXPECT_EQ(Ask(*ch, "AT#SHDN"), "\r\nOK\r\n");
    ch->Write("AT\r");
    ASSERT_TRUE(fm.WaitForCommand("AT", 5000));
    EXPECT_EQ(ch->WaitFor("OK", 300), -2); // off: no answer any more
}

// A module that stops reading: the tool's bytes back up in its ring; once
// it reads again they all arrive.
TEST_F(FakeSelf, ReadingStopsAndGoesOn) {
    fm.SetSink(true);
    fm.SetReading(false);
    const std::string block(256 * 1024, 'x');
    ASSERT_EQ(ch->Write(block), static_cast<int>(block.size()));
    EXPECT_FALSE(fm.WaitForReceived(1, 300));
    fm.SetReading(true);
    EXPECT_TRUE(fm.WaitForReceived(block.size(), 20000));
    EXPECT_EQ(fm.Received(), block);
}

namespace {
// Writes `cmd` + CR and returns what came until `last` had come (5 s at most).
std::string AskUntil(CChannel& ch, const std::string& cmd, const std::string& last) {
    ch.FlushRx();
    const std::string line = cmd + "\r";
    ch.Write(line.data(), static_cast<int>(line.size()));
    ch.WaitFor(last.c_str(), 5000);
    std::string out;
    char buf[512];
    int n;
    while ((n = ch.Read(buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}
} // namespace

// ATZ and a restart come back to the stored profile (here: echo off), AT&F
// to the factory's and leaves the stored one; the restart's OK comes before
// its start-up lines.
TEST_F(FakeSelf, StoredProfileComesBackAtAtzAndAtARestart) {
    fm.UseProfile("basic");
    fm.SetStoredProfile(false, false);
    fm.SetEcho(true);
    EXPECT_EQ(Ask(*ch, "ATZ"), "ATZ\r\r\nOK\r\n"); // echoed while the echo was on
    EXPECT_FALSE(fm.Echo());
    fm.SetNumeric(true);
    EXPECT_EQ(Ask(*ch, "AT&F"), "\r\nOK\r\n");
    EXPECT_TRUE(fm.Echo());
    EXPECT_FALSE(fm.Numeric());
    EXPECT_EQ(Ask(*ch, "ATZ"), "ATZ\r\r\nOK\r\n"); // the stored profile stayed
    EXPECT_FALSE(fm.Echo());
    fm.SetFactoryProfile(false, false); // a module shipped without echo
    fm.SetEcho(true);
    EXPECT_EQ(Ask(*ch, "AT&F"), "AT&F\r\r\nOK\r\n");
    EXPECT_FALSE(fm.Echo());
    fm.SetEcho(true);
    fm.SetRestartOn("at+cfun=1,1", 20);
    EXPECT_EQ(AskUntil(*ch, "AT+CFUN=1,1", "SMS Ready\r\n"),
              std::string("AT+CFUN=1,1\r\r\nOK\r\n") + FakeModule::kStartUpLines);
    EXPECT_FALSE(fm.Echo());
    EXPECT_EQ(Ask(*ch, "AT+CGMI"), "\r\nKestrix\r\n\r\nOK\r\n");
    fm.SetRestartOn("");
    EXPECT_EQ(Ask(*ch, "AT+CFUN=1,1"), "\r\nERROR\r\n");
}

// A command never answered, one answered only ahead of the next command's
// reply, and residue before "AT" that an interpreter looking for "AT"
// passes over.
TEST_F(FakeSelf, CommandsAnsweredNeverOrLateAndResidueBeforeAt) {
    fm.UseProfile("basic");
    fm.SetEcho(false);
    fm.SetNeverAnswered("at+cmute");
    ch->Write("AT+CMUTE\r", 9);
    ASSERT_TRUE(fm.WaitForCommand("AT+CMUTE", 5000));
    EXPECT_EQ(Ask(*ch, "AT+CGMI"), "\r\nKestrix\r\n\r\nOK\r\n"); // nothing of AT+CMUTE's before it

    fm.SetLateReply("AT+CMUTE", "\r\nOK\r\n");
    ch->Write("AT+CMUTE\r", 9);
    ASSERT_TRUE(fm.WaitForCommand("AT+CMUTE", 5000));
    EXPECT_EQ(AskUntil(*ch, "AT+CGMI", "Kestrix\r\n\r\nOK\r\n"), "\r\nOK\r\n\r\nKestrix\r\n\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "AT+CGMI"), "\r\nKestrix\r\n\r\nOK\r\n"); // paid once
    fm.SetLateReply("AT+CMUTE", "");
    fm.SetNeverAnswered("");
    EXPECT_EQ(Ask(*ch, "AT+CMUTE"), "\r\nERROR\r\n");

    EXPECT_EQ(Ask(*ch, "spandspAT"), "\r\nERROR\r\n");
    fm.SetSkipToAt(true);
    ch->Write("spandsp", 7);
    EXPECT_EQ(Ask(*ch, "AT"), "\r\nOK\r\n");
    EXPECT_EQ(Ask(*ch, "xyzat+cgmi"), "\r\nKestrix\r\n\r\nOK\r\n");
    EXPECT_EQ(fm.Commands().back(), "xyzat+cgmi");
    EXPECT_EQ(fm.Commands()[fm.Commands().size() - 2], "spandspAT");
}
