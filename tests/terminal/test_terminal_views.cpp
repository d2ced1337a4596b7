// The output views: the bounded scroll-back (the log keeps everything) and
// scroll bars that show only while the text needs them.
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/OutputView.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string Numbered(int from, int to, const char* end = "\r\n") {
    std::string s;
    for (int i = from; i < to; ++i)
        s += "line " + std::to_string(i) + end;
    return s;
}

// What a view holding the last `keep` lines of `text` shows (as Bytes() gives it).
std::string LastLines(const std::string& text, int keep) {
    std::vector<std::string> lines{""};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r')
            lines.emplace_back();
        else
            lines.back() += text[i];
    }
    const size_t first = lines.size() > static_cast<size_t>(keep) ? lines.size() - keep : 0;
    std::string out;
    for (size_t i = first; i < lines.size(); ++i)
        out += lines[i] + (i + 1 < lines.size() ? "\n" : "");
    return out;
}

} // namespace

// However the text comes in (many small appends, two formats taking turns,
// lines and CR LF pairs cut between appends) and however often it is put on
// screen, the view ends up with exactly the last lines of it.
TEST(OutputViews, ScrollBackKeepsExactlyTheLastLines) {
    QTextCharFormat plain, bold;
    bold.setFontWeight(QFont::Bold);
    struct Case {
        const char* what;
        int keep;
        int lines;
        size_t piece;   // bytes per append
        int flushEvery; // appends between flushes (0: only at the end)
    } cases[] = {
        {"fewer lines than kept", 100, 60, 7, 3},
        {"many lines, flushed often", 100, 1000, 13, 5},
        {"many lines, flushed only at the end", 100, 5000, 11, 0},
        {"whole lines per append", 150, 3000, 12, 0},
        {"large appends", 120, 20000, 4096, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CScrollEdit view;
        view.SetScrollBackLines(c.keep);
        const std::string text = Numbered(0, c.lines);
        int appends = 0;
        for (size_t at = 0; at < text.size(); at += c.piece) {
            view.AppendBytes(text.substr(at, c.piece), (appends % 2) ? bold : plain);
            if (c.flushEvery > 0 && ++appends % c.flushEvery == 0) view.FlushPending();
            ++appends;
        }
        EXPECT_EQ(view.Bytes(), LastLines(text, c.keep));
        EXPECT_LE(view.document()->blockCount(), c.keep);
    }
}

TEST(OutputViews, ScrollBackIsBoundedEitherWay) {
    CScrollEdit view;
    EXPECT_EQ(view.ScrollBackLines(), output_view::kDefaultScrollBackLines);
    view.SetScrollBackLines(5);
    EXPECT_EQ(view.ScrollBackLines(), output_view::kMinScrollBackLines);
    view.SetScrollBackLines(2000000000);
    EXPECT_EQ(view.ScrollBackLines(), output_view::kMaxScrollBackLines);
    // Lines already shown are cut to a smaller scroll-back at once.
    view.SetScrollBackLines(1000);
    view.AppendBytes(Numbered(0, 900), QTextCharFormat());
    view.FlushPending();
    view.SetScrollBackLines(100);
    EXPECT_EQ(view.Bytes(), LastLines(Numbered(0, 900), 100));
}

// The terminal: both views keep the scroll-back set in the settings, the log
// keeps every line.
TEST(OutputViews, TheTerminalsViewsFollowTheSettingAndTheLogKeepsAll) {
    TempHome home;
    TempHome::Write(home.Ini(), "[General]\nScrollBackLines=300\nEnableHexTabLog=1\n");
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    EXPECT_EQ(dlg.m_nScrollBackLines, 300);
    EXPECT_EQ(t->m_editText->ScrollBackLines(), 300);
    EXPECT_EQ(t->m_editHex->ScrollBackLines(), 300);
    t->OnLogging();
    for (int i = 0; i < 2000; i += 4)
        t->AppendToTerminal(Numbered(i, i + 4));
    t->FlushOutput();
    EXPECT_EQ(t->m_editText->Bytes(), LastLines(Numbered(0, 2000), 300));
    EXPECT_LE(t->m_editHex->document()->blockCount(), 300);
    const std::string log = TempHome::Read(t->m_strLogFile);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2000);
    EXPECT_NE(log.find("<<<:  line 0\r\n"), std::string::npos);
    EXPECT_NE(log.find("<<<:  line 1999\r\n"), std::string::npos);
    EXPECT_EQ(rec.Count(), 0u);
}

// Measured with a width of 7 per character, a line height of 10 and 100 x 50
// of room: a bar is needed when the text is at least as wide or as high.
TEST(OutputViews, ScrollBarsAreNeededByWidthAndLineCount) {
    const auto width = [](std::string_view s) { return static_cast<int>(s.size()) * 7; };
    struct Case {
        const char* text;
        int widest, lines;
        bool horz, vert;
    } cases[] = {
        {"", 0, 1, false, false},
        {"short\r\nlines\r\n", 35, 3, false, false}, // the empty last piece counts
        {"0123456789abcd\r", 98, 1, false, false},   // one trailing CR is not measured
        {"0123456789abcde", 105, 1, true, false},    // as wide as the room
        {"a\nb\nc\nd", 7, 4, false, false},
        {"a\nb\nc\nd\n", 7, 5, false, true},                                  // as high as the room
        {"0123456789abcdefghij\nthis is wider still\n", 140, 3, true, false}, // measuring stops at the room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const output_view::TextExtent e = output_view::Measure(c.text, width, 100);
        EXPECT_EQ(e.widest, c.widest);
        EXPECT_EQ(e.lines, c.lines);
        const output_view::ScrollBars b = output_view::Needed(e, 10, 100, 50);
        EXPECT_EQ(b.horz, c.horz);
        EXPECT_EQ(b.vert, c.vert);
    }
}

TEST(OutputViews, AViewShowsItsBarsOnlyWhileTheTextNeedsThem) {
    CScrollEdit view;
    QFont f = view.font();
    f.setPixelSize(12);
    view.setFont(f);
    view.resize(300, 200);
    view.show();
    QApplication::processEvents();
    auto bars = [&] {
        return std::make_pair(view.horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn,
                              view.verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn);
    };
    EXPECT_EQ(bars(), std::make_pair(false, false));
    view.AppendBytes("OK\r\n", QTextCharFormat());
    view.FlushPending();
    EXPECT_EQ(bars(), std::make_pair(false, false));
    view.AppendBytes(Numbered(0, 100), QTextCharFormat());
    view.FlushPending();
    EXPECT_EQ(bars(), std::make_pair(false, true));
    view.AppendBytes(std::string(2000, 'x') + "\r\n", QTextCharFormat());
    view.FlushPending();
    EXPECT_EQ(bars(), std::make_pair(true, true));
    EXPECT_TRUE(view.HorzBarShown());
    view.ClearAll();
    EXPECT_EQ(bars(), std::make_pair(false, false));
    // The check after a typed character measures what the view holds.
    view.UpdateScrollBars(std::string(2000, 'y'));
    EXPECT_EQ(bars(), std::make_pair(true, false));
    view.UpdateScrollBars("");
    EXPECT_EQ(bars(), std::make_pair(false, false));
    view.hide();
}
