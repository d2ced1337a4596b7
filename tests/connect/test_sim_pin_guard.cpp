// The stored SIM PIN against the fake module with a SIM that counts its
// attempts: an automatic attempt only after its record is on disk, and no
// second one of a PIN whose first had no acceptance, however that attempt
// ended.
#include "Pellam/Channel.h"
#include "Pellam/ChannelConfig.h"
#include "exchange/core/PortReader.h"
#include "app/core/ConnectSequence.h"
#include "app/core/SimPinGuard.h"
#include "platform/Paths.h"
#include "platform/PinAttempts.h"
#include "platform/SecretPin.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/ReceiveRecorder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <functional>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using pin_attempts::Record;
using pin_attempts::State;

constexpr const char* kIccid = "89014101234567890123";

int CountPins(const FakeModule& m) {
    int n = 0;
    for (const std::string& c : m.Commands())
        n += c.rfind("AT+CPIN=", 0) == 0;
    return n;
}

// One start of the tool: a fresh module state, the stored PIN, one connect
// with its receive thread, then the port closed.
struct Start {
    ConnectOutcome out;
    std::vector<std::string> boxes;
    std::string printed;
    bool connected = false;
    // What every box said, the held-back offer included.
    std::string Said() const {
        std::string all;
        for (const std::string& b : boxes)
            all += b + "\n";
        return all + out.pinOffer;
    }
};

Start RunStart(const std::string& port, const std::string& pin = "1234",
               std::function<void(const std::string&)> onBox = {}) {
    Start r;
    Receiving receiving;
    std::mutex mutex;
    ConnectIo io;
    io.print = [&](std::string_view b) {
        std::lock_guard<std::mutex> g(mutex);
        r.printed.append(b);
    };
    io.box = [&](const std::string& t) {
        if (onBox) onBox(t);
        std::lock_guard<std::mutex> g(mutex);
        r.boxes.push_back(t);
    };
    io.startReading = [&](CChannel& channel) { receiving.Start(channel); };
    io.stopReading = [&] { receiving.Stop(); };
    ConnectSettings s;
    s.m_strComPort = port;
    s.m_bAutoEnterPIN = 1;
    s.m_strSimPin = pin;
    ModuleState st;
    r.out = RunConnectSequence(s, st, io);
    r.connected = r.out.channel != nullptr;
    receiving.Stop();
    r.out.channel.reset();
    return r;
}

std::string RecordFile(const TempHome& h) {
    return pin_attempts::FileFor(h.Ini());
}
std::vector<Record> ReadRecords(const TempHome& h) {
    pin_attempts::File f(RecordFile(h));
    std::vector<Record> r;
    EXPECT_TRUE(f.Read(r)) << f.Why();
    return r;
}
std::string MarkIn(const TempHome& h, const char* pin) {
    std::string mark;
    EXPECT_TRUE(secret::MarkPin(pin, h.KeyFile(), mark));
    return mark;
}
void WriteRecords(const TempHome& h, const std::vector<Record>& records) {
    pin_attempts::File f(RecordFile(h));
    EXPECT_TRUE(f.Write(records)) << f.Why();
}

// The refusal is on disk before its box stands: a kill while the box is up
// loses nothing. The next start sends nothing, says why, quotes the module
// and offers to send the PIN once.
TEST(SimPinGuard, ARefusalIsRecordedBeforeItsBoxAndHoldsTheNextStartBack) {
    TempHome home;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("wrong-pin-counted"));
    ASSERT_TRUE(fm.Start());
    std::vector<Record> atBox;
    const Start first = RunStart(fm.PtyPath(), "1234", [&](const std::string&) { atBox = ReadRecords(home); });
    ASSERT_TRUE(first.connected);
    EXPECT_EQ(CountPins(fm), 1);
    ASSERT_EQ(first.boxes.size(), 1u);
    EXPECT_EQ(first.boxes[0].rfind(kPinRefusedBox, 0), 0u) << first.boxes[0];
    EXPECT_NE(first.boxes[0].find("SIM " + std::string(kIccid) + " refused it: the module answered \"+CME ERROR: 16\""),
              std::string::npos)
        << first.boxes[0];
    EXPECT_NE(first.boxes[0].find("The SIM has 2 PIN attempts left."), std::string::npos) << first.boxes[0];
    ASSERT_EQ(atBox.size(), 1u);
    EXPECT_EQ(atBox[0].state, State::Refused);
    EXPECT_EQ(atBox[0].sim, kIccid);
    EXPECT_EQ(atBox[0].mark, MarkIn(home, "1234"));
    EXPECT_EQ(TempHome::Read(RecordFile(home)).find("1234\t"), std::string::npos);

    const Start second = RunStart(fm.PtyPath());
    ASSERT_TRUE(second.connected);
    EXPECT_EQ(CountPins(fm), 1);
    EXPECT_TRUE(second.boxes.empty());
    EXPECT_NE(second.out.pinOffer.find("the SIM " + std::string(kIccid) + " refused the stored PIN before"),
              std::string::npos)
        << second.out.pinOffer;
    EXPECT_NE(second.out.pinOffer.find("The module answered: \"+CME ERROR: 16\""), std::string::npos);
    EXPECT_NE(second.out.pinOffer.find(sim_pin::kSendOnceQuestion), std::string::npos);
    // The Settings dialog's words for it.
    const auto texts = sim_pin::StateTexts(sim_pin::FilesFor(home.Ini()), secret::LockedPin("1234"));
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("The stored PIN was refused by the SIM " + std::string(kIccid), 0), 0u) << texts[0];
}

