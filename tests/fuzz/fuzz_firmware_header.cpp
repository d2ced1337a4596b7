// libFuzzer target of the firmware header check. The input is the start of
// a firmware file; it is parsed as a file of its own length and as the
// start of a longer one. An accepted header must keep every rule the check
// relies on (its length covers the fields, texts stay within their bytes);
// the texts then go through the version comparison and the reply reader.
// A result of any kind is fine; a crash, a sanitizer report or a broken
// rule is not.
#include "tests/fuzz/FuzzSupport.h"
#include "tools/core/FirmwareFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void Parse(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize) {
    firmware::Header h;
    const firmware::HeaderResult r = firmware::ParseHeader(data, size, fileSize, h);
    if (r != firmware::HeaderResult::Ok) return;
    FUZZ_CHECK(h.headerLength >= firmware::kMinHeaderLength && h.headerLength <= firmware::kMaxHeaderLength);
    FUZZ_CHECK(h.headerLength <= size && fileSize >= firmware::kMinFileBytes);
    FUZZ_CHECK(h.targetVersion.size() <= firmware::kTargetVersionBytes);
    FUZZ_CHECK(h.targetVersion.find('\0') == std::string::npos);
    FUZZ_CHECK(h.secondText.size() <= firmware::kSecondTextBytes);
    FUZZ_CHECK(h.streamVersion <= firmware::kMaxStreamVersion);
    for (std::size_t i = h.headerLength; i < h.raw.size(); ++i)
        FUZZ_CHECK(h.raw[i] == 0);
    firmware::CompareVersions(h.targetVersion, h.secondText);
    firmware::CompareVersions(h.secondText, h.targetVersion);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Parse(data, size, size);
    Parse(data, size, std::uint64_t(size) + 1000);
    const std::string_view text = fuzz::Bytes(data, size);
    firmware::IdentityText(text, "+CGMR:");
    const std::size_t half = size / 2;
    // The comparison is symmetric: a file fits a module exactly when the
    // module's release would fit a file of the other's version.
    FUZZ_CHECK(firmware::CompareVersions(text.substr(0, half), text.substr(half)) ==
               firmware::CompareVersions(text.substr(half), text.substr(0, half)));
    return 0;
}
