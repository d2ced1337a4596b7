// Command files saved as UTF-16 (a Windows editor's "Unicode") or as UTF-8
// with a byte-order mark, with CR-only line ends, or holding a NUL byte, in
// the running program: a file of Latin-1 characters is shown as its
// characters, one with other characters is refused by name, CR-only lines
// are shown as lines, a NUL byte is named with its line, and the tree never
// rewrites such a file (Add New included), naming why.
#include "tests/sequencer/SequencerFixture.h"

#include "commands/core/CommandFileFormat.h"
#include "commands/core/CommandFileStore.h"

using namespace std::string_literals;

namespace {

// `text` (Latin-1) as UTF-16 with its byte-order mark.
std::string Utf16(const std::u16string& text, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t c : text) {
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        out += littleEndian ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
}

class CommandFileEncodings : public SequencerFixture {
protected:
    std::string Path(int n) { return home.DataDir() + cmdfile::CustomFileName(n); }
    std::string Custom(int n) { return TempHome::Read(Path(n)); }
    std::vector<std::string> Children(const std::string& root) {
        std::vector<std::string> out;
        if (QTreeWidgetItem* r = Root(root))
            for (int i = 0; i < r->childCount(); ++i)
                out.push_back(CTreeCtrlX::GetItemText(r->child(i)));
        return out;
    }
    bool AnyText(const std::string& part) {
        for (const std::string& t : rec.Texts())
            if (t.find(part) != std::string::npos) return true;
        return false;
    }
    void AddNewUnder(const std::string& root, const std::string& line) {
        ASSERT_TRUE(SelectRoot(root));
        t->SetInputLineBytes(line);
        t->OnAddNew();
    }
    // Add New under `root` is refused in one box that names file 0 and
    // `why`; the file still holds `file`.
    void ExpectAddNewRefused(const std::string& root, const std::string& why, const std::string& file) {
        rec.Clear();
        AddNewUnder(root, "AT+NEW");
        ASSERT_EQ(rec.Count(), 1u);
        EXPECT_EQ(rec.Texts()[0], "The change was not saved: \"" + Path(0) + "\" " + why +
                                      ", and the tree does not rewrite such a file. The tree shows the file as "
                                      "it is again.");
        EXPECT_EQ(Custom(0), file);
    }
};

} // namespace

TEST_F(CommandFileEncodings, Utf16FilesAreShownOrRefusedByName) {
    const std::string le = Utf16(u"<B>Wide\r\n\t;AT+COPS=1,0,\"T\u00E9l\"\r\n<B>Second\r\n\t;ATI\r\n", true);
    const std::string be = Utf16(u"<B>Big\r\n\t;AT\r\n", false);
    const std::string beyond = Utf16(u"<B>Euro\r\n\t;AT\r\n\t;AT+X=\u20AC\r\n", true);
    TempHome::Write(Path(1), be);
    TempHome::Write(Path(2), beyond);
    Open(le, false);

    EXPECT_EQ(Children("Wide"), (std::vector<std::string>{"AT+COPS=1,0,\"T\xE9l\""}));
    EXPECT_EQ(Children("Second"), (std::vector<std::string>{"ATI"}));
    EXPECT_EQ(Children("Big"), (std::vector<std::string>{"AT"}));
    EXPECT_EQ(Root("Euro"), nullptr);
    EXPECT_TRUE(
        AnyText("\"" + Path(0) + "\" is saved as UTF-16 text: the tree shows it, but does not change it"));
    EXPECT_TRUE(AnyText("\"" + Path(2) +
                        "\" is not shown: it is UTF-16 text, and line 3 holds the character "
                        "U+20AC, which the tool's 8-bit (Latin-1) texts cannot hold"));

    // An edit is refused, by name, and neither file is rewritten.
    ExpectAddNewRefused("Wide", "is saved as UTF-16 text", le);
    EXPECT_EQ(Custom(2), beyond);
    EXPECT_EQ(Children("Wide"), (std::vector<std::string>{"AT+COPS=1,0,\"T\xE9l\""}));
}

