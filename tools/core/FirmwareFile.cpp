/*
 * Checks the header at the start of a firmware file and compares the version it names with a
 * module's release. ReadHeader does the file access and passes at most 196 bytes to ParseHeader,
 * which judges bytes alone and needs no file. A file of the wrong kind (BadStream) is kept apart
 * from one that could not be read (OpenError), and each has its own box text. IdentityText cuts
 * the bare value out of a module's reply, and CompareVersions works on two dotted texts.
 */
#include "tools/core/FirmwareFile.h"

#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace firmware {

namespace {

// Put together byte by byte, so neither the host's byte order nor alignment matters: 0x50 0x00
// gives 80.
unsigned Le16(const std::uint8_t* p) {
    return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

// The text in `size` bytes at `p`, up to its zero byte or their end.
std::string BoundedText(const std::uint8_t* p, std::size_t size) {
    // The search stops at the field's size, so a text without a zero byte does not run into the
    // next field.
    const void* zero = std::memchr(p, 0, size);
    const std::size_t n =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - p) : size;
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

HeaderResult ParseHeader(const std::uint8_t* data, std::size_t have, std::uint64_t fileSize, Header& out,
                         std::string* why) {
    // Cleared first, so a refusal for size or length leaves an empty header. A refused stream
    // version is found last and leaves the fields filled, so callers must go by the result.
    out = Header();
    auto bad = [why](std::string what) {
        if (why != nullptr) *why = std::move(what);
        return HeaderResult::BadStream;
    };
    if (fileSize < kMinFileBytes)
        return bad("it is " + std::to_string(fileSize) + " bytes long, shorter than the " +
                   std::to_string(kMinFileBytes) + "-byte header of a firmware file");
    if (have < 2) return HeaderResult::OpenError; // the read fell short
    const unsigned length = Le16(data);
    // The upper limit keeps the copy below within raw, and the lower one makes sure the link mode
    // at offset 78 comes from the file and not from the zero fill.
    if (length < kMinHeaderLength || length > kMaxHeaderLength)
        return bad("its header length is " + std::to_string(length) + " bytes; a firmware file's is " +
                   std::to_string(kMinHeaderLength) + " to " + std::to_string(kMaxHeaderLength));
    // The length is within the file (at least 80 bytes long); fewer bytes
    // at hand than it names means the read fell short.
    if (have < length || fileSize < length) return HeaderResult::OpenError;
    std::memcpy(out.raw.data(), data, length);
    out.headerLength = length;
    out.targetVersion = BoundedText(out.raw.data() + kTargetVersionOffset, kTargetVersionBytes);
    out.secondText = BoundedText(out.raw.data() + kSecondTextOffset, kSecondTextBytes);
    out.streamVersion = Le16(out.raw.data() + kStreamVersionOffset);
    out.linkMode = Le16(out.raw.data() + kLinkModeOffset);
    if (out.streamVersion > kMaxStreamVersion)
        return bad("its stream version is " + std::to_string(out.streamVersion) +
                   "; this tool flashes stream versions 0 to " + std::to_string(kMaxStreamVersion));
    return HeaderResult::Ok;
}

HeaderResult ReadHeader(const std::string& path, Header& out, std::string* why) {
    out = Header();
    // A given text wins over the system's reason, which is looked up from the error number only
    // without one.
    auto fail = [&](int e, const char* what) {
        if (why != nullptr) *why = what != nullptr ? what : std::strerror(e);
        return HeaderResult::OpenError;
    };
    // O_NONBLOCK: a FIFO must not make the check wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(errno, nullptr);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before the close, which may change errno.
        const int e = errno;
        ::close(fd);
        return fail(e, nullptr);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(0, "not a regular file");
    }
    std::uint8_t buf[kMaxHeaderLength];
    std::size_t have = 0;
    // One read may return less than asked, so this goes on until the buffer is full or the file
    // ends. Ending early is no error here: ParseHeader decides whether the bytes suffice.
    while (have < sizeof buf) {
        const ssize_t r = ::read(fd, buf + have, sizeof buf - have);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            return fail(e, nullptr);
        }
        if (r == 0) break;
        have += static_cast<std::size_t>(r);
    }
    ::close(fd);
    const HeaderResult r = ParseHeader(buf, have, static_cast<std::uint64_t>(st.st_size), out, why);
    // ParseHeader leaves the reason untouched for an OpenError, so it is given here.
    if (r == HeaderResult::OpenError && why != nullptr) *why = "the file is shorter than its header";
    return r;
}

