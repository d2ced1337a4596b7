#include "terminal/core/TerminalLines.h"

#include <cstddef>

namespace terminal_lines {

static int InputIcon(int v) {
    return v < 0 ? kIconUnknown : (v ? kIconOn : kIconOff);
}
static int OutputIcon(int v) {
    return v < 0 ? kIconNotAvailable : (v ? kIconOutOn : kIconOutOff);
}

bool HasLines(const Readings& r) {
    return !r.open || r.dsr >= 0 || r.ri >= 0 || r.dcd >= 0 || r.cts >= 0 || r.rts >= 0 || r.dtr >= 0;
}

bool Toggleable(const std::array<int, 6>& icons, int index) {
    const int icon = icons[static_cast<std::size_t>(index)];
    return icon == kIconOutOn || icon == kIconOutOff;
}

std::array<int, 6> Icons(const Readings& r, int flowControl, CtsWatch& watch) {
    if (!r.open)
        return {kIconUnknown, kIconUnknown, kIconUnknown, kIconUnknown, kIconNotAvailable, kIconNotAvailable};
    if (!HasLines(r)) {
        // A port without modem lines (a pseudo-terminal): nothing to show, and
        // no CTS to watch.
        watch.lastCts = -1;
        watch.ctsDropped = false;
        return {kIconNotAvailable, kIconNotAvailable, kIconNotAvailable,
                kIconNotAvailable, kIconNotAvailable, kIconNotAvailable};
    }
    std::array<int, 6> icons{InputIcon(r.dsr), InputIcon(r.ri), InputIcon(r.dcd), 0, 0, 0};
    if (r.cts < 0) {
        icons[3] = kIconNotAvailable;
        watch.lastCts = -1;
        watch.ctsDropped = false;
    } else {
        icons[3] = r.cts ? kIconOn : kIconOff;
        watch.ctsDropped = !r.cts && watch.lastCts == 1;
        watch.lastCts = r.cts ? 1 : 0;
    }
    if (flowControl == 1) {
        icons[4] = OutputIcon(r.rts);
        icons[5] = OutputIcon(r.dtr);
    } else {
        icons[4] = icons[5] = kIconNotAvailable;
    }
    return icons;
}

} // namespace terminal_lines
