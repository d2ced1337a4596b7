// The firmware file check: the header at the start of a firmware file, and
// whether the release the file carries fits the module's.
//
// Header layout (numbers little-endian):
//   offset  0, 2 bytes   header length, this field included
//   offset  2, 32 bytes  target version: dotted text, ended by a zero byte
//                        within its 32 bytes (or filling them)
//   offset 34, 34 bytes  a second text, not used
//   offset 68, 2 bytes   stream (file format) version, at most 5
//   offset 70, 8 bytes   not used
//   offset 78, 2 bytes   link mode: 8 = the module joins the flashing tool
//                        by itself, else it is shut down first
//   offset 80 ...        more header bytes up to the header length, the image
//
// A header must cover every field the check and the reflash read: a header
// length below 80 (whose fields would read as zeros from the fill, and so
// shut the module down on a malformed file) is refused like a length above
// 196. Texts are read within their own bytes only.
//
// Qt-free.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace firmware {

inline constexpr std::size_t kMinFileBytes = 80;
inline constexpr std::size_t kMinHeaderLength = 80; // the fields the check reads end here
inline constexpr std::size_t kMaxHeaderLength = 196;
inline constexpr std::size_t kTargetVersionOffset = 2, kTargetVersionBytes = 32;
inline constexpr std::size_t kSecondTextOffset = 34, kSecondTextBytes = 34;
inline constexpr std::size_t kStreamVersionOffset = 68;
inline constexpr std::size_t kLinkModeOffset = 78;
inline constexpr unsigned kMaxStreamVersion = 5;
inline constexpr unsigned kLinkModeBySelf = 8;

struct Header {
    unsigned headerLength = 0;
    std::string targetVersion; // up to its zero byte, at most 32 bytes
    std::string secondText;    // up to its zero byte, at most 34 bytes
    unsigned streamVersion = 0;
    unsigned linkMode = 0;
    // Zero-filled, then the first headerLength bytes of the file.
    std::array<std::uint8_t, kMaxHeaderLength> raw{};
};

enum class HeaderResult {
    Ok,
    BadStream, // file shorter than 80 bytes, header length out of 80..196, stream version above 5
    OpenError, // the file cannot be opened or read, or is no regular file
};

// Reads the header from the first `have` bytes of a file of `fileSize`
// bytes (`have` may be less than the file: only the header is needed).
// `why` gets what a BadStream file is (its length, its header length or its
// stream version, each with what a firmware file has).
HeaderResult ParseHeader(const std::uint8_t* data, std::size_t have, std::uint64_t fileSize, Header& out,
                         std::string* why = nullptr);

// Opens `path` (a regular file only; a FIFO or a device is refused without
// waiting on it) and reads its header. `why` gets the system's reason for
// an OpenError, and what the file is for a BadStream.
HeaderResult ReadHeader(const std::string& path, Header& out, std::string* why = nullptr);

// The box text of a BadStream `path`: the file's name, what ReadHeader
// found, and what to choose instead.
std::string BadStreamText(const std::string& path, const std::string& why);
// The box text of an OpenError of `path`: the file's name and the reason
// ReadHeader gave.
std::string OpenErrorText(const std::string& path, const std::string& why);

// The identity text in a reply to "AT+CGMM" or "AT+CGMR" (echo removed):
// its first line that is not empty, without the prefix ("+CGMM:") and the
// blank after it, and without the double quotes around it.
std::string IdentityText(std::string_view reply, std::string_view prefix);

// The comparison of the module's release with the file's target version.
enum class VersionResult {
    Fits,
    DoesNotFit,
    NoVersion,    // no "." in one of them
    NoPartial,    // no second "." in one of them
    NoLastNumber, // the parts after the second dot cannot be taken
};
// Fits when the texts before the first dot are equal and the three
// characters that begin at the second dot (fewer at the end) are equal:
// 10.20.345 fits 10.27.341, not 10.20.355.
VersionResult CompareVersions(std::string_view release, std::string_view target);
// The box text of an error result ("" for Fits and DoesNotFit).
const char* VersionText(VersionResult r);

// Question and terminal line of the check.
inline constexpr const char* kUpgradeQuestion = "Do you want to upgrade the module?";
// "The target FW version is not compatible with the HW used <model>".
std::string NotCompatibleText(const std::string& model);

} // namespace firmware
