// The modem-line LEDs of the terminal's status bar, and the CTS watch.
#pragma once

#include <array>

namespace terminal_lines {

// Icons of the LED panes.
constexpr int kIconOn = 206;           // input line on
constexpr int kIconOff = 207;          // input line off
constexpr int kIconUnknown = 209;      // input line unknown (no port)
constexpr int kIconOutOn = 215;        // output line on
constexpr int kIconOutOff = 217;       // output line off
constexpr int kIconNotAvailable = 220; // read failed, no port, or outputs not under manual control

// One reading of the lines: 1 on, 0 off, -1 the read failed.
struct Readings {
    bool open = false; // a channel exists and is open
    int dsr = -1, ri = -1, dcd = -1, cts = -1, rts = -1, dtr = -1;
};

struct CtsWatch {
    int lastCts = -1;        // CTS at the last update (1, 0, -1 unknown)
    bool ctsDropped = false; // CTS went from 1 to 0 at the last update
};

// False when the channel is open but not one line could be read: the port
// has no modem lines at all (a pseudo-terminal).
bool HasLines(const Readings& r);

// Icons for DSR, RI, DCD, CTS, RTS, DTR. `flowControl` 1 is manual RTS/DTR.
// Updates the CTS watch when the channel is open. A port without modem lines
// shows "not available" on all six.
std::array<int, 6> Icons(const Readings& r, int flowControl, CtsWatch& watch);

// True when the output LED at `index` (4 RTS, 5 DTR) of `icons` may be
// toggled by a double click: it shows a state read from the port.
bool Toggleable(const std::array<int, 6>& icons, int index);

} // namespace terminal_lines

// Access to the modem lines of the open port, as the status bar needs it.
// The terminal reaches the channel through this, so the LED logic can be
// driven by a scripted line state where no real lines exist.
class TerminalLineAccess {
public:
    enum Line { Dsr, Ri, Dcd, Cts, Rts, Dtr };
    virtual ~TerminalLineAccess() = default;
    virtual bool IsOpen() = 0;
    // 1 on, 0 off, -1 the read failed.
    virtual int Get(Line line) = 0;
    virtual bool Set(Line line, bool on) = 0;
};