TEST_F(CommandFileEncodings, Utf8FilesWithAByteOrderMarkAreShownAsTheirCharacters) {
    const std::string bom = "\xEF\xBB\xBF<B>Uni root\r\n\t;AT+CPBW=1,\"123\",129,\"Ren\xC3\xA9\"\r\n";
    const std::string beyond = "\xEF\xBB\xBF<B>Euro\r\n\t;AT\r\n\t;AT+X=\xE2\x82\xAC\r\n";
    TempHome::Write(Path(2), beyond);
    Open(bom, false);

    // Not "\xEF\xBB\xBF<B>Uni root" and "Ren\xC3\xA9": the root and the é.
    EXPECT_EQ(Children("Uni root"), (std::vector<std::string>{"AT+CPBW=1,\"123\",129,\"Ren\xE9\""}));
    EXPECT_EQ(Root("Euro"), nullptr);
    EXPECT_TRUE(
        AnyText("\"" + Path(0) + "\" is saved as UTF-8 text: the tree shows it, but does not change it"));
    EXPECT_TRUE(AnyText("\"" + Path(2) +
                        "\" is not shown: it is UTF-8 text, and line 3 holds the character U+20AC, which "
                        "the tool's 8-bit (Latin-1) texts cannot hold"));

    ExpectAddNewRefused("Uni root", "is saved as UTF-8 text", bom);
    EXPECT_EQ(Custom(2), beyond);
}

// A file whose lines end with CR alone was shown as one root holding the
// whole file, and the first edit wrote it back as that one line.
TEST_F(CommandFileEncodings, CrOnlyLineEndsAreShownAsLinesAndTheFileIsNeverRewritten) {
    const std::string file = "<B>Mac one\r\t;AT\r\t;ATI\r<B>Mac two\r\t;AT+CSQ\r";
    Open(file, false);
    EXPECT_EQ(Children("Mac one"), (std::vector<std::string>{"AT", "ATI"}));
    EXPECT_EQ(Children("Mac two"), (std::vector<std::string>{"AT+CSQ"}));
    EXPECT_TRUE(AnyText("\"" + Path(0) +
                        "\" ends its lines with a carriage return alone (CR, as old Mac OS texts do): the "
                        "tree shows its lines, but does not change the file."));

    ExpectAddNewRefused("Mac two", "ends its lines with a carriage return alone (CR, no line feed)", file);
    EXPECT_EQ(Children("Mac two"), (std::vector<std::string>{"AT+CSQ"}));
    // Nothing went to a backup either: the file is as it was.
    EXPECT_FALSE(cmdfile::FileExists(home.DataDir() + "BACKUP/" + cmdfile::BackupFileName(0, 0)));
}

TEST_F(CommandFileEncodings, ANulByteIsNamedWithItsLineAndTheFileIsNotRewritten) {
    const std::string file = "<B>One\r\n\t;AT\r\n\t;AT+C\0SQ\r\n<B>Later\r\n\t;ATI\r\n"s;
    Open(file, false);
    EXPECT_EQ(Children("One"), (std::vector<std::string>{"AT"}));
    EXPECT_TRUE(AnyText("\"" + Path(0) +
                        "\": line 3 holds a NUL byte. That line and the lines after it are not "
                        "shown, and the tree does not change the file"));

    // Add New would put its line in front of the hidden ones: refused.
    ExpectAddNewRefused("One", "holds a NUL byte on line 3", file);
    EXPECT_EQ(Children("One"), (std::vector<std::string>{"AT"}));
}

TEST_F(CommandFileEncodings, ANulByteInTheBaseFileIsNamedWithItsLine) {
    TempHome::Write(home.DataDir() + cmdfile::kBaseFileName,
                    "Base\r\n;Group\r\n;;AT\r\n;;AT\0I\r\nHidden\r\n"s);
    Open("<B>Mine\r\n\t;AT\r\n", false);
    EXPECT_TRUE(AnyText("\"" + home.DataDir() + cmdfile::kBaseFileName +
                        "\": line 4 holds a NUL byte. That line and the lines after it are not shown."));
    EXPECT_NE(Root("Base"), nullptr);
    EXPECT_EQ(Root("Hidden"), nullptr);
}
