// The record file of SIM PIN attempts: its form, what it refuses to read,
// the files it cannot keep, and its lock.
#include "platform/PinAttempts.h"
#include "platform/SecretPin.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

using pin_attempts::File;
using pin_attempts::Record;
using pin_attempts::State;

std::string MarkOf(const TempDir& dir, const char* pin) {
    std::string mark;
    EXPECT_TRUE(secret::MarkPin(pin, dir.File("Tidewell.key"), mark));
    return mark;
}

TEST(PinAttempts, RecordsGoToDiskAndComeBackAsWritten) {
    TempDir dir;
    const std::string path = pin_attempts::FileFor(dir.File("Tidewell.ini"));
    EXPECT_EQ(path, dir.File("Tidewell.pin"));
    const std::vector<Record> written = {
        {"89014101234567890123", State::Refused, MarkOf(dir, "1234"), "+CME ERROR: 16"},
        {pin_attempts::kUnknownSim, State::UnderWay, MarkOf(dir, "4321"), "cut\r\nreply \\ here"},
    };
    {
        File f(path);
        ASSERT_TRUE(f.Lock()) << f.Why();
        ASSERT_TRUE(f.Write(written)) << f.Why();
    }
    const std::string text = TempDir::Read(path);
    EXPECT_EQ(text.find("1234\t"), std::string::npos) << text; // the PIN itself is nowhere
    EXPECT_NE(text.find("cut\\x0D\\x0Areply \\x5C here"), std::string::npos) << text;
    File f(path);
    std::vector<Record> read;
    ASSERT_TRUE(f.Read(read)) << f.Why();
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].sim, written[0].sim);
    EXPECT_EQ(read[0].state, State::Refused);
    EXPECT_EQ(read[0].mark, written[0].mark);
    EXPECT_EQ(read[0].answer, "+CME ERROR: 16");
    EXPECT_EQ(read[1].state, State::UnderWay);
    // Fewer records: the file is cut to them.
    ASSERT_TRUE(f.Write({}));
    EXPECT_EQ(TempDir::Read(path), std::string(pin_attempts::kHeader) + "\n");
}

// A text that is not of the file form to the byte cannot be read: the
// caller then holds every attempt back.
TEST(PinAttempts, ATextThisToolDidNotWriteCannotBeRead) {
    TempDir dir;
    const std::string mark = MarkOf(dir, "1234");
    const std::string head = std::string(pin_attempts::kHeader) + "\n";
    const std::string good = "89014101234567890123\trefused\t" + mark + "\t+CME ERROR: 16\n";
    std::vector<Record> out;
    std::string why;
    ASSERT_TRUE(pin_attempts::Parse(head + good, out, why)) << why;
    ASSERT_TRUE(pin_attempts::Parse("", out, why)); // made a moment ago, nothing in it yet
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"garbage", "refused=yes\n"},
        {"no header", good},
        {"header with a blank after it", std::string(pin_attempts::kHeader) + " \n" + good},
        {"blanks around the fields", head + "89014101234567890123 \t refused\t" + mark + "\t+CME ERROR: 16\n"},
        {"as a setting, blanks around '='", head + "CPIN_refused = " + mark + "\n"},
        {"the last line cut", head + good.substr(0, good.size() - 5)},
        {"a state of its own", head + "89014101234567890123\tforgotten\t" + mark + "\tOK\n"},
        {"a mark edited", head + "89014101234567890123\trefused\tmac1:AAAA\t+CME ERROR: 16\n"},
        {"a SIM that is no ICCID", head + "SIM1\trefused\t" + mark + "\t+CME ERROR: 16\n"},
        {"a field too many", head + "89014101234567890123\trefused\t" + mark + "\tx\ty\n"},
        {"a control byte", head + "89014101234567890123\trefused\t" + mark + "\t\x01\n"},
    };
    for (const Case& c : cases) {
        why.clear();
        EXPECT_FALSE(pin_attempts::Parse(c.text, out, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

// A file that cannot keep a record is refused before anything is sent:
// read-only (also for the superuser), in a read-only folder, or full.
TEST(PinAttempts, AFileThatCannotKeepARecordIsRefused) {
    TempDir dir;
    const std::string path = dir.File("Tidewell.pin");
    {
        File f(path);
        ASSERT_TRUE(f.Lock());
        ASSERT_TRUE(f.Write({}));
    }
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    {
        File f(path);
        EXPECT_FALSE(f.Lock());
        EXPECT_NE(f.Why().find("is read-only"), std::string::npos) << f.Why();
    }
    TempDir other;
    const std::string folder = other.path + "ro";
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    {
        File f(folder + "/Tidewell.pin");
        EXPECT_FALSE(f.Lock());
        EXPECT_NE(f.Why().find("folder"), std::string::npos) << f.Why();
    }
    ::chmod(folder.c_str(), 0755);
    File::s_failWrite = [] { return ENOSPC; };
    {
        File f(other.File("Tidewell.pin"));
        ASSERT_TRUE(f.Lock());
        EXPECT_FALSE(f.Write({}));
        EXPECT_NE(f.Why().find("No space left on device"), std::string::npos) << f.Why();
    }
    File::s_failWrite = nullptr;
}

// While one instance holds the file, another waits for it, and then reads
// what the first wrote.
TEST(PinAttempts, ASecondInstanceWaitsAndReadsWhatTheFirstWrote) {
    TempDir dir;
    const std::string path = dir.File("Tidewell.pin");
    const std::string mark = MarkOf(dir, "1234");
    std::atomic<bool> secondRead{false};
    std::vector<Record> seen;
    auto first = std::make_unique<File>(path);
    ASSERT_TRUE(first->Lock());
    {
        File busy(path);
        EXPECT_FALSE(busy.Lock(false)); // the Settings dialog's look does not wait
        EXPECT_NE(busy.Why().find("in use by another instance"), std::string::npos) << busy.Why();
    }
    std::thread second([&] {
        File f(path);
        if (f.Lock() && f.Read(seen)) secondRead = true;
    });
    // The second cannot get in while the first holds the lock; it is let in
    // once the record is written and the lock goes.
    ASSERT_TRUE(first->Write({{"89014101234567890123", State::UnderWay, mark, "sent"}}));
    EXPECT_FALSE(secondRead.load());
    first.reset();
    second.join();
    ASSERT_TRUE(secondRead.load());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].state, State::UnderWay);
}

TEST(PinAttempts, AnUnknownSimMayBeAnySim) {
    EXPECT_TRUE(pin_attempts::SameSim("8901", "8901"));
    EXPECT_FALSE(pin_attempts::SameSim("8901", "8902"));
    EXPECT_TRUE(pin_attempts::SameSim(pin_attempts::kUnknownSim, "8902"));
    EXPECT_TRUE(pin_attempts::SameSim("8901", pin_attempts::kUnknownSim));
}

} // namespace
