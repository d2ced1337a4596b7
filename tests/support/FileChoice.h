// The module file tools (Transfer Data, Application Download, Reflash) ask
// the test, not a file dialog, which file to open: they get `nextFile`,
// usually one the test wrote into `dir`. And the bytes the transfer tests
// send.
#pragma once

#include "tests/support/TempDir.h"
#include "tools/ModuleFiles.h"

#include <cstddef>
#include <string>

// `n` bytes that take every value and repeat no short stretch, so a byte
// lost, doubled or moved on the way shows.
inline std::string TransferPattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + i / 253) & 0xFF);
    return s;
}

struct FileChoice {
    // Has `tools` (kept as `files`) ask for `nextFile` from now on; false
    // when there are none.
    bool AnswerFileQuestions(CModuleFiles* tools) {
        files = tools;
        if (files == nullptr) return false;
        files->m_fnAskOpenFile = [this](const std::string&, const std::string&, const std::string&) {
            return nextFile;
        };
        return true;
    }
    static std::string Pattern(std::size_t n) { return TransferPattern(n); }

    TempDir dir;
    CModuleFiles* files = nullptr;
    std::string nextFile;
};
