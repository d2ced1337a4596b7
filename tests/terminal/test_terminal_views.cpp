// The output views: the bounded scroll-back (the log keeps everything) and
// scroll bars that show only while the text needs them.
#include "app/KestrixHalyardDlg.h"
#include "platform/MessageBox.h"
#include "terminal/CustomDlg.h"
#include "terminal/ScrollEdit.h"
#include "terminal/core/OutputView.h"
#include "tests/support/PumpTerminal.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewEnd.h"
#include "widgets/ScrollThumb.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cstdlib>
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

// The characters `bytes` take in a view (CR LF, LF and a lone CR are one
// line break each).
qsizetype ViewChars(const std::string& bytes) {
    qsizetype n = 0;
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) ++n;
    return n;
}

// Lets the view's own batch timer put what was appended into the document
// (the road a reply takes on screen) until it holds `chars` characters,
// with a generous limit.
bool LetBatchRun(CScrollEdit& view, qsizetype chars) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        if (view.document()->toPlainText().size() >= chars) {
            QApplication::processEvents(); // and what the batch posted (a layout)
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}
// Appends `bytes` and lets the batch put them in.
bool AppendAndLetRun(CScrollEdit& view, const std::string& bytes) {
    const qsizetype want = view.document()->toPlainText().size() + ViewChars(bytes);
    view.AppendBytes(bytes, QTextCharFormat());
    return LetBatchRun(view, want);
}

// A shown view of a fixed size and font.
struct ShownView {
    CScrollEdit view;
    explicit ShownView(QSize size = QSize(400, 240)) {
        QFont f = view.font();
        f.setPixelSize(12);
        view.setFont(f);
        view.resize(size);
        view.show();
        QApplication::processEvents();
    }
    ~ShownView() { view.hide(); }
};

} // namespace

// A terminal that shows its replies: typing AT again and again, each reply
// ("AT" echoed, "OK") put in by the view's own batch, the last line is on
// screen after every one of them, also long after the first page is full
// (the view used to freeze once its scroll bar was needed).
TEST(ViewFollowing, EveryShortReplyShowsAtTheEnd) {
    struct Case {
        const char* what;
        std::string reply;
        int replies;
    } cases[] = {
        {"AT", "AT\r\r\nOK\r\n", 80},
        {"AT+CSQ", "AT+CSQ\r\r\n+CSQ: 17,99\r\n\r\nOK\r\n", 60},
        {"a line per reply", "+CREG: 1\r\n", 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ShownView v;
        for (int i = 0; i < c.replies; ++i) {
            ASSERT_TRUE(AppendAndLetRun(v.view, c.reply));
            ASSERT_TRUE(EndVisible(v.view)) << "reply " << i + 1;
            ASSERT_TRUE(v.view.Following());
        }
        QScrollBar* bar = v.view.verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0); // the page is full: the view really scrolled
        EXPECT_EQ(bar->value(), bar->maximum());
    }
}

// What changes the view's room while it follows leaves it following: the
// horizontal bar that a wide line brings, a window made smaller, the tab
// shown again.
TEST(ViewFollowing, ARoomThatChangesKeepsTheEndInView) {
    ShownView v;
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(AppendAndLetRun(v.view, "AT\r\r\nOK\r\n"));
    ASSERT_TRUE(EndVisible(v.view));
    ASSERT_TRUE(AppendAndLetRun(v.view, "+URC: " + std::string(300, 'w') + "\r\n"));
    EXPECT_TRUE(v.view.HorzBarShown());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(AppendAndLetRun(v.view, "AT\r\r\nOK\r\n"));
        EXPECT_TRUE(EndVisible(v.view)) << "after the wide line, reply " << i + 1;
    }
    v.view.resize(400, 150);
    QApplication::processEvents();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(AppendAndLetRun(v.view, "AT\r\r\nOK\r\n"));
        EXPECT_TRUE(EndVisible(v.view)) << "in the smaller view, reply " << i + 1;
    }
    v.view.hide();
    const qsizetype before = v.view.document()->toPlainText().size();
    for (int i = 0; i < 10; ++i)
        v.view.AppendBytes("AT\r\r\nOK\r\n", QTextCharFormat());
    v.view.show();
    ASSERT_TRUE(LetBatchRun(v.view, before + 10 * ViewChars("AT\r\r\nOK\r\n")));
    EXPECT_TRUE(EndVisible(v.view)) << "shown again";
    ASSERT_TRUE(AppendAndLetRun(v.view, "AT\r\r\nOK\r\n"));
    EXPECT_TRUE(EndVisible(v.view));
}

