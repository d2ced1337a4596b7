// libFuzzer target of the firmware header check. The input is the start of
// a firmware file; it is parsed as a file of its own length and as the
// start of a longer one. An accepted header must keep every rule the check
// relies on (its length covers the fields, texts stay within their bytes);
// the texts then go through the version comparison and the reply reader.
// A result of any kind is fine; a crash, a sanitizer report or a broken
// rule is not.
#include "FirmwareFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

void Parse(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize) {
    firmware::Header h;
    const firmware::HeaderResult r = firmware::ParseHeader(data, size, fileSize, h);
    if (r != firmware::HeaderResult::Ok) return;
    Check(h.headerLength >= firmware::kMinHeaderLength && h.headerLength <= firmware::kMaxHeaderLength);
    Check(h.headerLength <= size && fileSize >= firmware::kMinFileBytes);
    Check(h.targetVersion.size() <= firmware::kTargetVersionBytes);
    Check(h.targetVersion.find('\0') == std::string::npos);
    Check(h.secondText.size() <= firmware::kSecondTextBytes);
    Check(h.streamVersion <= firmware::kMaxStreamVersion);
    for (std::size_t i = h.headerLength; i < h.raw.size(); ++i) Check(h.raw[i] == 0);
    firmware::CompareVersions(h.targetVersion, h.secondText);
    firmware::CompareVersions(h.secondText, h.targetVersion);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Parse(data, size, size);
    Parse(data, size, std::uint64_t(size) + 1000);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    firmware::IdentityText(text, "+CGMR:");
    const std::size_t half = size / 2;
    firmware::CompareVersions(text.substr(0, half), text.substr(half));
    return 0;
}
