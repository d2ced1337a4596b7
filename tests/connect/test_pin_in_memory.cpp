// The SIM PIN in memory: one copy, in a locked page of its own; every copy a
// connect makes on the way (the command, its echo, the channel's rings) is
// wiped after use; a process holding a PIN cannot be dumped. A PIN or
// password typed in the terminal leaves no copy once it has been used.
#include "app/KestrixHalyardDlg.h"
#include "app/MainDlgConnect.h"
#include "platform/MessageBox.h"
#include "platform/SecretPin.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/TerminalScript.h"
#include "tests/support/ConnectByButton.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <link.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_describe_address(void* addr);
#endif

namespace {

// With QUVA_DESCRIBE_COPIES set in an AddressSanitizer build, where each copy
// found was made and freed (the sanitizer prints the stacks).
void DescribeCopy(uintptr_t where) {
#if defined(__SANITIZE_ADDRESS__)
    if (std::getenv("QUVA_DESCRIBE_COPIES") != nullptr) __asan_describe_address(reinterpret_cast<void*>(where));
#else
    (void)where;
#endif
}

// The PIN the fake module's "sim-pin-long" profile asks for, made at run
// time (no copy of it lies in this program's data).
void MakePin(char (&pin)[9]) {
    std::snprintf(pin, sizeof pin, "%u", 36957413U * 2U);
}

// Two other secrets of six digits, made at run time from `seed` into a page
// of their own ("aaaaaa bbbbbb"; no other bytes of the test look like them).
void MakeSecrets(unsigned seed, secret::LockedPin& held) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06u %06u", (seed * 7919U + 104729U) % 900000U + 100000U,
                  (seed * 6029U + 130363U) % 900000U + 100000U);
    held = std::string_view(digits, 13);
    secret::Wipe(digits, sizeof digits);
}

// How a secret's bytes lie in memory: as they are, or each followed by a
// zero byte (the UTF-16, little-endian, that the toolkit's strings hold).
enum class Form { Bytes, Utf16 };

// Byte `k` of a secret is held XORed with this (never zero, so a masked
// byte is never the secret's own).
unsigned char MaskByte(std::size_t k) {
    return static_cast<unsigned char>(0x80U | ((k * 37U + 0x55U) & 0x7fU));
}