// A view nobody can see (the Hex tab behind the Text tab, a closed
// terminal) costs the GUI thread nothing: its text waits, within the
// bounds, and goes in when the view is shown, which then shows its end.
TEST(ViewFollowing, AHiddenViewPutsItsTextInWhenShown) {
    ShownView v;
    v.view.SetScrollBackLines(300);
    ASSERT_TRUE(AppendAndLetRun(v.view, "before\r\n"));
    v.view.hide();
    const std::string text = Numbered(0, 2000);
    for (size_t at = 0; at < text.size(); at += 997)
        v.view.AppendBytes(text.substr(at, 997), QTextCharFormat());
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    EXPECT_EQ(v.view.document()->toPlainText(), "before\n"); // nothing went in
    v.view.show();
    ASSERT_TRUE(LetBatchRun(v.view, ViewChars(LastLines(text, 299))));
    EXPECT_TRUE(EndVisible(v.view));
    EXPECT_EQ(v.view.Bytes(), LastLines("before\r\n" + text, 300));
}

// One large insert (a restart's saved view, a burst) shows its end, and the
// replies after it too.
TEST(ViewFollowing, ABulkInsertShowsItsEnd) {
    ShownView v;
    v.view.AppendBytes(Numbered(0, 5000), QTextCharFormat());
    v.view.FlushPending();
    QApplication::processEvents();
    EXPECT_TRUE(EndVisible(v.view));
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(AppendAndLetRun(v.view, "OK\r\n"));
        EXPECT_TRUE(EndVisible(v.view)) << i;
    }
}

// Scrolled up, the view stays where the user put it; back at the end (the
// bar at its bottom, or Ctrl+End in the view) it follows again.
TEST(ViewFollowing, ScrolledUpStaysAndFollowsAgainAtTheEnd) {
    ShownView v;
    v.view.AppendBytes(Numbered(0, 200), QTextCharFormat());
    v.view.FlushPending();
    QApplication::processEvents();
    QScrollBar* bar = v.view.verticalScrollBar();
    ASSERT_TRUE(EndVisible(v.view));

    bar->setValue(bar->maximum() - 50); // as the wheel or the bar would
    EXPECT_FALSE(v.view.Following());
    const int kept = bar->value();
    const QString top = v.view.cursorForPosition(QPoint(2, 2)).block().text();
    for (int i = 200; i < 220; ++i) {
        ASSERT_TRUE(AppendAndLetRun(v.view, Numbered(i, i + 1)));
    }
    EXPECT_EQ(bar->value(), kept);
    EXPECT_EQ(v.view.cursorForPosition(QPoint(2, 2)).block().text(), top);
    EXPECT_FALSE(EndVisible(v.view));

    bar->setValue(bar->maximum()); // dragged back to the bottom
    EXPECT_TRUE(v.view.Following());
    ASSERT_TRUE(AppendAndLetRun(v.view, "OK\r\n"));
    EXPECT_TRUE(EndVisible(v.view));

    bar->setValue(0); // to the top, then Ctrl+End in the view
    EXPECT_FALSE(v.view.Following());
    QKeyEvent ctrlEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(&v.view, &ctrlEnd);
    QApplication::processEvents();
    EXPECT_TRUE(v.view.Following()) << bar->value() << " of " << bar->maximum();
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(AppendAndLetRun(v.view, "AT\r\r\nOK\r\n"));
    }
    EXPECT_TRUE(EndVisible(v.view));
}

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

// A view keeps at most its characters' bound however much comes, cut at a
// line start from the top: the newest text is what stays.
TEST(OutputViews, ACharacterBoundKeepsTheNewestText) {
    CScrollEdit view;
    view.SetMaxChars(100000);
    std::string hexLine;
    for (int i = 0; i < 1000; ++i)
        hexLine += "41 ";
    hexLine += "\r\n";
    for (int i = 0; i < 150; ++i) {
        view.AppendBytes(std::to_string(i) + ": " + hexLine, QTextCharFormat());
        if (i % 10 == 0) view.FlushPending();
    }
    view.AppendBytes("0d 0a 4c 41 53 54 0d 0a \r\n", QTextCharFormat());
    const std::string shown = view.Bytes();
    EXPECT_LE(view.document()->characterCount(), 100000 + 3100);
    EXPECT_GE(view.document()->characterCount(), 100000 / 2);
    EXPECT_EQ(shown.rfind("0d 0a 4c 41 53 54 0d 0a"), shown.size() - 25);
    // The top is cut at a line start: the first line is a whole one.
    const size_t colon = shown.find(':');
    ASSERT_NE(colon, std::string::npos);
    EXPECT_GT(std::stoi(shown.substr(0, colon)), 100);
    EXPECT_EQ(shown.substr(colon, shown.find('\n') - colon), ": " + hexLine.substr(0, hexLine.size() - 2));
}

