// The built program as a process of its own, against the fake module's
// pseudo-terminal: what reaches the toolkit from its command line, and how it
// ends when a signal asks it to.
#include "tests/app/BuiltToolExec.h"
#include "tests/fakemodule/FakeModule.h"
#include "tests/support/TempDir.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The built program, started with `args` in this process's environment (the
// test's own settings and data folders) plus `extraEnv`, its standard error
// collected through a pipe. No display: the toolkit's offscreen platform.
class Tool {
public:
    // A variable of `extraEnv` replaces this process's of the same name. A
    // `coreLimit` other than RLIM_INFINITY is the child's core-file limit,
    // and a `workDir` its working folder (where a core file would go).
    Tool(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
         rlim_t fileSizeLimit = RLIM_INFINITY, rlim_t coreLimit = RLIM_INFINITY,
         const std::string& workDir = {}) {
        std::vector<std::string> env;
        for (const std::string& v : EnvironmentWithoutDisplay()) {
            const std::string name = v.substr(0, v.find('=') + 1);
            bool replaced = false;
            for (const std::string& x : extraEnv)
                replaced = replaced || x.rfind(name, 0) == 0;
            if (!replaced) env.push_back(v);
        }
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        BuiltToolExec exec(args, std::move(env));
        int err[2] = {-1, -1};
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(err[1], 2);
            const int null = ::open("/dev/null", O_RDONLY);
            if (null >= 0) ::dup2(null, 0);
            if (fileSizeLimit != RLIM_INFINITY) {
                struct rlimit lim {};
                lim.rlim_cur = lim.rlim_max = fileSizeLimit;
                ::setrlimit(RLIMIT_FSIZE, &lim);
            }
            if (coreLimit != RLIM_INFINITY) {
                struct rlimit lim {};
                lim.rlim_cur = lim.rlim_max = coreLimit;
                ::setrlimit(RLIMIT_CORE, &lim);
            }
            if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(126);
            exec.Exec();
        }
        ::close(err[1]);
        m_reader = std::thread([this, fd = err[0]] {
            char buf[4096];
            ssize_t n;
            while ((n = ::read(fd, buf, sizeof buf)) > 0) {
                std::lock_guard<std::mutex> g(m_errMutex);
                m_err.append(buf, static_cast<size_t>(n));
            }
            ::close(fd);
        });
    }
    ~Tool() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_reader.joinable()) m_reader.join();
    }

    // The program has set up its handling of the ending signals (it then runs
    // its main dialog): read from the system's record of the process.
    bool WaitUntilSignalsTaken() {
        for (int i = 0; i < 2400; ++i) {
            if (Ended()) return false;
            if (Caught(SIGTERM) && Caught(SIGINT) && Caught(SIGHUP)) return true;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    bool Caught(int sig) const { return (Mask("SigCgt:") >> (sig - 1)) & 1U; }
    bool Ignored(int sig) const { return (Mask("SigIgn:") >> (sig - 1)) & 1U; }

    // Waits until the program has written `text` on its standard error.
    bool WaitForErr(const std::string& text) {
        for (int i = 0; i < 2400; ++i) {
            if (Err().find(text) != std::string::npos) return true;
            if (Ended()) return Err().find(text) != std::string::npos;
            std::this_thread::sleep_for(25ms);
        }
        return false;
    }
    void Signal(int sig) const { ::kill(m_pid, sig); }
    // Waits for the end (generously; a stuck program fails the test), and
    // for the last of its standard error.
    bool WaitEnd() {
        for (int i = 0; i < 2400 && !Ended(); ++i)
            std::this_thread::sleep_for(25ms);
        if (m_ended && m_reader.joinable()) m_reader.join();
        return m_ended;
    }
    bool ExitedWith(int code) const {
        return m_ended && WIFEXITED(m_status) && WEXITSTATUS(m_status) == code;
    }
    int KilledBy() const { return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }
    bool CoreDumped() const { return m_ended && WIFSIGNALED(m_status) && WCOREDUMP(m_status); }
    std::string Err() const {
        std::lock_guard<std::mutex> g(m_errMutex);
        return m_err;
    }
    std::string Describe() const {
        std::ostringstream o;
        if (!m_ended)
            o << "still running";
        else if (WIFEXITED(m_status))
            o << "exit status " << WEXITSTATUS(m_status);
        else if (WIFSIGNALED(m_status))
            o << "killed by " << ::strsignal(WTERMSIG(m_status));
        o << "; stderr:\n" << Err();
        return o.str();
    }

private:
    bool Ended() {
        if (m_ended) return true;
        if (::waitpid(m_pid, &m_status, WNOHANG) == m_pid) m_ended = true;
        return m_ended;
    }
    unsigned long long Mask(const char* field) const {
        std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::strlen(field)), nullptr, 16);
        return 0;
    }

    pid_t m_pid = -1;
    std::thread m_reader;
    mutable std::mutex m_errMutex;
    std::string m_err;
    bool m_ended = false;
    int m_status = 0;
};

// A TCP port nobody listens on now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

bool Listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