// Every writable place of this process's memory that holds `secret` in
// `form`, except the pages at `allowed`. The memory is read through
// /proc/self/mem into a buffer of its own (left out of the search, wiped
// after each piece); the allowed pages are wiped in that buffer before it is
// searched.
// The search never holds the secret whole: it looks for the first byte alone
// (memchr) and compares the rest, byte by byte, with a masked copy. A search
// with the C library's memcmp (std::string_view::find) loads the whole secret
// into a vector register, on a processor with AVX-512 one of ymm16-31 that
// hardly any later code overwrites; the next call that binds a library
// function lazily saves every register on the stack (the dynamic linker's
// XSAVEC), and the search then finds that copy of its own in the stack.
std::vector<std::string> PlacesHolding(std::string_view secret, Form form,
                                       std::initializer_list<const void*> allowed) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<uintptr_t> allowedPages;
    for (const void* a : allowed)
        allowedPages.push_back(reinterpret_cast<uintptr_t>(a) & ~(page - 1));
    const size_t count = secret.size();
    if (count == 0) return {};
    std::vector<unsigned char> masked(count);
    const volatile char* plain = secret.data(); // read byte by byte
    for (size_t k = 0; k < count; ++k)
        masked[k] = static_cast<unsigned char>(plain[k]) ^ MaskByte(k);
    const size_t step = form == Form::Utf16 ? 2 : 1;
    const size_t span = count * step; // the bytes a copy takes
    const auto holdsAt = [&](const unsigned char* at) {
        for (size_t k = 0; k < count; ++k)
            if ((at[k * step] ^ MaskByte(k)) != masked[k] || (step == 2 && at[k * step + 1] != 0)) return false;
        return true;
    };
    const int first = masked[0] ^ MaskByte(0);

    constexpr size_t kPiece = 1 << 20;
    auto* buf = static_cast<char*>(
        ::mmap(nullptr, kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    const uintptr_t bufStart = reinterpret_cast<uintptr_t>(buf);
    std::vector<std::string> found;
    const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms, offset, dev, inode, path;
        in >> range >> perms >> offset >> dev >> inode;
        std::getline(in, path);
        if (perms.size() < 2 || perms[0] != 'r' || perms[1] != 'w') continue;
        if (path.find("[vvar") != std::string::npos || path.find("[vsyscall]") != std::string::npos) continue;
        const size_t dash = range.find('-');
        const uintptr_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        // The sanitizer's shadow and reserved spaces are terabytes of nothing.
        if (end - start > (size_t{1} << 30) || start == bufStart) continue;
        for (uintptr_t at = start; at < end; at += kPiece - span) {
            const size_t want = std::min<uintptr_t>(kPiece, end - at);
            const ssize_t got = ::pread(mem, buf, want, static_cast<off_t>(at));
            if (got <= 0) break;
            const size_t size = static_cast<size_t>(got);
            for (const uintptr_t a : allowedPages)
                if (a < at + size && a + page > at) {
                    const uintptr_t from = std::max<uintptr_t>(a, at);
                    secret::Wipe(buf + (from - at), std::min<uintptr_t>(a + page, at + size) - from);
                }
            const auto* bytes = reinterpret_cast<const unsigned char*>(buf);
            for (size_t p = 0; p + span <= size; ++p) {
                const void* next = std::memchr(bytes + p, first, size - span + 1 - p);
                if (next == nullptr) break;
                p = static_cast<size_t>(static_cast<const unsigned char*>(next) - bytes);
                if (!holdsAt(bytes + p)) continue;
                const uintptr_t where = at + p;
                DescribeCopy(where);
                char text[160];
                std::snprintf(text, sizeof text, "%#lx in %s%s", static_cast<unsigned long>(where),
                              range.c_str(), path.c_str());
                // What stands around it tells whose copy it is (the secret
                // itself is not printed).
                const size_t from = p >= 48 ? p - 48 : 0;
                const size_t to = std::min(size, p + span + 16);
                std::string around = " near \"";
                for (size_t i = from; i < to; ++i) {
                    if (i == p) {
                        around += "<PIN>";
                        i += span - 1;
                        continue;
                    }
                    const unsigned char c = bytes[i];
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", c);
                    // Digits are shown as '#': another secret may stand here.
                    if (c >= '0' && c <= '9')
                        around += '#';
                    else
                        around += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
                }
                found.emplace_back(text + around + "\"");
            }
            secret::Wipe(buf, size);
            if (size < want || want < kPiece) break;
        }
    }
    ::close(mem);
    ::munmap(buf, kPiece);
    secret::Wipe(masked.data(), masked.size());
    return found;
}

// The main window set for the fake module's port, not yet connected.
void SetUpForPort(CKestrixHalyardDlg& dlg, const std::string& port, int autoEnterPin) {
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.m_strComPort = port;
    dlg.m_strComSpeed = "115200";
    dlg.m_bAutoEnterPIN = autoEnterPin;
}

// Types `text` into the input line, key by key.
void TypeKeys(QWidget* line, std::string_view text) {
    for (const char ch : text)
        QTest::keyClick(line, ch);
}

// The places of `secret` (held in a page of its own) in this process's
// memory: its 8-bit bytes, and the UTF-16 (little-endian) form the toolkit's
// strings hold, both outside the page that the test itself keeps it in.
std::vector<std::string> CopiesOf(std::string_view secret, const void* page) {
    std::vector<std::string> found = PlacesHolding(secret, Form::Bytes, {page});
    for (std::string& f : PlacesHolding(secret, Form::Utf16, {page}))
        found.push_back("UTF-16 " + f);
    return found;
}

// The fake module in a process of its own (it logs what it receives).
class FakeProcess {
public:
    explicit FakeProcess(const char* profile) {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(FAKE_MODULE_EXE, FAKE_MODULE_EXE, "--profile", profile, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            m_port.push_back(c);
        ::close(out[0]);
    }
    ~FakeProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    std::string m_port;
};

} // namespace

