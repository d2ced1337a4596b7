// The firmware header and the version comparison: generated headers of
// every edge length, short and odd files, texts without their zero byte.
#include "tests/support/TempDir.h"
#include "tools/core/FirmwareFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The defaults describe the smallest file the parser accepts: an 80-byte header that is also the
// whole file, with stream version 1. The claimed header length and the real file size are separate
// fields, so a case can make them disagree, such as a header of 196 bytes in a file of 120.
struct HeaderFields {
    unsigned length = 80;
    std::string target = "10.27.341";
    unsigned stream = 1;
    unsigned link = 0;
    std::size_t fileSize = 80;
};

// A file image: the header fields at their offsets, filler bytes after.
std::vector<std::uint8_t> MakeFile(const HeaderFields& s) {
    // The filler must not be zero: bytes copied from the file could then not be told from the zero
    // fill that follows a short header in Header::raw.
    std::vector<std::uint8_t> f(s.fileSize, 0xEE);
    // Values go in low byte first, so 196 becomes C4 00. A field that does not fit whole is left
    // out: in a 79-byte image the link mode at 78 would need byte 79, so neither half is written.
    auto put16 = [&](std::size_t at, unsigned v) {
        if (at + 1 < f.size()) {
            f[at] = static_cast<std::uint8_t>(v & 0xFF);
            f[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    };
    put16(0, s.length);
    // The target text has bytes 2 to 33. A shorter text is padded with zeros, while one of 32
    // characters or more fills the field and leaves no zero byte to end it. The second bound keeps
    // a short image in range: one of 12 bytes has room for ten characters.
    for (std::size_t i = 0; i < 32 && 2 + i < f.size(); ++i)
        f[2 + i] = i < s.target.size() ? static_cast<std::uint8_t>(s.target[i]) : 0;
    put16(68, s.stream);
    put16(78, s.link);
    return f;
}

// ParseHeader takes two sizes, the bytes at hand and the size of the whole file. A 4000-byte image
// is cut to kMaxHeaderLength bytes here while the last size still says 4000, so reads have to be
// bounded by the first size.
firmware::HeaderResult Parse(const std::vector<std::uint8_t>& file, firmware::Header& h) {
    // Exactly the bytes there are, on the heap: a read past them is an
    // AddressSanitizer report.
    const std::size_t have = std::min<std::size_t>(file.size(), firmware::kMaxHeaderLength);
    std::vector<std::uint8_t> bytes(file.begin(), file.begin() + static_cast<long>(have));
    return firmware::ParseHeader(bytes.data(), bytes.size(), file.size(), h);
}

} // namespace

TEST(FirmwareHeader, LengthsSizesAndStreamVersions) {
    using R = firmware::HeaderResult;
    struct Case {
        const char* what;
        HeaderFields fields;
        R result;
    };
    // The rows also fix which refusal wins. A 79-byte file that claims 80 is BadStream, because it
    // cannot hold the smallest header at all; OpenError is for a header length within 80 to 196
    // that the file is too short to deliver, as with 196 in 120 bytes.
    const Case cases[] = {
        {"79-byte file", {80, "10.27.341", 1, 0, 79}, R::BadStream},
        {"80-byte file, header 80", {80, "10.27.341", 1, 0, 80}, R::Ok},
        {"header 196", {196, "10.27.341", 1, 0, 4000}, R::Ok},
        {"header 197", {197, "10.27.341", 1, 0, 4000}, R::BadStream},
        {"header 0", {0, "10.27.341", 1, 0, 4000}, R::BadStream},
        {"header 1: fields not covered", {1, "10.27.341", 1, 0, 4000}, R::BadStream},
        {"header 79: link mode not covered", {79, "10.27.341", 1, 0, 4000}, R::BadStream},
        {"stream version 5", {80, "10.27.341", 5, 0, 80}, R::Ok},
        {"stream version 6", {80, "10.27.341", 6, 0, 80}, R::BadStream},
        {"stream version 65535", {80, "10.27.341", 0xFFFF, 0, 80}, R::BadStream},
        {"header longer than the file", {196, "10.27.341", 1, 0, 120}, R::OpenError},
        {"empty file", {80, "", 1, 0, 0}, R::BadStream},
    };
    for (const Case& c : cases) {
        firmware::Header h;
        EXPECT_EQ(Parse(MakeFile(c.fields), h), c.result) << c.what;
        // The fields are compared for accepted headers alone; what h holds after a refusal is not
        // promised by this test.
        if (c.result == R::Ok) {
            EXPECT_EQ(h.headerLength, c.fields.length) << c.what;
            EXPECT_EQ(h.targetVersion, c.fields.target) << c.what;
            EXPECT_EQ(h.streamVersion, c.fields.stream) << c.what;
        }
    }
}

TEST(FirmwareHeader, FieldsLinkModeAndTheZeroFilledCopy) {
    HeaderFields s;
    s.length = 100;
    // The file goes on with 0xEE well past byte 100, so the zeros expected below show that the
    // copy ends at the header length and not where the data ends.
    s.fileSize = 300;
    s.link = firmware::kLinkModeBySelf;
    firmware::Header h;
    ASSERT_EQ(Parse(MakeFile(s), h), firmware::HeaderResult::Ok);
    EXPECT_EQ(h.linkMode, 8u);
    EXPECT_EQ(h.raw[99], 0xEE);  // inside the header: the file's byte
    EXPECT_EQ(h.raw[100], 0x00); // beyond it: the zero fill
    EXPECT_EQ(h.raw[195], 0x00);
}

// A target version that fills its 32 bytes, and a header without a zero
// byte anywhere: the text stops at 32 bytes, never runs on.
TEST(FirmwareHeader, TextsWithoutTheirZeroByteStayInTheirField) {
    // The letters also land in the link mode at 78, giving 0x4141. The header is still accepted,
    // so ParseHeader puts no limit on that field.
    std::vector<std::uint8_t> f(196, 'A');
    f[0] = 196;
    f[1] = 0;
    f[68] = 1; // stream version 0x4101 would be refused; make it 1
    f[69] = 0;
    firmware::Header h;
    ASSERT_EQ(Parse(f, h), firmware::HeaderResult::Ok);
    EXPECT_EQ(h.targetVersion, std::string(32, 'A'));
    // The 34 characters are exactly the room between byte 34, where the target field ends, and
    // byte 68, where the stream version begins.
    EXPECT_EQ(h.secondText, std::string(34, 'A'));
    HeaderFields s;
    s.target = std::string(40, '9'); // longer than the field: cut to it
    ASSERT_EQ(Parse(MakeFile(s), h), firmware::HeaderResult::Ok);
    EXPECT_EQ(h.targetVersion.size(), 32u);
}

TEST(FirmwareHeader, FilesThatCannotBeReadAndOnesThatAreNoFile) {
    TempDir dir;
    firmware::Header h;
    std::string why;
    EXPECT_EQ(firmware::ReadHeader(dir.path + "missing.bin", h, &why), firmware::HeaderResult::OpenError);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(firmware::ReadHeader(dir.path, h, &why), firmware::HeaderResult::OpenError); // a folder
    const std::string fifo = dir.path + "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears. If ReadHeader opened it
    // that way, the test would hang here instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(firmware::ReadHeader(fifo, h, &why), firmware::HeaderResult::OpenError); // no writer: no wait
    const std::vector<std::uint8_t> good = MakeFile(HeaderFields{});
    TempDir::WriteFile(dir.path + "good.bin", std::string(good.begin(), good.end()));
    EXPECT_EQ(firmware::ReadHeader(dir.path + "good.bin", h, &why), firmware::HeaderResult::Ok);
    EXPECT_EQ(h.targetVersion, "10.27.341");
    TempDir::WriteFile(dir.path + "short.bin", std::string(good.begin(), good.begin() + 79));
    // The reason this call leaves in why goes into the box text below, so no other ReadHeader with
    // the same string may come between them.
    EXPECT_EQ(firmware::ReadHeader(dir.path + "short.bin", h, &why), firmware::HeaderResult::BadStream);
    // The box names the file and what is wrong with it, and says what to do.
    const std::string box = firmware::BadStreamText(dir.path + "short.bin", why);
    EXPECT_NE(box.find("short.bin is not a firmware file this tool can flash: it is 79 bytes long, shorter "
                       "than the 80-byte header of a firmware file.\nNothing was sent to the module."),
              std::string::npos)
        << box;
    // BadStream also covers a file that is merely too short, so the text must not blame the stream
    // version.
    EXPECT_EQ(box.find("Bad stream version"), std::string::npos) << box;
}

// What a file that is no firmware file is, for each of the three reasons.
TEST(FirmwareHeader, ARefusedFileIsToldWhy) {
    // One result code stands for three different faults, and the reason text is what tells them
    // apart. The last two rows each break a single limit, so their text cannot come from another
    // check.
    const struct {
        HeaderFields fields;
        const char* why;
    } cases[] = {
        {{80, "10.27.341", 1, 0, 12},
         "it is 12 bytes long, shorter than the 80-byte header of a firmware file"},
        {{197, "10.27.341", 1, 0, 4000}, "its header length is 197 bytes; a firmware file's is 80 to 196"},
        {{80, "10.27.341", 6, 0, 80}, "its stream version is 6; this tool flashes stream versions 0 to 5"},
    };
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> f = MakeFile(c.fields);
        firmware::Header h;
        std::string why;
        // Unlike Parse above, this hands over the whole image, up to 4000 bytes, so both sizes are
        // equal.
        EXPECT_EQ(firmware::ParseHeader(f.data(), f.size(), c.fields.fileSize, h, &why),
                  firmware::HeaderResult::BadStream);
        EXPECT_EQ(why, c.why);
    }
}

