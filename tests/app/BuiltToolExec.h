// Starting the built program (QUVA_EXE) from a test as a process of its own:
// an environment without any display, and its command line and environment
// made ready for execve before the fork, so that the child does nothing
// between the fork and the exec but set up its descriptors.
#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

// This process's environment without the variables that name a display or
// the toolkit's platform.
inline std::vector<std::string> EnvironmentWithoutDisplay() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            v.rfind("QT_QPA_PLATFORM=", 0) == 0)
            continue;
        env.push_back(v);
    }
    return env;
}

// The built program with `args` (after its own name) in `env`.
class BuiltToolExec {
public:
    BuiltToolExec(std::vector<std::string> args, std::vector<std::string> env)
        : m_args(std::move(args)), m_env(std::move(env)) {
        m_argv.push_back(const_cast<char*>(QUVA_EXE));
        for (auto& a : m_args)
            m_argv.push_back(a.data());
        m_argv.push_back(nullptr);
        for (auto& v : m_env)
            m_envp.push_back(v.data());
        m_envp.push_back(nullptr);
    }
    BuiltToolExec(const BuiltToolExec&) = delete;
    BuiltToolExec& operator=(const BuiltToolExec&) = delete;

    // In the child: becomes the built program, or ends with 127.
    [[noreturn]] void Exec() {
        ::execve(QUVA_EXE, m_argv.data(), m_envp.data());
        ::_exit(127);
    }

private:
    std::vector<std::string> m_args, m_env;
    std::vector<char*> m_argv, m_envp;
};
