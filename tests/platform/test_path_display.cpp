// How a path (bytes in the file system's encoding, UTF-8) is shown in the
// program's Latin-1 texts: what Latin-1 holds as itself, the rest named by
// its code point, and bytes that are no UTF-8 left as they are.
#include "Paths.h"

#include <gtest/gtest.h>

#include <string>

TEST(PathDisplay, Utf8PathsAsLatin1Texts) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"/home/me/fw.bin", "/home/me/fw.bin"},
        {"", ""},
        {"/home/me/T\xC3\xA9l\xC3\xA9"
         "chargements/fw.bin",
         "/home/me/T\xE9l\xE9"
         "chargements/fw.bin"},
        {"/tmp/\xC3\xBF\xC2\xA0", "/tmp/\xFF\xA0"},
        {"/tmp/\xD0\x97\xD0\xB0", "/tmp/<U+0417><U+0430>"}, // Cyrillic
        {"/tmp/\xE2\x82\xAC.bin", "/tmp/<U+20AC>.bin"},     // euro sign
        {"/tmp/\xF0\x9F\x93\x81", "/tmp/<U+1F4C1>"},        // four bytes
        {"/tmp/\xE9t\xE9", "/tmp/\xE9t\xE9"},               // a Latin-1 name stays
        {"/tmp/\xC3", "/tmp/\xC3"},                         // cut short
        {"/tmp/\xC0\xAF", "/tmp/\xC0\xAF"},                 // over-long form
        {"/tmp/\xED\xA0\x80", "/tmp/\xED\xA0\x80"},         // a surrogate
        {"/tmp/\xF4\x90\x80\x80", "/tmp/\xF4\x90\x80\x80"}, // past U+10FFFF
        {std::string("/tmp/a\0b", 8), std::string("/tmp/a\0b", 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(paths::ForDisplay(c.path), c.shown) << c.path;
}

TEST(PathDisplay, CannotOpenTextNamesTheFileAndTheReason) {
    EXPECT_EQ(paths::CannotOpenText("/d/T\xC3\xA9l\xC3\xA9/x.bin", "Permission denied"),
              "Cannot open the file /d/T\xE9l\xE9/x.bin\nPermission denied");
}