TEST(FirmwareVersion, ComparisonTable) {
    using V = firmware::VersionResult;
    struct Case {
        const char* release;
        const char* target;
        V result;
    };
    // In these rows the middle part never decides. The first parts must be equal and the third
    // parts must agree in their first two characters: 345 and 341 share "34" and fit, 345 and 355
    // do not, and "3" against "34" does not either. A text without any dot, or an empty one, is
    // NoVersion; one that lacks the third part is NoPartial.
    const Case cases[] = {
        {"10.20.345", "10.27.341", V::Fits},       {"10.20.345", "10.20.355", V::DoesNotFit},
        {"11.20.345", "10.20.345", V::DoesNotFit}, {"10.20", "10.20.345", V::NoPartial},
        {"10.20.345", "10.20", V::NoPartial},      {"1020345", "10.20.345", V::NoVersion},
        {"10.20.345", "", V::NoVersion},           {"10.20.3", "10.99.3", V::Fits},
        {"10.20.3", "10.20.34", V::DoesNotFit},    {"10.20.", "10.30.", V::Fits},
        {"10.20.34-B", "10.21.34-A", V::Fits},     {"10.20.345", "10.20.345", V::Fits},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firmware::CompareVersions(c.release, c.target), c.result) << c.release << " / " << c.target;
    EXPECT_STREQ(firmware::VersionText(V::NoVersion), "Error getting version");
    EXPECT_STREQ(firmware::VersionText(V::NoPartial), "Error getting partial version");
    EXPECT_EQ(firmware::NotCompatibleText("KX-100"),
              "The target FW version is not compatible with the HW used KX-100");
}

TEST(FirmwareVersion, IdentityTextOfTheModelAndReleaseReplies) {
    struct Case {
        const char* reply;
        const char* prefix;
        const char* text;
    };
    // The prefix is optional: a model reply comes without it, and the text is then the first line
    // that is not empty. Quotes around the value are dropped, and a reply with nothing but line
    // ends gives an empty text.
    const Case cases[] = {
        {"\r\nKX-100\r\n\r\nOK\r\n", "+CGMM:", "KX-100"},
        {"\r\n+CGMR: \"10.20.345\"\r\n\r\nOK\r\n", "+CGMR:", "10.20.345"},
        {"\r\n+CGMR: 10.20.345\r\n", "+CGMR:", "10.20.345"},
        {"\r\n+CGMR:\"10.20.345\r\n", "+CGMR:", "10.20.345"}, // no closing quote: to the line end
        {"10.20.345", "+CGMR:", "10.20.345"},                 // no line end at all
        {"", "+CGMR:", ""},
        {"\r\n\r\n", "+CGMM:", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(firmware::IdentityText(c.reply, c.prefix), c.text) << c.reply;
}