// However the first attempt of a wrong PIN ends, three starts spend at most
// one attempt of it (none where no record can be kept), and each start
// after it says why it sent nothing.
TEST(SimPinGuard, ThreeStartsNeverSpendMoreThanOneAttemptOfAWrongPin) {
    struct Mode {
        const char* name;
        const char* profile;
        int attempts; // AT+CPIN= lines over the three starts
        std::function<void(FakeModule&, const TempHome&)> before;
        bool restartBetween; // the module was gone: plugged in again
        const char* saidLater; // what the later starts say
    };
    const Mode modes[] = {
        {"refused (+CME ERROR: 16)", "wrong-pin-counted", 1, {}, false, "refused the stored PIN before"},
        {"plain ERROR", "pin-error", 1, {}, false, "did not take the stored PIN"},
        {"answer after more than 5 s", "wrong-pin", 1,
         [](FakeModule& m, const TempHome&) { m.SetSlowReply("AT+CPIN=\"1234\"", 6000); }, false,
         "no answer on record"},
        {"no answer at all, the attempts left told", "wrong-pin-unanswered", 1, {}, false,
         "\"nothing within 5 s, and the SIM's PIN attempts left went from 3 to 2\""},
        {"port lost on the PIN", "wrong-pin-counted", 1,
         [](FakeModule& m, const TempHome&) { m.SetHangUpOn("AT+CPIN=\"1234\""); }, true, "no answer on record"},
        {"record file read-only", "wrong-pin-counted", 0,
         [](FakeModule&, const TempHome& h) {
             WriteRecords(h, {});
             ::chmod(RecordFile(h).c_str(), 0444);
         },
         false, "the record of the attempt cannot be kept"},
        {"disk full", "wrong-pin-counted", 0,
         [](FakeModule&, const TempHome&) { pin_attempts::File::s_failWrite = [] { return ENOSPC; }; }, false,
         "No space left on device"},
        {"settings file read-only", "wrong-pin-counted", 1,
         [](FakeModule&, const TempHome& h) {
             TempHome::Write(h.Ini(), "[General]\n");
             ::chmod(h.Ini().c_str(), 0444);
         },
         false, "refused the stored PIN before"},
    };
    for (const Mode& mode : modes) {
        SCOPED_TRACE(mode.name);
        TempHome home;
        FakeModule fm;
        paths::MakeFolders(home.ConfigDir());
        fm.SetLinkPath(home.DataDir() + "modem");
        ASSERT_TRUE(fm.UseProfile(mode.profile));
        ASSERT_TRUE(fm.Start());
        if (mode.before) mode.before(fm, home);
        std::string later;
        for (int start = 1; start <= 3; ++start) {
            if (start > 1 && mode.restartBetween) {
                fm.SetHangUpOn("");
                ASSERT_TRUE(fm.Restart());
            }
            // A late answer has come before the next start.
            EXPECT_TRUE(fm.WaitIdle(15000));
            const Start s = RunStart(fm.PortPath());
            if (start > 1) later += s.Said();
        }
        pin_attempts::File::s_failWrite = nullptr;
        EXPECT_EQ(CountPins(fm), mode.attempts);
        EXPECT_NE(later.find(mode.saidLater), std::string::npos) << later;
    }
}