std::string BadStreamText(const std::string& path, const std::string& why) {
    return paths::ForDisplay(path) + " is not a firmware file this tool can flash: " + why +
           ".\nNothing was sent to the module. Choose the module's firmware file (as delivered for the "
           "reflash) and try again.";
}

std::string OpenErrorText(const std::string& path, const std::string& why) {
    return "error opening file " + paths::ForDisplay(path) + " for header\n" + why;
}

// With the prefix "+CGMR:", the reply "\r\n+CGMR: 10.20.345\r\n\r\nOK\r\n" gives an empty first
// line, which is skipped, and then 10.20.345. A reply of blank lines gives an empty text.
std::string IdentityText(std::string_view reply, std::string_view prefix) {
    std::size_t at = 0;
    std::string_view line;
    while (at < reply.size()) {
        std::size_t end = reply.find("\r\n", at);
        if (end == std::string_view::npos) end = reply.size();
        line = reply.substr(at, end - at);
        at = end + 2;
        // Takes off stray line ends, as in "\r\r\n", where the split leaves a lone CR that must
        // not pass for the first line with text.
        while (!line.empty() && (line.front() == '\r' || line.front() == '\n'))
            line.remove_prefix(1);
        if (!line.empty()) break;
    }
    if (!prefix.empty() && line.substr(0, prefix.size()) == prefix) {
        line.remove_prefix(prefix.size());
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    }
    if (!line.empty() && line.front() == '"') {
        line.remove_prefix(1);
        const std::size_t q = line.find('"');
        // Without a closing quote the rest of the line is kept.
        if (q != std::string_view::npos) line = line.substr(0, q);
    }
    return std::string(line);
}

VersionResult CompareVersions(std::string_view release, std::string_view target) {
    const std::size_t r1 = release.find('.');
    const std::size_t t1 = target.find('.');
    if (r1 == std::string_view::npos || t1 == std::string_view::npos) return VersionResult::NoVersion;
    const std::string_view r2 = release.substr(r1);
    const std::string_view t2 = target.substr(t1);
    // The search starts at 1 because position 0 holds the first dot.
    const std::size_t r2dot = r2.find('.', 1);
    const std::size_t t2dot = t2.find('.', 1);
    if (r2dot == std::string_view::npos || t2dot == std::string_view::npos) return VersionResult::NoPartial;
    // The dot is one of the three characters: 10.20.345 and 10.27.341 both give ".34" and fit,
    // while 10.20.355 gives ".35". The middle number takes no part in the comparison.
    const std::string_view r3 = r2.substr(r2dot, 3);
    const std::string_view t3 = t2.substr(t2dot, 3);
    if (r3.empty() || t3.empty()) return VersionResult::NoLastNumber;
    return release.substr(0, r1) == target.substr(0, t1) && r3 == t3 ? VersionResult::Fits
                                                                     : VersionResult::DoesNotFit;
}

const char* VersionText(VersionResult r) {
    switch (r) {
    case VersionResult::NoVersion:
        return "Error getting version";
    case VersionResult::NoPartial:
        return "Error getting partial version";
    case VersionResult::NoLastNumber:
        return "unable to find last number of version";
    case VersionResult::Fits:
    case VersionResult::DoesNotFit:
        break;
    }
    return "";
}

std::string NotCompatibleText(const std::string& model) {
    return std::string("The target FW version ") + "is not compatible with the HW used " + model;
}

} // namespace firmware
