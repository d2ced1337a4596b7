// Helpers shared by the fuzz targets (tests/fuzz/fuzz_*.cpp).
//
// FUZZ_CHECK states a property the code under test must keep. A failed check
// prints the condition and aborts: libFuzzer reports that as a crash and
// saves the input, and the corpus replay of the ordinary test build fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond);                 \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

#define FUZZ_FAIL(what)                                                                                      \
    do {                                                                                                     \
        std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, what);                      \
        std::abort();                                                                                        \
    } while (0)

namespace fuzz {

// A folder of the run's own, for targets that work on files: made at the
// first call (under $TMPDIR, else /tmp), removed with all it holds at exit.
// Its path ends in '/'. One per target: the first call's name stands.
inline const std::string& RunFolder(const char* name) {
    static const std::string* folder = [name] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quva-fuzz-" + name + "-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        return new std::string(pattern + "/");
    }();
    static const bool cleanup = [] {
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*folder, ec);
        });
        return true;
    }();
    (void)cleanup;
    return *folder;
}

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Inputs made of several parts (blocks read from the port, lines run one
// after the other) separate them with this byte: a control code no module
// or command file uses, so seeds stay readable.
inline constexpr char kPartSeparator = '\x01';

// The parts of `s` between separators (an empty input gives one empty part).
inline std::vector<std::string_view> Split(std::string_view s, char separator = kPartSeparator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t end = s.find(separator, start);
        if (end == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, end - start));
        start = end + 1;
    }
}

// The first byte as option bits, and the rest. An empty input gives 0 and "".
inline unsigned TakeFlags(std::string_view& s) {
    if (s.empty()) return 0;
    unsigned flags = static_cast<unsigned char>(s[0]);
    s.remove_prefix(1);
    return flags;
}

} // namespace fuzz