TEST(PinInMemory, OneLockedCopyWipedWhenItChangesOrGoes) {
    char pin[9];
    MakePin(pin);
    secret::LockedPin held;
    EXPECT_TRUE(held.empty());
    ASSERT_TRUE(held.Assign(std::string_view(pin, 8)));
    EXPECT_EQ(held, std::string_view(pin, 8));
    EXPECT_TRUE(held.Locked());
    const char* bytes = static_cast<const char*>(held.Page());
    // A shorter value leaves nothing of the longer one behind it.
    held = "1234";
    EXPECT_EQ(std::string(bytes, 8), std::string("1234\0\0\0\0", 8));
    held.Clear();
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(std::string(bytes, 8), std::string(8, '\0'));
    // A value it cannot hold whole is refused, never cut.
    EXPECT_FALSE(held.Assign(std::string(secret::LockedPin::kCapacity + 1, '1')));
    EXPECT_TRUE(held.empty());
    // A copy has a page of its own.
    held = std::string_view(pin, 8);
    const secret::LockedPin copy = held;
    EXPECT_NE(copy.Page(), held.Page());
    EXPECT_EQ(copy, held);
    secret::Wipe(pin, sizeof pin);

    // A text that holds a secret: its bytes are wiped in place when it is
    // cleared, and a part of itself can be taken or added.
    secret::Text text("AT+CPIN=\"4711\"");
    const char* at = text.data();
    text.Clear();
    EXPECT_EQ(std::string(at, 15), std::string(15, '\0'));
    text = "0123456789";
    text = text.View().substr(2, 3);
    EXPECT_EQ(text.View(), "234");
    text.Append(text.View());
    EXPECT_EQ(text.View(), "234234");
    secret::Text moved = std::move(text);
    EXPECT_EQ(moved.View(), "234234");
    EXPECT_TRUE(text.empty()); // NOLINT: moved from, and empty
    // Filled in place: a shorter size wipes what it cuts off.
    char* place = moved.Resize(8);
    std::memcpy(place, "4711ABCD", 8);
    EXPECT_EQ(moved.View(), "4711ABCD");
    moved.Resize(4);
    EXPECT_EQ(moved.View(), "4711");
    EXPECT_EQ(std::string(moved.data() + 4, 4), std::string(4, '\0'));

    std::string temporary(40, '7');
    temporary.resize(3); // what lies past the end must go too
    secret::Wipe(temporary);
    EXPECT_TRUE(temporary.empty());
    EXPECT_EQ(std::string(temporary.data(), 8), std::string(8, '\0'));
}

// The program frees memory with the C++ library's (or a sanitizer's)
// operator delete, never one of its own: a replacement would stand between
// the allocator and its checks (a block deleted twice goes unnoticed and is
// handed to two owners). Secrets are wiped by their owners instead.
TEST(PinInMemory, TheProgramKeepsTheLibrarysOperatorDelete) {
    for (const char* name : {"_ZdlPv", "_ZdlPvm"}) {
        SCOPED_TRACE(name);
        void* found = ::dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(found, nullptr);
        Dl_info info{};
        ASSERT_NE(::dladdr(found, &info), 0);
        Dl_info self{};
        ASSERT_NE(::dladdr(reinterpret_cast<void*>(&MakePin), &self), 0);
        EXPECT_NE(info.dli_fbase, self.dli_fbase) << "defined in " << info.dli_fname;
    }
}

// The program binds every library function it calls when it starts: a
// binding at a function's first call saves all vector registers on the
// stack, among them those the program cannot clear (the search in this file
// once met a PIN that memcmp had left in ymm18, saved there that way). All
// programs are linked alike; this one stands for them.
TEST(PinInMemory, TheProgramBindsItsLibraryCallsWhenItStarts) {
    bool now = false;
    for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_BIND_NOW) now = true;
        if (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_BIND_NOW) != 0) now = true;
        if (d->d_tag == DT_FLAGS_1 && (d->d_un.d_val & DF_1_NOW) != 0) now = true;
    }
    EXPECT_TRUE(now) << "linked without -z now: library functions are bound at their first call";
}

