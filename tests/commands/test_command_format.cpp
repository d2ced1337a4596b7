// Line grammar, formatting, default contents and byte-exact round trips of
// the command files (no files, no widgets).
#include "commands/core/CommandFileFormat.h"
#include "commands/core/CommandFileModel.h"
#include "commands/core/TreeFind.h"

#include <gtest/gtest.h>

using namespace cmdfile;

namespace {

// Takes int values so that bytes above 0x7F can be listed in hex: where char is signed, a braced
// list of char would reject 0x80 as a narrowing conversion. The cast then keeps the eight bits of
// each value.
std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b)
        s.push_back(static_cast<char>(c));
    return s;
}

} // namespace

// The three predicates get the whole line and each looks for its own mark. The run of marks may
// start behind blanks and tabs, may mix upper and lower case and may come in any order, but it
// ends at the first thing that is not a mark, at plain text, or at a mark that already occurred.
TEST(CommandFileMarks, RootMarkTestsTable) {
    struct Case {
        const char* line;
        bool bold, disabled, italic;
    };
    const Case cases[] = {
        {"<b>AT", true, false, false},
        {"<B>AT", true, false, false},
        {"<d><b>AT", true, true, false},
        {"<I><D><B>AT", true, true, true},
        {" \t<i><b>AT", true, false, true},
        {"<d><d><b>AT", false, true, false}, // B behind a second copy of the same mark
        {"<B><B>x", true, false, false},
        {"<b>x<i>", true, false, false},
        {"<D><I><B>Tests", true, true, true},
        {"<b><I><d>x", true, true, true},
        {"<i><d><b>x", true, true, true},
        {"<i><i><d>x", false, false, true},
        {"<b><i><b>x", true, false, true},
        {"<x><b>AT", false, false, false},
        {"AT<b>", false, false, false},
        {"", false, false, false},
        {"<b", false, false, false},
        {"<d><i><b><d>", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(LineHasBoldMark(c.line), c.bold);
        EXPECT_EQ(LineHasDisabledMark(c.line), c.disabled);
        EXPECT_EQ(LineHasItalicMark(c.line), c.italic);
    }
}

// ParseCustomLine sorts a line by its first character behind blanks and tabs: nothing left means
// Skip, a semicolon means Command, anything else means Root. A root may carry all three marks in
// any order. A command carries D together with at most one of B and I, and whatever follows the
// marks taken stays in the text.
TEST(CommandFileMarks, CustomLineTable) {
    struct Case {
        std::string line;
        LineKind kind;
        bool bold, italic, disabled;
        std::string text;
    };
    // ";<D><B>AT" and ";<b><d>AT" both give a bold, disabled "AT", so D may stand on either side.
    // ";<b><i>AT" takes only the B and leaves "<i>AT" as text. ";<I><B>AT" comes out bold, not
    // italic, again with one mark removed and "<B>AT" left. CR bytes are dropped wherever they
    // stand, while blanks at the end of a text are kept.
    const Case cases[] = {
        {"", LineKind::Skip, false, false, false, ""},
        {"   \t", LineKind::Skip, false, false, false, ""},
        {"\r", LineKind::Skip, false, false, false, ""},
        {";AT", LineKind::Command, false, false, false, "AT"},
        {";;AT", LineKind::Command, false, false, false, ";AT"},
        {";<b>AT", LineKind::Command, true, false, false, "AT"},
        {";<B>AT", LineKind::Command, true, false, false, "AT"},
        {";<D><B>AT", LineKind::Command, true, false, true, "AT"},
        {";<b><d>AT", LineKind::Command, true, false, true, "AT"},
        {";<I><B>AT", LineKind::Command, true, false, false, "<B>AT"},
        {";<b><i>AT", LineKind::Command, true, false, false, "<i>AT"},
        {";<b><b>AT", LineKind::Command, true, false, false, "<b>AT"},
        {";<i>AT", LineKind::Command, false, true, false, "AT"},
        {";<d><i>AT", LineKind::Command, false, true, true, "AT"},
        {";<i><D>AT", LineKind::Command, false, true, true, "AT"},
        {";<d>AT", LineKind::Command, false, false, true, "AT"},
        {";<D><x>AT", LineKind::Command, false, false, true, "<x>AT"},
        {";<d><d>AT", LineKind::Command, false, false, true, "<d>AT"},
        // A plain text whose 4th to 6th characters look like a mark keeps them.
        {";## <b>note", LineKind::Command, false, false, false, "## <b>note"},
        {";abc<i>x", LineKind::Command, false, false, false, "abc<i>x"},
        {";xyz<d>x", LineKind::Command, false, false, false, "xyz<d>x"},
        {"  \t;<b>AT+CSQ \r", LineKind::Command, true, false, false, "AT+CSQ "},
        {";", LineKind::Command, false, false, false, ""},
        {"<B>File 0 Test 0", LineKind::Root, true, false, false, "File 0 Test 0"},
        {"<D><I><B>Tests", LineKind::Root, true, true, true, "Tests"},
        {"<d><i><b>Tests", LineKind::Root, true, true, true, "Tests"},
        {"<B><B>x", LineKind::Root, true, false, false, "<B>x"},
        {"<b>", LineKind::Root, true, false, false, ""},
        {"Plain  ", LineKind::Root, false, false, false, "Plain  "},
        {"  Lead", LineKind::Root, false, false, false, "Lead"},
        {"A\rB", LineKind::Root, false, false, false, "AB"},
        {"\xEF\xBB\xBFRoot", LineKind::Root, false, false, false, "\xEF\xBB\xBFRoot"},
        {Bytes({'<', 'B', '>', 0x80, 0xFF, 0xE9}), LineKind::Root, true, false, false,
         Bytes({0x80, 0xFF, 0xE9})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ParsedLine p = ParseCustomLine(c.line);
        EXPECT_EQ(p.kind, c.kind);
        // A skipped line makes no item, so its marks and text are not part of the contract and
        // only the kind is compared.
        if (c.kind == LineKind::Skip) continue;
        EXPECT_EQ(p.bold, c.bold);
        EXPECT_EQ(p.italic, c.italic);
        EXPECT_EQ(p.disabled, c.disabled);
        EXPECT_EQ(p.text, c.text);
    }
}

// The base file has a stricter grammar than the custom files. Up to two semicolons set the level,
// so ";;AT" is level 3 and in ";;;AT" the third semicolon already belongs to the text. A blank
// line is not skipped but gives a level 1 item with empty text.
TEST(CommandFileMarks, BaseLineTable) {
    struct Case {
        const char* line;
        int level;
        bool bold, italic, disabled;
        const char* text;
    };
    // The order of marks matters here: D is taken behind B or I, but nothing is taken behind D.
    // "<B><d>Group" is therefore bold and disabled, while "<D><B>Group" is only disabled and keeps
    // "<B>Group" as its text. Level 1 does not know the italic mark, so "<I>Group" stays whole;
    // levels 2 and 3 do.
    const Case cases[] = {
        {"", 1, false, false, false, ""},
        {"   ", 1, false, false, false, ""},
        {"<B>Group", 1, true, false, false, "Group"},
        {"<B><d>Group", 1, true, false, true, "Group"},
        {"<D><B>Group", 1, false, false, true, "<B>Group"},
        {"<I>Group", 1, false, false, false, "<I>Group"},
        {"<d>Group", 1, false, false, true, "Group"},
        {"<d><d>Group", 1, false, false, true, "<d>Group"},
        {";<b>AT", 2, true, false, false, "AT"},
        {";<i><D>AT", 2, false, true, true, "AT"},
        {";<D><i>AT", 2, false, false, true, "<i>AT"},
        {";<d>AT", 2, false, false, true, "AT"},
        {";AT", 2, false, false, false, "AT"},
        {";;<b>AT", 3, true, false, false, "AT"},
        {";;<i><d>AT", 3, false, true, true, "AT"},
        {";;<d>AT", 3, false, false, true, "AT"},
        {";;AT", 3, false, false, false, "AT"},
        {"  ;;AT", 3, false, false, false, "AT"},
        {";;;AT", 3, false, false, false, ";AT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BaseLine b = ParseBaseLine(c.line);
        EXPECT_EQ(b.level, c.level);
        EXPECT_EQ(b.bold, c.bold);
        EXPECT_EQ(b.italic, c.italic);
        EXPECT_EQ(b.disabled, c.disabled);
        EXPECT_EQ(b.text, c.text);
    }
}

// CRLF and LF ends may be mixed, and the last line counts without any end, which makes five lines
// here. The blank line must stay in the list as an item of its own, whereas an empty file gives no
// lines at all.
TEST(CommandFileMarks, BaseFileLineEnds) {
    auto lines = ParseBaseFile("<B>G\r\n;a\n;;b\r\n\r\nlast");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "G");
    EXPECT_EQ(lines[1].text, "a");
    EXPECT_EQ(lines[2].level, 3);
    EXPECT_EQ(lines[3].level, 1); // empty line: a root with empty text
    EXPECT_EQ(lines[3].text, "");
    EXPECT_EQ(lines[4].text, "last");
    EXPECT_TRUE(ParseBaseFile("").empty());
}

// Both writers have one fixed shape per combination of marks, however the line was once typed.
// Roots take upper-case marks in the order B, I, D. Commands start with a tab and a semicolon and
// take lower-case marks with D first, an order that ParseCustomLine reads back.
TEST(CommandFileFormat, WrittenShapes) {
    EXPECT_EQ(FormatRootLine("L", false, false, false), "L");
    EXPECT_EQ(FormatRootLine("L", true, false, false), "<B>L");
    EXPECT_EQ(FormatRootLine("L", false, true, false), "<I>L");
    EXPECT_EQ(FormatRootLine("L", false, false, true), "<D>L");
    EXPECT_EQ(FormatRootLine("L", true, true, true), "<B><I><D>L");
    EXPECT_EQ(FormatRootLine("L", true, false, true), "<B><D>L");
    EXPECT_EQ(FormatRootLine("a\rb", false, false, false), "a\rb"); // CR kept in a label
    // A line feed inside a label would split the item into two lines of the file, so it is written
    // as the visible token <LF>.
    EXPECT_EQ(FormatRootLine("a\nb", false, false, false), "a<LF>b");

    EXPECT_EQ(FormatCommandLine("AT", false, false, false), "\t;AT");
    EXPECT_EQ(FormatCommandLine("AT", true, false, false), "\t;<b>AT");
    EXPECT_EQ(FormatCommandLine("AT", false, true, false), "\t;<i>AT");
    EXPECT_EQ(FormatCommandLine("AT", false, false, true), "\t;<d>AT");
    EXPECT_EQ(FormatCommandLine("AT", true, false, true), "\t;<d><b>AT");
    EXPECT_EQ(FormatCommandLine("AT", false, true, true), "\t;<d><i>AT");
    // The writer adds its own semicolon even if the text begins with one. The reader removes just
    // one, so ";;AT" comes back as ";AT".
    EXPECT_EQ(FormatCommandLine(";AT", false, false, false), "\t;;AT");
    // Unlike a root label, a command text loses its CR bytes when written, both inside and at the
    // end.
    EXPECT_EQ(FormatCommandLine("A\rT\r", false, false, false), "\t;AT");
    EXPECT_EQ(FormatCommandLine("AT\nX", false, false, false), "\t;AT<LF>X");

    // The first number is written as it is and the second as one upper-case hex digit: (0, 15)
    // gives "0F" and (2, 10) gives "2A". One digit is enough for the sixteen roots a custom file
    // can show, numbered 0 to 15.
    EXPECT_EQ(FormatNewRootLine(0, 0), "<B>new item 00");
    EXPECT_EQ(FormatNewRootLine(0, 15), "<B>new item 0F");
    EXPECT_EQ(FormatNewRootLine(1, 3), "<B>new item 13");
    EXPECT_EQ(FormatNewRootLine(2, 10), "<B>new item 2A");
}

// The expected contents are spelled out as bytes so that a change of a line end, a tab or the case
// of a mark cannot slip through. The three default files share one table and differ in a single
// byte.
TEST(CommandFileFormat, DefaultContentsByteForByte) {
    const std::string file0 =
        Bytes({0x3C, 0x42, 0x3E, 0x46, 0x69, 0x6C, 0x65, 0x20, 0x30, 0x20, 0x54, 0x65, 0x73, 0x74,
               0x20, 0x30, 0x0D, 0x0A, 0x09, 0x3B, 0x3C, 0x62, 0x3E, 0x41, 0x54, 0x0D, 0x0A, 0x09,
               0x3B, 0x3C, 0x62, 0x3E, 0x41, 0x54, 0x2B, 0x43, 0x47, 0x4D, 0x4D, 0x0D, 0x0A, 0x09,
               0x3B, 0x3C, 0x62, 0x3E, 0x41, 0x54, 0x2B, 0x43, 0x47, 0x4D, 0x52, 0x0D, 0x0A, 0x09,
               0x3B, 0x3C, 0x62, 0x3E, 0x41, 0x54, 0x2B, 0x43, 0x4F, 0x50, 0x53, 0x3F, 0x0D, 0x0A});
    // Checks the table itself first: a byte lost or doubled while editing it shows here, before it
    // confuses the comparisons below.
    ASSERT_EQ(file0.size(), 70u);
    for (int n = 0; n < kCustomFiles; ++n) {
        std::string expected = file0;
        // Only the byte at index 8 depends on the file number. Adding n to '0' gives a digit only
        // for n up to 9, so kCustomFiles must not grow past ten without a change here.
        expected[8] = char('0' + n);
        EXPECT_EQ(DefaultCustomContent(n), expected) << n;
        // Read and written again, unchanged.
        CustomFileDoc doc = ParseCustomFile(expected);
        // An ASSERT, because the lines below index roots[0] and would read outside the vector if
        // the parse gave no root.
        ASSERT_EQ(doc.roots.size(), 1u);
        EXPECT_EQ(doc.roots[0].commands.size(), 4u);
        EXPECT_TRUE(doc.roots[0].commands[3].bold);
        EXPECT_EQ(SerializeCustomFile(doc), expected);
    }
}

// The separator ends a line and does not open a new one: "a\n" is one line, not "a" plus an empty
// one, and "\n" is one empty line. Text behind the last separator still counts as a line, and an
// empty input gives none.
TEST(CommandFileFormat, SplitLines) {
    EXPECT_TRUE(SplitLines("", '\n').empty());
    EXPECT_EQ(SplitLines("a\n", '\n'), (std::vector<std::string>{"a"}));
    EXPECT_EQ(SplitLines("a\n\nb", '\n'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(SplitLines("\n", '\n'), (std::vector<std::string>{""}));
}

// Tokens are replaced in two spellings, all upper case and all lower case. The checks return an
// empty string for an accepted text and a non-empty one for a refused text, hence EXPECT_EQ and
// EXPECT_NE against "".
TEST(CommandFileFormat, ControlTokensAndChecks) {
    EXPECT_EQ(ReplaceControlTokens("AT<CR><LF>x<CTRL-Z><ESC><cr><lf><ctrl-z><esc>"),
              "AT\r\nx\x1A\x1B\r\n\x1A\x1B");
    // Mixed case is no token, so "<Cr>" is left as it stands.
    EXPECT_EQ(ReplaceControlTokens("<Cr>"), "<Cr>");

    EXPECT_EQ(CheckRootLabel("Tests"), "");
    EXPECT_EQ(CheckRootLabel("<B>x"), "");
    // A label that starts with a semicolon, even behind blanks, would be read back as a command,
    // and one made of blanks would be skipped as an empty line. Neither could survive a save as a
    // root, so both are refused.
    EXPECT_NE(CheckRootLabel(";x"), "");
    EXPECT_NE(CheckRootLabel("  ;x"), "");
    EXPECT_NE(CheckRootLabel("   "), "");
    EXPECT_NE(CheckRootLabel("a\nb"), "");
    // The length is given because a string built from the bare literal would end at the NUL, and
    // the check would see only "a".
    EXPECT_NE(CheckRootLabel(std::string("a\0b", 3)), "");
    // A command may start with a semicolon, since FormatCommandLine puts another in front of it. A
    // line break is still refused, as a command has just one line.
    EXPECT_EQ(CheckCommandText(";starts with semicolon"), "");
    EXPECT_NE(CheckCommandText("AT\r\nATI"), "");
}

// Puts the same ten commands below every shape of root, so that a root's marks cannot change how
// its commands are read. The command before the first root has no parent and goes to doc.leading.
TEST(CommandFileModel, RoundTripEveryWrittenLineKind) {
    std::string file;
    file += "\t;<b>LEADING\r\n"; // a command in front of the first root
    const char* roots[] = {"R0",
                           "<B>R1",
                           "<I>R2",
                           "<D>R3",
                           "<B><I>R4",
                           "<B><D>R5",
                           "<I><D>R6",
                           "<B><I><D>R7",
                           "<B>",
                           "<B>trailing  ",
                           "<B>\x80\x9F\xFF high bytes"};
    for (const char* r : roots) {
        file += r;
        file += "\r\n";
        file += "\t;AT\r\n\t;<b>AT+B\r\n\t;<i>AT+I\r\n\t;<d>AT+D\r\n\t;<d><b>AT+DB\r\n\t;<d><i>AT+DI\r\n";
        file += "\t;;semicolon\r\n\t; leading blank\r\n\t;\r\n\t;<b>ZQ##WAIT_4_OK\r\n";
    }
    CustomFileDoc doc = ParseCustomFile(file);
    ASSERT_EQ(doc.leading.size(), 1u);
    // The roots array has eleven entries, which stays below the limit of sixteen; past that the
    // rest would go to keptTail and the checks on roots would no longer cover it.
    ASSERT_EQ(doc.roots.size(), std::size(roots));
    // Root 8 is the bare "<B>": a mark with nothing behind it is still a root, with an empty
    // label, and not a skipped line.
    EXPECT_EQ(doc.roots[8].label, "");
    EXPECT_EQ(doc.roots[0].commands[6].text, ";semicolon");
    EXPECT_TRUE(doc.keptTail.empty());
    EXPECT_EQ(SerializeCustomFile(doc), file);
    // Comparing bytes shows that the file is unchanged; comparing the documents shows that the
    // entries and their marks also come back equal.
    EXPECT_EQ(ParseCustomFile(SerializeCustomFile(doc)), doc);
}

// The parser sees the byte-order mark as three ordinary bytes. They are neither blanks nor a mark,
// so the "<B>" behind them is no longer at the front: it stays in the label and the root is not
// bold. Removing a byte-order mark is the work of DecodeCommandFile, before the text gets here.
TEST(CommandFileModel, BomIsPartOfTheFirstLabel) {
    std::string file = "\xEF\xBB\xBF<B>Root\r\n\t;AT\r\n";
    CustomFileDoc doc = ParseCustomFile(file);
    ASSERT_EQ(doc.roots.size(), 1u);
    EXPECT_EQ(doc.roots[0].label, "\xEF\xBB\xBF<B>Root");
    EXPECT_FALSE(doc.roots[0].bold);
    EXPECT_EQ(SerializeCustomFile(doc), file);
}

// Whatever a file holds, its document writes it back byte for byte: blank
// lines, marks in any order and case, a lone CR inside a line, LF-only and
// missing line ends, white space in front, lines the tree does not show.
TEST(CommandFileModel, EveryFileWritesBackByteForByte) {
    // Eighteen roots go past the limit of sixteen, so this text covers both parsed roots and a
    // kept tail, with blank lines that end in LF between CRLF lines.
    std::string sixteenAndMore;
    for (int i = 0; i < 18; ++i)
        sixteenAndMore += "<b>R" + std::to_string(i) + "\n\n\t;<D><b>AT\r\n";
    // The string with a NUL is given its length of 26, since the bytes behind the NUL would
    // otherwise be lost before the test begins.
    const std::string files[] = {
        "",
        "\r\n\r\n",
        "  <b>R\n\n   \n;<B>AT\n  ;<D><B>X",
        "<b>Root\r\n\r\n\t;<b><d>AT+CGMM\r\n\r\n\r\n\t;<i>AT\rI\r\n<B><D><I>R2\r\n\t;x\r\r\n",
        "\t;lead\r\n\r\n<B>A\r\n\t;AT\r\n  \t \r\n",
        std::string("<B>A\r\n\r\n\t;x\r\nAB\0CD\r\n<B>Z\r\n", 26),
        sixteenAndMore,
    };
    for (const std::string& file : files)
        EXPECT_EQ(SerializeCustomFile(ParseCustomFile(file)), file) << file;
}

// An item that changed is written in the written shape, in the place of its
// line and with that line's end; every other line stays as it was read.
// Marks back as they were give back the line as it was.
TEST(CommandFileModel, OnlyTheLinesOfChangedItemsTakeTheWrittenShape) {
    // The text mixes CRLF and LF ends, has a CR inside "AT\rI", a blank line in front of the
    // second root and no end on the last line, so that each rule can be seen in one result.
    const std::string file = "<b>Root\r\n\r\n\t;<b><d>AT+CGMM\r\n  ;AT\rI\n\n<D><B>Two\r\n\t;<B>x";
    CustomFileDoc doc = ParseCustomFile(file);
    ASSERT_EQ(doc.roots.size(), 2u);
    ASSERT_EQ(doc.roots[0].commands.size(), 2u);
    EXPECT_EQ(doc.roots[0].commands[1].text, "ATI");

    // Changing one flag rewrites the whole line: "  ;AT\rI\n" becomes "\t;<d>ATI\n". The indent
    // and the inner CR are lost, but the LF end stays.
    doc.roots[0].commands[1].disabled = true; // the LF-ended line with a CR inside
    doc.roots[1].bold = false;
    // The former last line had no line end. With a command behind it, it needs one and gets CRLF,
    // or both would run together; the new command is written with CRLF too.
    doc.roots[1].commands.push_back({"AT+NEW", false, false, false});
    EXPECT_EQ(SerializeCustomFile(doc),
              "<b>Root\r\n\r\n\t;<b><d>AT+CGMM\r\n\t;<d>ATI\n\n<D>Two\r\n\t;<B>x\r\n\t;AT+NEW\r\n");

    // Setting the values back restores the old bytes, including the indent and the inner CR. What
    // counts is whether an item differs from what was read, not whether it was touched.
    doc.roots[0].commands[1].disabled = false;
    doc.roots[1].bold = true;
    doc.roots[1].commands.pop_back();
    EXPECT_EQ(SerializeCustomFile(doc), file);

    // A moved root takes its blank lines and its commands' lines along.
    std::swap(doc.roots[0], doc.roots[1]);
    // A blank line belongs to the item behind it, so the "\n" in front of "Two" now opens the
    // file. The line "\t;<B>x" is no longer the last and gains a CRLF.
    EXPECT_EQ(SerializeCustomFile(doc), "\n<D><B>Two\r\n\t;<B>x\r\n<b>Root\r\n\r\n\t;<b><d>AT+CGMM\r\n  ;AT\rI\n");
}

// The bytes of a command file as text: a byte-order mark names the
// encoding, and the characters come as Latin-1 bytes; what Latin-1 cannot
// hold refuses the file by its line; CR-only line ends become lines.
TEST(CommandFileText, EncodingsAndLineEndsTable) {
    // For a refused file, text stays empty but encoding still names what was recognised. A nulLine
    // of 0 means no NUL; otherwise it is the line of the NUL, counted from 1.
    struct Case {
        std::string bytes;
        std::string text;
        std::string encoding;
        bool crLineEnds;
        std::string refused; // a part of the reason
        size_t nulLine;
    };
    const Case cases[] = {
        {"<B>R\r\n\t;Ren\xE9\r\n", "<B>R\r\n\t;Ren\xE9\r\n", "", false, "", 0},
        {"\xEF\xBB\xBF<B>Uni root\r\n\t;Ren\xC3\xA9\r\n", "<B>Uni root\r\n\t;Ren\xE9\r\n", "UTF-8", false, "", 0},
        {"\xEF\xBB\xBF<B>R\r\n\t;5 \xE2\x82\xAC\r\n", "", "UTF-8", false,
         "it is UTF-8 text, and line 2 holds the character U+20AC, which the tool's 8-bit (Latin-1) texts "
         "cannot hold",
         0},
        {"\xEF\xBB\xBF<B>R\r\n\r\n\t;Ren\xE9\r\n", "", "UTF-8", false,
         "it begins as UTF-8 text (with a byte-order mark), but line 3 holds bytes that are not UTF-8", 0},
        {std::string("\xFF\xFE<\0B\0>\0R\0\r\0\n\0", 14), "<B>R\r\n", "UTF-16", false, "", 0},
        {"<B>One\r\t;AT\r\t;ATI\r<B>Two\r", "<B>One\n\t;AT\n\t;ATI\n<B>Two\n", "", true, "", 0},
        {std::string("<B>One\r\t;A\0T\r", 13), std::string("<B>One\n\t;A\0T\n", 13), "", true, "", 2},
        {"<B>Lone\rCR\r\n", "<B>Lone\rCR\r\n", "", false, "", 0}, // an LF anywhere: a CR inside a line
    };
    for (const Case& c : cases) {
        const CommandFileText d = DecodeCommandFile(c.bytes);
        EXPECT_EQ(d.text, c.text) << c.bytes;
        EXPECT_EQ(d.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(d.crLineEnds, c.crLineEnds) << c.bytes;
        EXPECT_EQ(d.nulLine, c.nulLine) << c.bytes;
        // The two cases need different checks: a search for an empty string succeeds in any text,
        // so an unexpected refusal would pass unnoticed.
        if (c.refused.empty())
            EXPECT_EQ(d.refused, "") << c.bytes;
        else
            EXPECT_NE(d.refused.find(c.refused), std::string::npos) << d.refused;
    }
    // Decoding drops the byte-order mark and turns CR ends into LF, so the text alone can no
    // longer give back the bytes of such a file. NoRewriteReason words this as the end of a
    // sentence, and gives an empty string where nothing stands against a rewrite.
    CommandFileText crOnly;
    crOnly.crLineEnds = true;
    EXPECT_EQ(NoRewriteReason(crOnly), "ends its lines with a carriage return alone (CR, no line feed)");
    CommandFileText utf8;
    utf8.encoding = "UTF-8";
    EXPECT_EQ(NoRewriteReason(utf8), "is saved as UTF-8 text");
    EXPECT_EQ(NoRewriteReason(CommandFileText{}), "");
}

// The seventeenth root starts the tail, and everything from there on is kept as raw bytes, not
// parsed. The LF ends and odd spacing in the tail would show any attempt to rewrite it.
// tailFromRootLimit tells this cause apart from a NUL.
TEST(CommandFileModel, RootsPastSixteenAreKeptVerbatim) {
    std::string head, tail;
    for (int i = 0; i < 16; ++i)
        head += "<B>Root " + std::to_string(i) + "\r\n\t;AT\r\n";
    for (int i = 16; i < 20; ++i)
        tail += "Root " + std::to_string(i) + "\n;<b>odd  shape\r\n\r\n";
    CustomFileDoc doc = ParseCustomFile(head + tail);
    EXPECT_EQ(doc.roots.size(), 16u);
    EXPECT_TRUE(doc.tailFromRootLimit);
    EXPECT_EQ(doc.keptTail, tail);
    EXPECT_EQ(SerializeCustomFile(doc), head + tail);
}

TEST(CommandFileModel, TextAfterNulIsKeptVerbatim) {
    // The NUL stands in the middle of its line, but the tail begins at the start of that line.
    // "AB" therefore does not become a root, and the valid "<B>Z" further down is kept as bytes
    // only.
    std::string file = std::string("<B>A\r\n\t;x\r\nAB\0CD\r\n<B>Z\r\n", 24);
    CustomFileDoc doc = ParseCustomFile(file);
    ASSERT_EQ(doc.roots.size(), 1u);
    EXPECT_EQ(doc.roots[0].commands.size(), 1u);
    EXPECT_TRUE(doc.tailFromNul);
    EXPECT_EQ(doc.keptTail, std::string("AB\0CD\r\n<B>Z\r\n", 13));
    EXPECT_EQ(SerializeCustomFile(doc), file);

    // With a NUL as the first byte the whole file is tail: there are no roots, yet it is written
    // back complete.
    CustomFileDoc atStart = ParseCustomFile(std::string("\0x\r\n", 4));
    EXPECT_TRUE(atStart.roots.empty());
    EXPECT_EQ(SerializeCustomFile(atStart), std::string("\0x\r\n", 4));
}

// Builds the document in memory, so no line has earlier bytes to fall back on and each must go
// through the writers. The bits of m give the eight combinations of root marks.
TEST(CommandFileModel, DocumentsOfEveryMarkCombinationSurviveAWriteAndRead) {
    CustomFileDoc doc;
    for (int m = 0; m < 8; ++m) {
        RootEntry r;
        r.label = "root " + std::to_string(m);
        r.bold = m & 1;
        r.italic = m & 2;
        r.disabled = m & 4;
        // The six commands are plain, bold, italic, disabled, disabled bold and disabled italic.
        // Bold with italic is left out, because a command line can hold only one of the two.
        for (int k = 0; k < 6; ++k) {
            CommandEntry c;
            c.text = "cmd " + std::to_string(k);
            c.bold = k == 1 || k == 4;
            c.italic = k == 2 || k == 5;
            c.disabled = k >= 3;
            r.commands.push_back(c);
        }
        doc.roots.push_back(r);
    }
    EXPECT_EQ(ParseCustomFile(SerializeCustomFile(doc)), doc);
}

TEST(TreeFind, FindInOrderTable) {
    // The two lists run in parallel: sel says for each text whether the search may stop there.
    // Item 3 would match "at+cg" but is switched off.
    const std::vector<std::string> texts = {"Root", "AT", "AT+CGMM", "AT+CGMR", "Other", "at+cgsn"};
    const std::vector<bool> sel = {true, true, true, false, true, true};
    // The third option sets the direction, true for down. As the cases below show, the first makes
    // the search respect case, and the second lets "at" match "AT" but not "AT+CGMM".
    FindOptions down{false, false, true}, up{false, false, false};
    EXPECT_EQ(FindInOrder(texts, sel, 0, "at+cg", down), 2);
    EXPECT_EQ(FindInOrder(texts, sel, 2, "at+cg", down), 5);    // disabled 3 passed over
    EXPECT_EQ(FindInOrder(texts, sel, 5, "at+cg", down), 2);    // wraps
    EXPECT_EQ(FindInOrder(texts, sel, 2, "at+cg", up), 5);      // wraps upward
    EXPECT_EQ(FindInOrder(texts, sel, 2, "AT+CGMM", down), -1); // the start item is never tested
    // A start of -1 means that no item is current: the search then begins at the first item going
    // down and at the last going up, which is why the same text gives 2 and then 5.
    EXPECT_EQ(FindInOrder(texts, sel, -1, "at+cg", down), 2);
    EXPECT_EQ(FindInOrder(texts, sel, -1, "at+cg", up), 5);
    EXPECT_EQ(FindInOrder(texts, sel, -1, "root", up), 0);
    EXPECT_EQ(FindInOrder(texts, sel, 0, "", down), 1); // empty text: the next item
    EXPECT_EQ(FindInOrder(texts, sel, 0, "at+cg", {true, false, true}), 5);
    EXPECT_EQ(FindInOrder(texts, sel, 0, "at", {false, true, true}), 1);
    // Item 1 is the only full match but also the start, so a complete turn through the list ends
    // with -1.
    EXPECT_EQ(FindInOrder(texts, sel, 1, "at", {false, true, true}), -1);
    EXPECT_EQ(FindInOrder({}, {}, -1, "x", down), -1);
    EXPECT_EQ(FindInOrder({"\xE9t\xE9"}, {true}, -1, "\xC9T\xC9", down), 0); // Latin-1 letters fold
}