// The Hex view keeps the dump of about the last MiB of traffic (three
// characters a byte), the Text view its own larger bound: both views
// together stay small after any amount of traffic.
TEST(OutputViews, TheHexViewIsBoundedInBytes) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    EXPECT_EQ(t->m_editHex->MaxChars(), output_view::kHexViewChars);
    EXPECT_EQ(t->m_editText->MaxChars(), output_view::kMaxViewChars);
    EXPECT_EQ(output_view::kHexViewChars, 3 * output_view::kHexViewBytes);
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

namespace {

// Where a user sees the thumb of a vertical bar, read from the bar as it is
// drawn: along its middle column, the longest run of rows (at least 8) that
// stand out from the track (the grey most rows have) by a plain contrast.
// The middle of that run as a part of the bar's length (0 top, 1 bottom);
// -1 when nothing stands out.
double ThumbSeenAt(QScrollBar* bar) {
    const QImage image = bar->grab().toImage();
    const int x = image.width() / 2;
    std::vector<int> grey;
    for (int y = 0; y < image.height(); ++y)
        grey.push_back(qGray(image.pixel(x, y)));
    std::vector<int> count(256, 0);
    for (int g : grey)
        ++count[static_cast<size_t>(g)];
    const int track = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
    int best = -1, bestLength = 0, start = -1;
    // The arrows at both ends are no part of it: a bar's width from each end.
    const int end = image.height() - image.width();
    for (int y = image.width(); y <= end; ++y) {
        const bool out = y < end && std::abs(grey[static_cast<size_t>(y)] - track) >= 40;
        if (out && start < 0) start = y;
        if (!out && start >= 0) {
            if (y - start > bestLength) best = start, bestLength = y - start;
            start = -1;
        }
    }
    if (bestLength < 8) return -1;
    return (best + bestLength / 2.0) / image.height();
}

} // namespace

// The Text view's vertical bar shows where the view is, as a user sees it:
// the thumb stands out from its track, at the bottom while the view shows
// the end, at the top once the view is at its start, and back at the bottom
// with Ctrl+End. The bar as the terminal window draws it.
TEST(OutputViews, TheThumbStandsOutWhereTheViewIs) {
    TempHome home;
    msg::Recorder rec;
    CKestrixHalyardDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    CCustomDlg* t = dlg.m_pTerminalDlg;
    t->resize(900, 600);
    t->show();
    for (int i = 0; i < 400; i += 4)
        t->AppendToTerminal(Numbered(i, i + 4));
    CScrollEdit* view = t->m_editText;
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_TRUE(PumpTerminalUntil(t, [&] { return bar->isVisible() && EndVisible(*view); }));
    QApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    double at = ThumbSeenAt(bar);
    EXPECT_GT(at, 0.75) << "following, the thumb is seen at " << at;

    bar->setValue(0); // the user takes it to the top
    QApplication::processEvents();
    at = ThumbSeenAt(bar);
    EXPECT_GE(at, 0.0) << "no thumb stands out";
    EXPECT_LT(at, 0.25) << "at the start, the thumb is seen at " << at;

    QKeyEvent ctrlEnd(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
    QApplication::sendEvent(view, &ctrlEnd);
    t->AppendToTerminal("OK\r\n");
    ASSERT_TRUE(PumpTerminalUntil(t, [&] { return view->Following() && EndVisible(*view); }));
    QApplication::processEvents();
    at = ThumbSeenAt(bar);
    EXPECT_GT(at, 0.75) << "following again, the thumb is seen at " << at;
    t->hide();
    EXPECT_EQ(rec.Count(), 0u);
}

// The thumb's colour has a plain contrast with the window it sits in, in a
// light palette and in a dark one, and grows stronger while it is pointed
// at and dragged.
TEST(OutputViews, TheThumbColourStandsOutInLightAndDarkPalettes) {
    struct Case {
        const char* name;
        QColor window, text;
    } cases[] = {
        {"light", QColor(0xef, 0xef, 0xef), QColor(0, 0, 0)},
        {"dark", QColor(0x35, 0x35, 0x35), QColor(0xff, 0xff, 0xff)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPalette p;
        p.setColor(QPalette::Window, c.window);
        p.setColor(QPalette::WindowText, c.text);
        const int window = qGray(c.window.rgb());
        const int idle = std::abs(qGray(scrollthumb::ThumbColour(p, false, false).rgb()) - window);
        const int hover = std::abs(qGray(scrollthumb::ThumbColour(p, true, false).rgb()) - window);
        const int pressed = std::abs(qGray(scrollthumb::ThumbColour(p, true, true).rgb()) - window);
        EXPECT_GE(idle, 60);
        EXPECT_GT(hover, idle);
        EXPECT_GT(pressed, hover);
    }
}
