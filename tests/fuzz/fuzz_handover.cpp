// The restart hand-over files that a restarting instance (or anything else)
// left in the data folder, read at start.
//
// Input: the first byte chooses the file (bit 0: the Text or the Hex content
// file; bit 1: also leave the restart marker), the rest is the file's bytes.
// Properties: a content file is read whole up to its first LF (which is not
// part of the line; without one, all of it), taken away, and found gone by
// the next take; a marker is taken exactly once.
#include "terminal/core/Handover.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes = fuzz::Bytes(data, size);
    const unsigned flags = fuzz::TakeFlags(bytes);
    const std::string& folder = fuzz::RunFolder("handover");
    const char* name = (flags & 1) != 0 ? handover::kHexEditContent : handover::kMainEditContent;
    {
        std::ofstream f(folder + name, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        FUZZ_CHECK(f.good());
    }
    if ((flags & 2) != 0) std::ofstream(folder + handover::kRestart).put('x');

    bool present = false;
    std::string line, error;
    FUZZ_CHECK(handover::TakeContent(folder, name, present, line, error));
    FUZZ_CHECK(present);
    FUZZ_CHECK(line == bytes.substr(0, bytes.find('\n')));
    FUZZ_CHECK(!Exists(folder + name));

    line = "left";
    FUZZ_CHECK(handover::TakeContent(folder, name, present, line, error));
    FUZZ_CHECK(!present && line.empty());

    FUZZ_CHECK(handover::TakeMarker(folder, handover::kRestart) == ((flags & 2) != 0));
    FUZZ_CHECK(!handover::TakeMarker(folder, handover::kRestart));
    return 0;
}