// One start of the tool in a process of its own, against the port named in
// QUVA_TEST_PIN_START_PORT: run by the test below, which kills it.
TEST(SimPinGuard, OneStartInAProcessOfItsOwn) {
    const char* port = std::getenv("QUVA_TEST_PIN_START_PORT");
    if (port == nullptr) GTEST_SKIP() << "a child of AKillBetweenTheRecordAndTheAnswerLeavesTheRecord";
    RunStart(port);
}

// The tool killed between the record and the module's answer: the record
// stands, and the next two starts send nothing.
TEST(SimPinGuard, AKillBetweenTheRecordAndTheAnswerLeavesTheRecord) {
    TempHome home;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("wrong-pin-unanswered"));
    ASSERT_TRUE(fm.Start());
    const std::string port = fm.PtyPath();
    // The first start: this test program run again for the start alone
    // (its settings folder is this test's, by the environment).
    ScopedEnv childPort("QUVA_TEST_PIN_START_PORT", port);
    std::string self(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    ASSERT_GT(n, 0);
    self.resize(static_cast<std::size_t>(n));
    std::string filter = "--gtest_filter=SimPinGuard.OneStartInAProcessOfItsOwn";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    const bool sent = fm.WaitForCommand("AT+CPIN=\"1234\"", 60000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::vector<Record> left = ReadRecords(home);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].state, State::UnderWay);
    std::string later;
    for (int start = 2; start <= 3; ++start)
        later += RunStart(port).Said();
    EXPECT_EQ(CountPins(fm), 1);
    EXPECT_NE(later.find("has no answer on record"), std::string::npos) << later;
    EXPECT_NE(later.find("QUVA ended before it came"), std::string::npos) << later;
}

// Two instances: the second starts while the first waits for the SIM's
// answer. It reads the record again, under the lock, just before its own
// attempt, and sends nothing; neither does a third start after both.
TEST(SimPinGuard, ASecondInstanceDoesNotSendAPinUnderWay) {
    TempHome home;
    FakeModule first, second; // the same SIM (the same ICCID) seen through two modules
    ASSERT_TRUE(first.UseProfile("wrong-pin"));
    ASSERT_TRUE(second.UseProfile("wrong-pin"));
    first.SetSlowReply("AT+CPIN=\"1234\"", 3000);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    Start a;
    std::thread one([&] { a = RunStart(first.PtyPath()); });
    ASSERT_TRUE(first.WaitForCommand("AT+CPIN=\"1234\"", 30000));
    const Start b = RunStart(second.PtyPath());
    one.join();
    const Start c = RunStart(second.PtyPath());
    EXPECT_EQ(CountPins(first) + CountPins(second), 1);
    EXPECT_NE(b.Said().find("no answer on record"), std::string::npos) << b.Said();
    EXPECT_NE(a.Said().find("SIM PIN not accepted"), std::string::npos) << a.Said();
    EXPECT_NE(c.Said().find("refused the stored PIN before"), std::string::npos) << c.Said();
}

// A busy SIM (14), a missing one (10) or a failed one (13) is said as such:
// no refusal, and no second automatic attempt either until the user says so.
TEST(SimPinGuard, ABusyOrMissingSimIsSaidAsSuchAndNotCalledARefusal) {
    struct Case {
        const char* profile;
        State state;
        const char* box;
        const char* later;
    };
    const Case cases[] = {
        {"sim-busy", State::Busy, "is busy (the module answered \"+CME ERROR: 14\")", "was busy at the last attempt"},
        {"sim-not-inserted", State::NoSim, "reports no SIM, or a failed one (it answered \"+CME ERROR: 10\")",
         "found no SIM, or a failed one"},
        {"sim-failure", State::NoSim, "(it answered \"+CME ERROR: 13\")", "found no SIM, or a failed one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        TempHome home;
        FakeModule fm;
        ASSERT_TRUE(fm.UseProfile(c.profile));
        ASSERT_TRUE(fm.Start());
        const Start first = RunStart(fm.PtyPath());
        ASSERT_EQ(first.boxes.size(), 1u);
        EXPECT_NE(first.boxes[0].find(c.box), std::string::npos) << first.boxes[0];
        EXPECT_NE(first.boxes[0].find("This is not a refusal."), std::string::npos) << first.boxes[0];
        EXPECT_EQ(first.boxes[0].find(kPinRefusedBox), std::string::npos) << first.boxes[0];
        const auto records = ReadRecords(home);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].state, c.state);
        const Start second = RunStart(fm.PtyPath());
        EXPECT_EQ(CountPins(fm), 1);
        EXPECT_NE(second.out.pinOffer.find(c.later), std::string::npos) << second.out.pinOffer;
        EXPECT_NE(second.out.pinOffer.find("(not a refusal)"), std::string::npos) << second.out.pinOffer;
        const auto texts = sim_pin::StateTexts(sim_pin::FilesFor(home.Ini()), secret::LockedPin("1234"));
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].find("refused"), std::string::npos) << texts[0];
    }
}