// A process that holds a PIN keeps it out of core files (and from other
// processes of the user): it is no longer dumpable.
TEST(PinInMemory, AProcessThatHoldsAPinCannotBeDumped) {
    const pid_t child = ::fork();
    if (child == 0) {
        // (This test program may hold a PIN of an earlier test already.)
        ::prctl(PR_SET_DUMPABLE, 1);
        if (::prctl(PR_GET_DUMPABLE) != 1) ::_exit(2);
        secret::LockedPin empty;
        empty = "";
        if (::prctl(PR_GET_DUMPABLE) != 1) ::_exit(3); // an empty PIN is none
        secret::LockedPin held("4711");
        ::_exit(::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The search finds a copy wherever it lies: in 8-bit bytes on the heap and
// on the stack, and in UTF-16 (a search that missed copies would let every
// other test here pass).
TEST(PinInMemory, TheSearchFindsCopiesOnTheHeapAndTheStackInEitherForm) {
    secret::LockedPin held;
    MakeSecrets(99, held);
    const std::string_view secret = held.View().substr(0, 6);
    std::vector<char> onHeap(secret.begin(), secret.end());
    char onStack[6];
    char wide[12];
    for (std::size_t i = 0; i < secret.size(); ++i) {
        onStack[i] = secret[i];
        wide[2 * i] = secret[i];
        wide[2 * i + 1] = '\0';
    }
    asm volatile("" : : "r"(onStack), "r"(wide) : "memory"); // the copies stay
    const std::vector<std::string> copies = CopiesOf(secret, held.Page());
    const auto any = [&copies](bool utf16, bool stack) {
        return std::any_of(copies.begin(), copies.end(), [&](const std::string& c) {
            return (c.rfind("UTF-16 ", 0) == 0) == utf16 && (c.find("[stack]") != std::string::npos) == stack;
        });
    };
    EXPECT_TRUE(any(false, false)) << "the copy on the heap";
    EXPECT_TRUE(any(false, true)) << "the copy on the stack";
    EXPECT_TRUE(any(true, true)) << "the UTF-16 copy on the stack";
    secret::Wipe(onHeap.data(), onHeap.size());
    secret::Wipe(onStack, sizeof onStack);
    secret::Wipe(wide, sizeof wide);
}

// A connect that enters the stored PIN: afterwards its digits are nowhere in
// the program's writable memory but in the main window's locked page (the
// command and its echo went through the exchange helper, the channel's
// rings and the terminal, masked where shown).
TEST(PinInMemory, AfterAConnectThePinIsOnlyInItsLockedPage) {
    TempHome home;
    msg::Recorder rec;
    FakeProcess fake("sim-pin-long");
    ASSERT_FALSE(fake.Port().empty());
    {
        CKestrixHalyardDlg dlg;
        ASSERT_NO_FATAL_FAILURE(SetUpForPort(dlg, fake.Port(), 1));
        char pin[9];
        MakePin(pin);
        dlg.m_strSimPin = std::string_view(pin, 8);
        secret::Wipe(pin, sizeof pin);
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        EXPECT_EQ(rec.Count(), 0u); // the SIM took it
        EXPECT_EQ(dlg.m_pTerminalDlg->m_editText->Bytes().find(dlg.m_strSimPin.View()), std::string::npos);

        const std::vector<std::string> copies = CopiesOf(dlg.m_strSimPin.View(), dlg.m_strSimPin.Page());
        EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at " << copies.front();
        dlg.OnDisconnect();
        dlg.Connection().Controller().WaitDisconnectDone();
    }
}

// Secrets typed in the terminal's input line: a PIN inside a directive (its
// rewritten line runs too), old and new passwords with blanks around their
// fields, a facility lock's password, a PIN with a new one, a plain PIN
// command. Once the module has answered, none is anywhere in the program's
// writable memory, neither as 8-bit bytes nor as the toolkit's UTF-16; the
// input line is empty and has nothing to undo back to.
TEST(PinInMemory, TypedSecretsAreWipedAfterUse) {
    TempHome home;
    msg::Recorder rec;
    FakeProcess fake("cellular");
    ASSERT_FALSE(fake.Port().empty());
    {
        CKestrixHalyardDlg dlg;
        ASSERT_NO_FATAL_FAILURE(SetUpForPort(dlg, fake.Port(), 0));
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        CCustomDlg* t = dlg.m_pTerminalDlg;
        // The parts of each line around the secrets.
        struct Case {
            const char* name;
            std::vector<const char*> parts; // text, secret a, text, secret b, text
        };
        const Case cases[] = {
            {"wait-for-OK directive", {"ZQ##WAIT_FOR_OK AT+CPIN=\"", "\"~3s~AT"}},
            // Armed in a URC watch slot; its time-out runs the follow-up.
            {"URC watch follow-up", {"ZQ##WAIT_FOR_URC \"NEVER\"~1s~\"\"~\"AT+CPIN=\"", "\"\""}},
            {"PIN change, blanks around the fields", {"AT+CPWD=\"P2\",  \"", "\" , \"", "\""}},
            {"facility lock password", {"AT+CLCK=\"SC\",1,\"", "\""}},
            {"PUK and new PIN", {"AT+CPIN=\"", "\",\"", "\""}},
            {"plain PIN", {"AT+CPIN=\"", "\""}},
        };
        // The module answers ERROR (its SIM asks for nothing): that answer
        // ends each line's exchange.
        auto errors = [t] {
            std::size_t n = 0;
            const std::string shown = t->m_editText->Bytes();
            for (std::size_t at = shown.find("ERROR"); at != std::string::npos; at = shown.find("ERROR", at + 1))
                ++n;
            return n;
        };
        unsigned seed = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            secret::LockedPin held;
            MakeSecrets(seed++, held);
            const std::string_view secrets[] = {held.View().substr(0, 6), held.View().substr(7, 6)};
            const std::size_t before = errors();
            for (std::size_t i = 0; i < c.parts.size(); ++i) {
                TypeKeys(t->m_editInput, c.parts[i]);
                if (i + 1 < c.parts.size()) TypeKeys(t->m_editInput, secrets[i]);
            }
            QTest::keyClick(t->m_editInput, Qt::Key_Return);
            ASSERT_TRUE(PumpTerminalUntil(t, [&] { return errors() > before; })) << t->m_editText->Bytes();
            // The line's work ends: a directive's rewritten line has run and
            // the module is free again.
            ASSERT_TRUE(PumpTerminalUntil(t, [t] {
                return t->QueuedLines() == 0 && t->ModuleExchange() != nullptr && t->ModuleExchange()->ChannelFree();
            })) << t->m_editText->Bytes();
            // The last copies go once the line's bytes have left the port.
            ASSERT_TRUE(PumpTerminalUntil(t, [t] { return t->m_pScript->SecretWipesPending() == 0; },
                                          std::chrono::milliseconds(20000)));
            EXPECT_TRUE(t->m_editInput->text().isEmpty());
            EXPECT_FALSE(t->m_editInput->isUndoAvailable());
            for (std::size_t i = 0; i + 1 < c.parts.size(); ++i) {
                const std::vector<std::string> copies = CopiesOf(secrets[i], held.Page());
                EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at " << copies.front();
            }
        }
        dlg.OnDisconnect();
        dlg.Connection().Controller().WaitDisconnectDone();
    }
}

// A PIN typed as hex pairs in the hex input ("Text <-> Hex"): the pairs are
// converted into the line as they are typed, and the line is sent; once the
// module has answered, the PIN's bytes are nowhere in the program's
// writable memory, neither as 8-bit bytes nor as UTF-16.
TEST(PinInMemory, APinTypedAsHexPairsLeavesNoCopy) {
    TempHome home;
    msg::Recorder rec;
    FakeProcess fake("cellular");
    ASSERT_FALSE(fake.Port().empty());
    {
        CKestrixHalyardDlg dlg;
        ASSERT_NO_FATAL_FAILURE(SetUpForPort(dlg, fake.Port(), 0));
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        CCustomDlg* t = dlg.m_pTerminalDlg;
        t->SetScriptCheckBox(ScriptCheckBox::TextVsHex, true);
        secret::LockedPin held;
        MakeSecrets(77, held);
        const std::string_view pin = held.View().substr(0, 6);
        // The pairs of AT+CPIN="<pin>", the way the hex input takes them.
        auto typePairs = [t](std::string_view bytes) {
            for (const char c : bytes) {
                static constexpr char kDigits[] = "0123456789abcdef";
                const auto b = static_cast<unsigned char>(c);
                QTest::keyClick(t->m_editHexInput, kDigits[b >> 4]);
                QTest::keyClick(t->m_editHexInput, kDigits[b & 15]);
            }
        };
        typePairs("AT+CPIN=\"");
        typePairs(pin);
        typePairs("\"");
        const auto errors = [t] { return t->m_editText->Bytes().find("ERROR") != std::string::npos; };
        QTest::mouseClick(t->m_btnSendExecute, Qt::LeftButton);
        ASSERT_TRUE(PumpTerminalUntil(t, errors)) << t->m_editText->Bytes();
        ASSERT_TRUE(PumpTerminalUntil(t, [t] {
            return t->QueuedLines() == 0 && t->ModuleExchange() != nullptr && t->ModuleExchange()->ChannelFree() &&
                   t->m_pScript->SecretWipesPending() == 0;
        }, std::chrono::milliseconds(20000))) << t->m_editText->Bytes();
        EXPECT_TRUE(t->m_editInput->text().isEmpty());
        const std::vector<std::string> copies = CopiesOf(pin, held.Page());
        EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at " << copies.front();
        dlg.OnDisconnect();
        dlg.Connection().Controller().WaitDisconnectDone();
    }
}

// The PIN the SIM asks for, typed in a wait-for-OK directive: the module
// takes it (the directive's rewritten line runs, then its follow-up: a
// command that asks the SIM's state, or one with more directives after it),
// and afterwards no copy of it is left, in 8-bit bytes or UTF-16, anywhere
// on the way (the planner, the directive's line and fields, the rewritten
// line, the exchange), and the terminal showed it masked.
TEST(PinInMemory, APinTypedInADirectiveIsTakenAndLeavesNoCopy) {
    struct Case {
        const char* name;
        const char* after; // what follows the PIN on the line
        const char* shown; // the follow-up's answer, once it has run
    };
    const Case cases[] = {
        {"follow-up asks the SIM's state", "\"~3s~AT+CPIN?", "+CPIN: READY"},
        {"follow-up with directives after it", "\"~3s~AT+CSQ~ZQ##COMMENT a~ZQ##COMMENT b", "+CSQ: 18,99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        msg::Recorder rec;
        FakeProcess fake("sim-pin-long");
        ASSERT_FALSE(fake.Port().empty());
        CKestrixHalyardDlg dlg;
        ASSERT_NO_FATAL_FAILURE(SetUpForPort(dlg, fake.Port(), 0));
        ASSERT_TRUE(ConnectByButton(dlg, rec));
        CCustomDlg* t = dlg.m_pTerminalDlg;
        secret::LockedPin pin;
        {
            char digits[9];
            MakePin(digits);
            pin = std::string_view(digits, 8);
            secret::Wipe(digits, sizeof digits);
        }
        TypeKeys(t->m_editInput, "ZQ##WAIT_FOR_OK AT+CPIN=\"");
        TypeKeys(t->m_editInput, pin.View());
        TypeKeys(t->m_editInput, c.after);
        QTest::keyClick(t->m_editInput, Qt::Key_Return);
        const std::string_view shown = c.shown;
        ASSERT_TRUE(PumpTerminalUntil(
            t, [t, shown] { return t->m_editText->Bytes().find(shown) != std::string::npos; }))
            << t->m_editText->Bytes();
        ASSERT_TRUE(PumpTerminalUntil(t, [t] {
            return t->QueuedLines() == 0 && t->ModuleExchange() != nullptr && t->ModuleExchange()->ChannelFree() &&
                   t->m_pScript->SecretWipesPending() == 0;
        })) << t->m_editText->Bytes();
        EXPECT_EQ(t->m_editText->Bytes().find(pin.View()), std::string::npos) << "shown unmasked";
        EXPECT_TRUE(t->m_editInput->text().isEmpty());
        EXPECT_FALSE(t->m_editInput->isUndoAvailable());
        const std::vector<std::string> copies = CopiesOf(pin.View(), pin.Page());
        EXPECT_TRUE(copies.empty()) << copies.size() << " copies, the first at " << copies.front();
        dlg.OnDisconnect();
        dlg.Connection().Controller().WaitDisconnectDone();
    }
}
