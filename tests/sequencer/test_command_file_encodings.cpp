// Command files saved as UTF-16 (a Windows editor's "Unicode") or holding a
// NUL byte, in the running program: a UTF-16 file of Latin-1 characters is
// shown, one with other characters is refused by name, a NUL byte is named
// with its line, and the tree never rewrites such a file (Add New included).
#include "tests/sequencer/SequencerFixture.h"

#include "commands/core/CommandFileFormat.h"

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
    rec.Clear();
    AddNewUnder("Wide", "AT+CSQ");
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_EQ(rec.Texts()[0],
              "The change was not saved: \"" + Path(0) +
                  "\" is saved as UTF-16 text, and the tree does not rewrite such a file. The "
                  "tree shows the file as it is again.");
    EXPECT_EQ(Custom(0), le);
    EXPECT_EQ(Custom(2), beyond);
    EXPECT_EQ(Children("Wide"), (std::vector<std::string>{"AT+COPS=1,0,\"T\xE9l\""}));
}

TEST_F(CommandFileEncodings, ANulByteIsNamedWithItsLineAndTheFileIsNotRewritten) {
    const std::string file = "<B>One\r\n\t;AT\r\n\t;AT+C\0SQ\r\n<B>Later\r\n\t;ATI\r\n"s;
    Open(file, false);
    EXPECT_EQ(Children("One"), (std::vector<std::string>{"AT"}));
    EXPECT_TRUE(AnyText("\"" + Path(0) +
                        "\": line 3 holds a NUL byte. That line and the lines after it are not "
                        "shown, and the tree does not change the file"));

    // Add New would put its line in front of the hidden ones: refused.
    rec.Clear();
    AddNewUnder("One", "AT+NEW");
    ASSERT_EQ(rec.Count(), 1u);
    EXPECT_NE(rec.Texts()[0].find("holds a NUL byte on line 3, and the tree does not rewrite such a file"),
              std::string::npos)
        << rec.Texts()[0];
    EXPECT_EQ(Custom(0), file);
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
