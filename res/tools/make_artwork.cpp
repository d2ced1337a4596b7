// Draws the program's pictures into res/art/ (run once after changing it):
//   g++ -std=c++20 -fPIC make_artwork.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_artwork
//   QT_QPA_PLATFORM=offscreen /tmp/make_artwork <res/art folder>
// Every picture is named by the number the dialogs ask for.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

static QString g_out;

static void Save(const QImage& img, const QString& name) {
    img.save(g_out + "/" + name + ".png");
}

static QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// --- main window backgrounds -------------------------------------------------
static void Background(const QString& name, QColor top, QColor bottom, QColor line) {
    QImage img = Canvas(400, 400);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 400, 400);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(img.rect(), g);
    // faint traces, like a circuit board
    p.setPen(QPen(line, 1.2));
    for (int i = 0; i < 14; ++i) {
        int y = 14 + i * 28;
        QPainterPath path;
        path.moveTo(0, y);
        path.lineTo(60 + (i * 37) % 90, y);
        path.lineTo(80 + (i * 37) % 90, y + 14);
        path.lineTo(400, y + 14);
        p.drawPath(path);
        p.setBrush(line);
        p.drawEllipse(QPointF(60 + (i * 37) % 90, y), 2.2, 2.2);
        p.setBrush(Qt::NoBrush);
    }
    // the identity panel in the middle
    QRectF panel(134, 134, 132, 132);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawRoundedRect(panel, 10, 10);
    Save(img, name);
}

// --- image buttons ----------------------------------------------------------
using Glyph = void (*)(QPainter&, const QRectF&, QColor);

static void Button(const QString& name, int size, QColor base, Glyph glyph, const QString& label, bool hot) {
    QImage img = Canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(4, 4, size - 8, size - 8);
    if (hot) {
        QRadialGradient glow(r.center(), size / 2.0);
        glow.setColorAt(0.75, QColor(255, 255, 255, 160));
        glow.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QRectF(0, 0, size, size));
    }
    QColor c = hot ? base.lighter(125) : base;
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.lighter(140));
    g.setColorAt(1, c.darker(115));
    p.setPen(QPen(c.darker(160), 2));
    p.setBrush(g);
    p.drawRoundedRect(r, size * 0.18, size * 0.18);
    QRectF icon(r.left() + r.width() * 0.2, r.top() + r.height() * 0.12, r.width() * 0.6, r.height() * 0.56);
    glyph(p, icon, Qt::white);
    QFont f("DejaVu Sans");
    f.setPixelSize(size >= 120 ? 14 : 12);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(r.left(), r.bottom() - r.height() * 0.28, r.width(), r.height() * 0.24),
               Qt::AlignCenter, label);
    Save(img, name);
}

static void Envelope(QPainter& p, const QRectF& r, QColor c) {
    QRectF e(r.left(), r.top() + r.height() * 0.18, r.width(), r.height() * 0.64);
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(e, 4, 4);
    QPainterPath v;
    v.moveTo(e.topLeft());
    v.lineTo(e.center().x(), e.center().y() + 2);
    v.lineTo(e.topRight());
    p.drawPath(v);
}