// Words after "--" are the program's alone: the hand-over puts every word of
// a restart or a "ZQ##RUN_ZOVRA" line there, so even a word the directive's
// check let through could not make the new instance listen for remote
// control or load a library from a folder of anyone's choosing. The toolkit
// takes the options it reads out of the command line; the program sees the
// words it never read, and refuses them as unknown options. Each probe is
// shown to work first, with the same words where the toolkit does read them
// (before "--").
TEST(BuiltTool, WordsAfterTheEndOfTheToolkitsOptionsNeverReachIt) {
    const int port = FreePort();
    const std::string vnc = "vnc:port=" + std::to_string(port);
    {
        TempHome home;
        Tool read({"-platform", vnc});
        ASSERT_TRUE(read.WaitUntilSignalsTaken()) << read.Describe();
        bool listening = false;
        for (int i = 0; i < 800 && !(listening = Listening(port)); ++i)
            std::this_thread::sleep_for(25ms);
        EXPECT_TRUE(listening) << "the probe: the toolkit listens when it reads the option";
        read.Signal(SIGTERM);
        ASSERT_TRUE(read.WaitEnd());
        EXPECT_EQ(read.Err().find("Unknown option"), std::string::npos) << read.Describe();
    }
    {
        TempHome home;
        Tool guarded({"--", "-platform", vnc});
        EXPECT_TRUE(guarded.WaitForErr("Unknown option: -platform\n")) << guarded.Describe();
        EXPECT_EQ(guarded.Err().find("QVncServer"), std::string::npos) << guarded.Describe();
        EXPECT_FALSE(Listening(port));
    }

    // A folder the toolkit would look for platform plugins in.
    TempDir plugins;
    TempDir::WriteFile(plugins.path + "platforms/libqplanted.so", "not a library");
    const std::vector<std::string> debugPlugins{"QT_DEBUG_PLUGINS=1"};
    const std::string folder = plugins.path.substr(0, plugins.path.size() - 1);
    {
        TempHome home;
        Tool read({"-platformpluginpath", folder}, debugPlugins);
        ASSERT_TRUE(read.WaitUntilSignalsTaken()) << read.Describe();
        read.Signal(SIGTERM);
        ASSERT_TRUE(read.WaitEnd());
        EXPECT_NE(read.Err().find(folder), std::string::npos) << "the probe: " << read.Describe();
    }
    {
        TempHome home;
        Tool guarded({"--", "-platformpluginpath", folder}, debugPlugins);
        EXPECT_TRUE(guarded.WaitForErr("Unknown option: -platformpluginpath\n")) << guarded.Describe();
        // (The toolkit loads its platform before the program reads its words.)
        EXPECT_EQ(guarded.Err().find(folder), std::string::npos) << guarded.Describe();
    }
}

// A logout, a shutdown, `kill` or Ctrl-C end the connected program as its
// close box does: it exits normally, with its settings written (the port
// and speed of its command line are kept for the next start).
TEST(BuiltTool, EachEndingSignalEndsItAsTheCloseBoxDoes) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(sig));
        TempHome home;
        FakeModule fm;
        ASSERT_TRUE(fm.UseProfile("cellular"));
        ASSERT_TRUE(fm.Start());
        Tool tool({fm.PtyPath(), "9600", "CONNECT"});
        ASSERT_TRUE(tool.WaitUntilSignalsTaken()) << tool.Describe();
        // Connected: the identification's last command was answered.
        ASSERT_TRUE(fm.WaitForCommand("AT#SWPKGV", 60000)) << tool.Describe();
        ASSERT_TRUE(fm.WaitIdle(20000));
        tool.Signal(sig);
        ASSERT_TRUE(tool.WaitEnd()) << tool.Describe();
        EXPECT_TRUE(tool.ExitedWith(0)) << tool.Describe();
        EXPECT_NE(tool.Err().find("ending as the close box does"), std::string::npos) << tool.Describe();
        const std::string ini = TempHome::Read(home.Ini());
        EXPECT_NE(ini.find("ComPort=" + fm.PtyPath() + "\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("ComSpeed=9600\n"), std::string::npos) << ini;
    }
}

// A file that may not grow (a quota, a file-size limit) refuses the write:
// the program reports it and goes on instead of being killed in the middle
// of it by SIGXFSZ.
TEST(BuiltTool, AFileSizeLimitRefusesTheWriteInsteadOfKillingTheProgram) {
    TempHome home;
    // The settings file cannot be written at all. (The port and speed of the
    // command line are a change to save at the end.)
    Tool tool({"/dev/null", "9600"}, {}, 16);
    ASSERT_TRUE(tool.WaitUntilSignalsTaken()) << tool.Describe();
    EXPECT_TRUE(tool.Ignored(SIGXFSZ));
    tool.Signal(SIGTERM);
    ASSERT_TRUE(tool.WaitEnd()) << tool.Describe();
    EXPECT_EQ(tool.KilledBy(), 0) << tool.Describe();
    EXPECT_TRUE(tool.ExitedWith(0)) << tool.Describe();
    // The end still tries to save what the run changed (the port and speed
    // of its command line), and says that it could not.
    EXPECT_NE(
        tool.Err().find("cannot be saved: File too large.\n\nNot saved: serial port and speed (baud rate)."),
        std::string::npos)
        << tool.Describe();
}

// The program keeps itself from being dumped from its start, before anything
// is typed: a signal whose default is a core file leaves none (a memory image
// would hold every PIN and password typed in the terminal, in the copies the
// toolkit keeps of the input line).
TEST(BuiltTool, ItLeavesNoCoreFileWhateverEndsIt) {
    TempHome home;
    TempDir work;
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The address sanitizer turns core files off by itself unless told not to.
    const std::vector<std::string> env{std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                       ":disable_coredump=0"};
    Tool tool({}, env, RLIM_INFINITY, 1 << 20, work.path);
    ASSERT_TRUE(tool.WaitUntilSignalsTaken()) << tool.Describe();
    tool.Signal(SIGQUIT);
    ASSERT_TRUE(tool.WaitEnd()) << tool.Describe();
    EXPECT_EQ(tool.KilledBy(), SIGQUIT) << tool.Describe();
    EXPECT_FALSE(tool.CoreDumped()) << tool.Describe();
    EXPECT_FALSE(std::filesystem::exists(work.path + "core"));
}