// The record is tied to the SIM: another SIM (another ICCID) whose PIN this
// is gets it; a SIM whose ICCID cannot be read may be the refusing one and
// gets nothing, and the terminal says that its ICCID was not read.
TEST(SimPinGuard, TheRecordIsTiedToTheSim) {
    TempHome home;
    WriteRecords(home, {{"89440000000000000001", State::Refused, MarkIn(home, "1234"), "+CME ERROR: 16"}});
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("sim-pin")); // its PIN is 1234, its ICCID another
    ASSERT_TRUE(fm.Start());
    const Start swapped = RunStart(fm.PtyPath());
    EXPECT_EQ(CountPins(fm), 1);
    EXPECT_TRUE(swapped.boxes.empty()) << swapped.Said();
    EXPECT_TRUE(swapped.out.pinOffer.empty());
    const auto records = ReadRecords(home);
    ASSERT_EQ(records.size(), 1u); // the refusing SIM's record stays
    EXPECT_EQ(records[0].sim, "89440000000000000001");

    FakeModule unknown;
    ASSERT_TRUE(unknown.UseProfile("sim-pin"));
    unknown.SetReply("AT+CCID", "\r\nERROR\r\n");
    ASSERT_TRUE(unknown.Start());
    const Start u = RunStart(unknown.PtyPath());
    EXPECT_EQ(CountPins(unknown), 0);
    EXPECT_NE(u.printed.find("The SIM's ICCID could not be read"), std::string::npos) << u.printed;
    EXPECT_NE(u.out.pinOffer.find("refused the stored PIN before"), std::string::npos) << u.out.pinOffer;
}

// Only acceptance clears the record: OK to the PIN and then "+CPIN: READY".
TEST(SimPinGuard, OnlyTheModulesAcceptanceClearsTheRecord) {
    TempHome home;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("sim-pin"));
    ASSERT_TRUE(fm.Start());
    const Start taken = RunStart(fm.PtyPath());
    EXPECT_EQ(CountPins(fm), 1);
    EXPECT_TRUE(taken.Said().empty()) << taken.Said();
    EXPECT_TRUE(ReadRecords(home).empty());

    // OK, but the SIM still waits for its PIN: not taken.
    FakeModule odd;
    ASSERT_TRUE(odd.UseProfile("cellular"));
    odd.SetReply("AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    odd.SetPrefixReply("AT+CPIN=", "\r\nOK\r\n");
    ASSERT_TRUE(odd.Start());
    const Start s = RunStart(odd.PtyPath());
    ASSERT_EQ(s.boxes.size(), 1u);
    EXPECT_NE(s.boxes[0].find("OK, but AT+CPIN? then answered"), std::string::npos) << s.boxes[0];
    const auto records = ReadRecords(home);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].state, State::NotTaken);
}

// A record file edited by hand (or cut) cannot be read: nothing is sent,
// the box says why and offers to send the PIN once.
TEST(SimPinGuard, ARecordFileThatCannotBeReadHoldsThePinBack) {
    TempHome home;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("sim-pin"));
    ASSERT_TRUE(fm.Start());
    const std::string mark = MarkIn(home, "1234");
    const std::string head = std::string(pin_attempts::kHeader) + "\n";
    const std::string texts[] = {
        "refused=no\n",
        head + std::string(kIccid) + "\trefused \t" + mark + "\t+CME ERROR: 16\n",
        head + "CPIN_refused = " + mark + "\n",
        head + std::string(kIccid) + "\tunder-way\t" + mark,
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        TempHome::Write(RecordFile(home), text);
        const Start s = RunStart(fm.PtyPath());
        EXPECT_NE(s.out.pinOffer.find("the record of SIM PIN attempts cannot be read"), std::string::npos)
            << s.out.pinOffer;
        EXPECT_EQ(TempHome::Read(RecordFile(home)), text); // left as it was
    }
    EXPECT_EQ(CountPins(fm), 0);
}