static void Gear(QPainter& p, const QRectF& r, QColor c) {
    QPointF m = r.center();
    double R = std::min(r.width(), r.height()) / 2.0;
    QPainterPath path;
    for (int i = 0; i < 16; ++i) {
        double a = i * M_PI / 8;
        double rad = (i % 2 == 0) ? R : R * 0.78;
        QPointF pt(m.x() + rad * std::cos(a), m.y() + rad * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    path.addEllipse(m, R * 0.32, R * 0.32);
    path.setFillRule(Qt::OddEvenFill);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(path);
}

static void Book(QPainter& p, const QRectF& r, QColor c) {
    QRectF b(r.left() + r.width() * 0.15, r.top(), r.width() * 0.7, r.height());
    p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(b, 3, 3);
    p.drawLine(QPointF(b.left() + 8, b.top()), QPointF(b.left() + 8, b.bottom()));
    // a SIM card on the cover
    QRectF sim(b.left() + b.width() * 0.35, b.top() + b.height() * 0.25, b.width() * 0.45, b.height() * 0.45);
    QPainterPath s;
    s.moveTo(sim.left(), sim.top());
    s.lineTo(sim.right() - sim.width() * 0.3, sim.top());
    s.lineTo(sim.right(), sim.top() + sim.width() * 0.3);
    s.lineTo(sim.right(), sim.bottom());
    s.lineTo(sim.left(), sim.bottom());
    s.closeSubpath();
    p.setBrush(c);
    p.drawPath(s);
}

static void Plug(QPainter& p, const QRectF& r, QColor c, bool broken) {
    p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    double cx = r.center().x(), cy = r.center().y();
    double w = r.width();
    double gap = broken ? w * 0.12 : 0;
    // left half: socket
    QRectF left(r.left() + w * 0.05, cy - w * 0.16, w * 0.28, w * 0.32);
    p.drawRoundedRect(left, 4, 4);
    p.drawLine(QPointF(r.left() - w * 0.05, cy), left.topLeft() + QPointF(0, left.height() / 2));
    // right half: plug with prongs
    QRectF right(cx + gap, cy - w * 0.16, w * 0.28, w * 0.32);
    p.drawRoundedRect(right, 4, 4);
    p.drawLine(QPointF(right.left(), cy - w * 0.08),
               QPointF(right.left() - w * 0.14 + gap * 0, cy - w * 0.08));
    p.drawLine(QPointF(right.left(), cy + w * 0.08),
               QPointF(right.left() - w * 0.14 + gap * 0, cy + w * 0.08));
    p.drawLine(QPointF(right.right(), cy), QPointF(r.right() + w * 0.05, cy));
    if (broken) {
        p.setPen(QPen(c, 3));
        p.drawLine(QPointF(cx - w * 0.02, r.top()), QPointF(cx - w * 0.1, r.top() + w * 0.15));
        p.drawLine(QPointF(cx + w * 0.02, r.bottom()), QPointF(cx + w * 0.1, r.bottom() - w * 0.15));
    }
}
static void PlugOn(QPainter& p, const QRectF& r, QColor c) {
    Plug(p, r, c, false);
}
static void PlugOff(QPainter& p, const QRectF& r, QColor c) {
    Plug(p, r, c, true);
}

static void Handset(QPainter& p, const QRectF& r, QColor c) {
    QPainterPath h;
    double w = r.width(), x = r.left(), y = r.top();
    h.moveTo(x + w * 0.15, y + w * 0.05);
    h.cubicTo(x - w * 0.05, y + w * 0.3, x + w * 0.45, y + w * 0.95, x + w * 0.8, y + w * 0.85);
    h.lineTo(x + w * 0.9, y + w * 0.68);
    h.lineTo(x + w * 0.68, y + w * 0.55);
    h.lineTo(x + w * 0.58, y + w * 0.66);
    h.cubicTo(x + w * 0.45, y + w * 0.6, x + w * 0.32, y + w * 0.45, x + w * 0.28, y + w * 0.34);
    h.lineTo(x + w * 0.38, y + w * 0.24);
    h.lineTo(x + w * 0.28, y);
    h.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(h);
}

static void Chart(QPainter& p, const QRectF& r, QColor c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    double bw = r.width() / 5.5;
    double heights[] = {0.35, 0.6, 0.45, 0.9};
    for (int i = 0; i < 4; ++i) {
        double h = r.height() * heights[i];
        p.drawRoundedRect(QRectF(r.left() + i * bw * 1.4, r.bottom() - h, bw, h), 2, 2);
    }
}

static void Screen(QPainter& p, const QRectF& r, QColor c) {
    QRectF s(r.left(), r.top() + r.height() * 0.08, r.width(), r.height() * 0.78);
    p.setPen(QPen(c, 3));
    p.setBrush(QColor(20, 30, 50, 140));
    p.drawRoundedRect(s, 5, 5);
    QFont f("DejaVu Sans Mono");
    f.setPixelSize(static_cast<int>(s.height() * 0.5));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(120, 255, 140));
    p.drawText(s.adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, ">_");
}

static void Power(QPainter& p, const QRectF& r, QColor c) {
    p.setPen(QPen(c, 5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QRectF a = r.adjusted(r.width() * 0.1, r.height() * 0.1, -r.width() * 0.1, -r.height() * 0.05);
    p.drawArc(a, 120 * 16, 300 * 16);
    p.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.center().y()));
}

// --- LEDs ------------------------------------------------------------------
static void Led(const QString& name, QColor c, const QString& mark) {
    QImage img = Canvas(12, 12);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(4.5, 4.5), 6);
    g.setColorAt(0, c.lighter(170));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(180), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, 10, 10));
    if (!mark.isEmpty()) {
        QFont f("DejaVu Sans");
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, 0, 12, 12), Qt::AlignCenter, mark);
    }
    Save(img, name);
}

// --- terminal background tiles ---------------------------------------------
static void Tile(const QString& name, QColor a, QColor b) {
    QImage img = Canvas(64, 64);
    QPainter p(&img);
    p.fillRect(img.rect(), a);
    p.setPen(QPen(b, 1));
    for (int i = -64; i < 64; i += 8)
        p.drawLine(i, 64, i + 64, 0);
    Save(img, name);
}

// --- toolbar and small icons -------------------------------------------------
template <typename F> static void Small(const QString& name, int size, F draw) {
    QImage img = Canvas(size, size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p, size);
    Save(img, name);
}

static void Doc(QPainter& p, QColor fill) {
    p.setPen(QPen(QColor(60, 70, 90), 1.3));
    p.setBrush(fill);
    QPainterPath d;
    d.moveTo(5, 2);
    d.lineTo(15, 2);
    d.lineTo(20, 7);
    d.lineTo(20, 22);
    d.lineTo(5, 22);
    d.closeSubpath();
    p.drawPath(d);
}

static void Letter(QPainter& p, const QString& t, int px, QColor c, QRectF r) {
    QFont f("DejaVu Sans");
    f.setPixelSize(px);
    f.setBold(true);
    p.setFont(f);
    p.setPen(c);
    p.drawText(r, Qt::AlignCenter, t);
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    g_out = argc > 1 ? argv[1] : "res/art";

    Background("257", QColor(0xcf, 0xdc, 0xf0), QColor(0x7f, 0x9c, 0xc8), QColor(255, 255, 255, 70));
    Background("260", QColor(0xcf, 0xee, 0xe4), QColor(0x6f, 0xb0, 0xa0), QColor(255, 255, 255, 70));
    Background("272", QColor(0xf6, 0xd8, 0xf0), QColor(0xc8, 0x86, 0xc0), QColor(255, 255, 255, 80));

    struct B {
        const char* normal;
        const char* hot;
        int size;
        QColor color;
        Glyph glyph;
        const char* label;
    } buttons[] = {
        {"178", "169", 120, QColor(0x2f, 0x7d, 0xc8), Envelope, "SMS"},
        {"185", "186", 104, QColor(0x5a, 0x6b, 0x80), Gear, "Settings"},
        {"176", "177", 120, QColor(0x2f, 0x9a, 0x8a), Book, "Phonebook"},
        {"181", "182", 104, QColor(0x2e, 0x9e, 0x48), PlugOn, "Connect"},
        {"179", "180", 104, QColor(0xc0, 0x3a, 0x2e), PlugOff, "Disconnect"},
        {"172", "173", 120, QColor(0x6a, 0x4c, 0xb8), Handset, "Calls"},
        {"256", "255", 104, QColor(0xd8, 0x8a, 0x1e), Chart, "IoT"},
        {"174", "175", 120, QColor(0x2a, 0x3c, 0x5a), Screen, "AT Terminal"},
        {"183", "184", 104, QColor(0x80, 0x2a, 0x2a), Power, "Exit"},
    };
    for (const B& b : buttons) {
        Button(b.normal, b.size, b.color, b.glyph, b.label, false);
        Button(b.hot, b.size, b.color, b.glyph, b.label, true);
    }

    Led("206", QColor(0x20, 0xb0, 0x30), "");
    Led("207", QColor(0x1c, 0x4a, 0x22), "");
    Led("209", QColor(0x90, 0x90, 0x90), "?");
    Led("215", QColor(0xe8, 0x60, 0x10), "");
    Led("217", QColor(0x5a, 0x2a, 0x10), "");
    Led("220", QColor(0xb0, 0xb0, 0xb0), "x");

    Tile("275", QColor(0xee, 0xf2, 0xfa), QColor(0xe0, 0xe8, 0xf6));
    Tile("276", QColor(0xfa, 0xee, 0xf8), QColor(0xf2, 0xdc, 0xee));
    Tile("277", QColor(0xee, 0xfa, 0xf4), QColor(0xdc, 0xf2, 0xe6));

    Small("32792", 24, [](QPainter& p, int) { // clear screen
        Doc(p, Qt::white);
        p.setPen(QPen(QColor(200, 40, 40), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(8, 9, 17, 18);
        p.drawLine(17, 9, 8, 18);
    });
    Small("32793", 24, [](QPainter& p, int) { // set log file name
        Doc(p, QColor(0xff, 0xf8, 0xdc));
        p.setPen(QPen(QColor(40, 80, 160), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(9, 19, 19, 9);
        p.setPen(QPen(QColor(250, 200, 80), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(17, 11, 19, 9);
    });
    Small("32794", 24, [](QPainter& p, int) { // logging
        Doc(p, Qt::white);
        p.setPen(QPen(QColor(90, 100, 120), 1.2));
        for (int y = 8; y <= 16; y += 4)
            p.drawLine(8, y, 17, y);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QPointF(17, 18), 4, 4);
    });
    Small("32803", 24,
          [](QPainter& p, int) { Letter(p, "A-", 12, QColor(40, 60, 110), QRectF(0, 0, 24, 24)); });
    Small("32804", 24,
          [](QPainter& p, int) { Letter(p, "A+", 17, QColor(40, 60, 110), QRectF(0, 0, 24, 24)); });
    Small("32805", 24, [](QPainter& p, int) { // reflash: chip with a circular arrow
        p.setPen(QPen(QColor(50, 50, 60), 1.2));
        p.setBrush(QColor(70, 80, 100));
        p.drawRect(6, 6, 12, 12);
        for (int i = 0; i < 3; ++i) {
            p.drawLine(8 + i * 4, 3, 8 + i * 4, 6);
            p.drawLine(8 + i * 4, 18, 8 + i * 4, 21);
        }
        p.setPen(QPen(QColor(250, 190, 40), 2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(8, 8, 8, 8), 30 * 16, 280 * 16);
    });
    Small("32806", 24, [](QPainter& p, int) { // transfer
        p.setPen(QPen(QColor(30, 120, 60), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(4, 8, 19, 8);
        p.drawLine(15, 4, 19, 8);
        p.drawLine(15, 12, 19, 8);
        p.setPen(QPen(QColor(40, 80, 170), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(20, 16, 5, 16);
        p.drawLine(9, 12, 5, 16);
        p.drawLine(9, 20, 5, 16);
    });
    Small("32808", 24, [](QPainter& p, int) { // network analyzer: signal bars
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 110, 190));
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(3 + i * 5, 20 - (i + 1) * 4, 3.5, (i + 1) * 4));
    });
    Small("32850", 24, [](QPainter& p, int) { // band selection: bands on a frequency axis, some chosen
        p.setPen(QPen(QColor(60, 70, 90), 1.2));
        p.drawLine(2, 20, 22, 20);
        const int heights[] = {12, 7, 14, 9};
        for (int i = 0; i < 4; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(i % 2 == 0 ? QColor(40, 150, 80) : QColor(170, 180, 195));
            p.drawRect(QRectF(3 + i * 5, 20 - heights[i], 3.5, heights[i]));
        }
    });
    Small("32815", 24, [](QPainter& p, int) { // download application
        p.setPen(QPen(QColor(50, 50, 60), 1.2));
        p.setBrush(QColor(70, 80, 100));
        p.drawRect(5, 14, 14, 7);
        p.setPen(QPen(QColor(30, 140, 60), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(12, 2, 12, 11);
        p.drawLine(8, 7, 12, 11);
        p.drawLine(16, 7, 12, 11);
    });
    Small("32788", 24, [](QPainter& p, int) { // start
        QPainterPath t;
        t.moveTo(7, 4);
        t.lineTo(20, 12);
        t.lineTo(7, 20);
        t.closeSubpath();
        p.setPen(QPen(QColor(20, 100, 40), 1));
        p.setBrush(QColor(40, 170, 70));
        p.drawPath(t);
    });
    Small("32807", 24, [](QPainter& p, int) { // stop
        p.setPen(QPen(QColor(120, 20, 20), 1));
        p.setBrush(QColor(210, 50, 50));
        p.drawRoundedRect(QRectF(5, 5, 14, 14), 2, 2);
    });
    Small("193_0", 16,
          [](QPainter& p, int) { Letter(p, "T", 12, QColor(40, 60, 110), QRectF(0, 0, 16, 16)); });
    Small("193_1", 16,
          [](QPainter& p, int) { Letter(p, "0x", 9, QColor(180, 20, 20), QRectF(0, 0, 16, 16)); });
    Small("266", 24, [](QPainter& p, int) { // sequencing
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 120, 200));
        for (int i = 0; i < 3; ++i)
            p.drawRoundedRect(QRectF(3 + i * 7, 8, 5, 8), 1, 1);
    });
    Small("267", 24, [](QPainter& p, int) { // looping
        p.setPen(QPen(QColor(200, 120, 20), 3));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(4, 4, 16, 16), 45 * 16, 300 * 16);
    });
    Small("128", 64, [](QPainter& p, int s) { // application icon
        QLinearGradient g(0, 0, 0, s);
        g.setColorAt(0, QColor(0x4a, 0x7c, 0xc0));
        g.setColorAt(1, QColor(0x1e, 0x3a, 0x6a));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(2, 2, s - 4, s - 4), 12, 12);
        Letter(p, "AT", 26, Qt::white, QRectF(0, 0, s, s));
    });
    return 0;
}