// The user's Yes in that box: the PIN goes once, its record first; the
// module's acceptance clears every record that held it back.
TEST(SimPinGuard, TheUsersWordSendsThePinOnce) {
    TempHome home;
    WriteRecords(home, {{kIccid, State::Refused, MarkIn(home, "1234"), "+CME ERROR: 16"}});
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("sim-pin"));
    ASSERT_TRUE(fm.Start());
    const Start held = RunStart(fm.PtyPath());
    EXPECT_EQ(CountPins(fm), 0);
    ASSERT_FALSE(held.out.pinOffer.empty());

    CChannelConfig config;
    ConnectSettings s;
    s.m_strComPort = fm.PtyPath();
    FillChannelConfig(s, config);
    CChannel channel(&config);
    ASSERT_TRUE(channel.IsOpen());
    Receiving receiving;
    PortReader::Attach(channel);
    receiving.Start(channel);
    AtExchange ex(channel);
    const secret::LockedPin pin("1234");
    sim_pin::Attempt attempt;
    attempt.ex = &ex;
    attempt.pin = &pin;
    attempt.files = sim_pin::FilesFor(home.Ini());
    attempt.byUser = true;
    const sim_pin::Outcome out = sim_pin::Run(attempt);
    receiving.Stop();
    EXPECT_TRUE(out.sent);
    EXPECT_TRUE(out.accepted);
    EXPECT_EQ(CountPins(fm), 1);
    EXPECT_TRUE(ReadRecords(home).empty());
}

// The stored PIN cannot be read (the settings file was copied without its
// key file): the SIM is still asked, and the box says so.
TEST(SimPinGuard, AStoredPinThatCannotBeReadIsSaidWhenTheSimAsks) {
    TempHome home;
    FakeModule fm;
    ASSERT_TRUE(fm.UseProfile("sim-pin"));
    ASSERT_TRUE(fm.Start());
    Receiving receiving;
    std::vector<std::string> boxes;
    ConnectIo io;
    io.box = [&](const std::string& t) { boxes.push_back(t); };
    io.startReading = [&](CChannel& channel) { receiving.Start(channel); };
    io.stopReading = [&] { receiving.Stop(); };
    ConnectSettings s;
    s.m_strComPort = fm.PtyPath();
    s.m_bAutoEnterPIN = 1;
    s.m_strSimPinUnreadable = "its key file /x/Tidewell.key is missing";
    ModuleState st;
    ConnectOutcome out = RunConnectSequence(s, st, io);
    receiving.Stop();
    EXPECT_TRUE(out.channel);
    EXPECT_EQ(fm.Commands().back(), "AT+CPIN?");
    EXPECT_EQ(CountPins(fm), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], sim_pin::UnreadablePinText(s.m_strSimPinUnreadable));
}

TEST(SimPinGuard, AnswersAreSortedByTheirCode) {
    using sim_pin::Verdict;
    struct Case {
        const char* reply;
        Verdict verdict;
    };
    const Case cases[] = {
        {"AT+CPIN=\"****\"\r\r\nOK\r\n", Verdict::Accepted},
        {"\r\n+CME ERROR: 16\r\n", Verdict::Refused},
        {"\r\n+CME ERROR: incorrect password\r\n", Verdict::Refused},
        {"\r\n+CME ERROR: 14\r\n", Verdict::Busy},
        {"\r\n+CME ERROR: SIM busy\r\n", Verdict::Busy},
        {"\r\n+CME ERROR: 10\r\n", Verdict::NoSim},
        {"\r\n+CME ERROR: 13\r\n", Verdict::NoSim},
        {"\r\nERROR\r\n", Verdict::OtherError},
        {"4\r", Verdict::OtherError},
        {"\r\n+CME ERROR: 3\r\n", Verdict::OtherError},
        {"AT+CPIN=\"****\"\r", Verdict::NoAnswer},
        {"", Verdict::NoAnswer},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sim_pin::ClassifyAnswer(c.reply).verdict, c.verdict) << c.reply;
    EXPECT_EQ(sim_pin::ParseIccidLine("AT+CCID\r\r\n+CCID: 89014101234567890123\r\n\r\nOK\r\n"), kIccid);
    EXPECT_EQ(sim_pin::ParseIccidLine("\r\n\"89014101234567890123\"\r\nOK\r\n"), kIccid);
    EXPECT_EQ(sim_pin::ParseIccidLine("\r\nERROR\r\n"), "");
}

} // namespace
