// Serial-port (tty) helper over termios and the tty ioctls.
//
// Every function takes an open descriptor and returns 0 on success and -1 on
// failure with errno set, unless its comment says otherwise. Nothing here
// keeps state apart from the modem seam below.
//
// Modem lines and error counters (TIOCMGET/TIOCMBIS/TIOCMBIC/TIOCGICOUNT) go
// through a replaceable table, ModemOps, because a pseudo-terminal carries
// data but no modem lines: there these ioctls fail with ENOTTY, which means
// "modem lines not available" and is reported as kNotAvailable, never as a
// failed open. Tests install their own table to stand in for real lines.
#pragma once

#include <cstdint>
#include <string>

struct termios;

namespace tty {

// Result of a modem-line or counter operation.
enum LineResult {
    kOk = 0,           // done
    kNotAvailable = 1, // the device has no modem lines or counters (pty: ENOTTY)
    kFailed = -1,      // the ioctl failed otherwise; errno says why
};

// Modem-line bits, the kernel's TIOCM_* values.
enum : int {
    kDtr = 0x002, // TIOCM_DTR
    kRts = 0x004, // TIOCM_RTS
    kCts = 0x020, // TIOCM_CTS
    kDcd = 0x040, // TIOCM_CAR
    kRi = 0x080,  // TIOCM_RNG
    kDsr = 0x100, // TIOCM_DSR
};

// Running error counts of a serial driver (a subset of serial_icounter_struct).
struct Counters {
    uint32_t frame = 0;
    uint32_t overrun = 0; // character overrun in the UART
    uint32_t parity = 0;
    uint32_t brk = 0;
    uint32_t bufOverrun = 0; // receive queue overrun in the driver
};

// The seam for the ioctls a pty lacks. Each returns a LineResult.
struct ModemOps {
    int (*getBits)(int fd, int* bits);
    int (*setBits)(int fd, int bits);
    int (*clearBits)(int fd, int bits);
    int (*getCounters)(int fd, Counters* out);
    // Waits until one of the input lines in `bits` (kCts, kDsr, kDcd, kRi)
    // changes (TIOCMIWAIT): kOk when one did; kNotAvailable when the driver
    // cannot tell (a pty, some USB adapters); kFailed with errno EINTR when
    // the thread was interrupted (plat::InterruptThread), or another errno
    // (EIO: the port is gone). Null in a table: never available.
    int (*waitChange)(int fd, int bits);
};

// The table in use (the real ioctls unless a test installed its own).
const ModemOps& Modem();
// Installs `ops` for every later call; nullptr restores the real ioctls.
// `ops` must outlive its use. Not meant to be switched while ports are open.
void SetModemOps(const ModemOps* ops);

// Device path of a port name: a name containing '/' is used as given, any
// other (such as "ttyUSB0") is looked up under "/dev/".
std::string DevicePath(const std::string& name);

// Opens `path` read-write, non-blocking, without becoming the controlling
// terminal. With `exclusive`, other opens are refused too (TIOCEXCL, and an
// advisory flock so that a second copy of this program is refused even as
// root). Returns the descriptor, or -1 with errno set (nothing stays open).
int Open(const std::string& path, bool exclusive);
// Gives up exclusive use and closes. Returns close()'s result.
int Close(int fd);

// Raw 8-bit mode: no line editing, echo, signals or byte translation; the
// receiver on; modem control lines ignored for open (CLOCAL); reads return at
// once with what the driver holds (VMIN = VTIME = 0). Parity checking (INPCK)
// is left as it is.
int MakeRaw(int fd);

// Sets the input and output speed. Speeds with a B-constant are set through
// termios; any other positive speed (14400, 28800, 250000 ...) through the
// termios2 interface. A speed of 0 or below is refused with EINVAL: on a tty,
// speed 0 means "hang up".
int SetSpeed(int fd, long baud);
// The output speed in baud (works for both kinds), or -1 with errno.
long GetSpeed(int fd);
// The B-constant of a standard speed, or 0 when there is none.
unsigned StandardSpeedCode(long baud);

// Line format. Parity letters: 'E' even, 'O' odd, 'M' mark, 'S' space,
// 'N' none; data bits 5..8; stop bits 1 or 2.
struct Format {
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
};
// Reads a format text such as "N81", "E71", "O82": the first letter is the
// parity ('E', 'O', 'M' as named; 'N', 'S' and any other letter mean none),
// the second the data-bit digit (any character is taken at its digit value),
// the third "2" for two stop bits, anything else one. A text shorter than
// three characters gives N, 8, 1.
Format ParseFormat(const char* text);
// Sets the size, parity and stop bits of `t` for `f` (other bits kept).
// Data bits outside 5..8 are refused: -1 with EINVAL, `t` unchanged.
int FormatToTermios(termios* t, const Format& f);
// Applies a format (tcgetattr, FormatToTermios, tcsetattr). Note that a
// pseudo-terminal accepts any format but always keeps 8 data bits and no
// parity enable.
int ApplyFormat(int fd, const Format& f);

// Flow control by letter: 'H' hardware (RTS/CTS), 'C' CTS only (the kernel
// has only RTS/CTS together, so this is RTS/CTS and the caller lowers RTS),
// 'S' software XON/XOFF with 0x11/0x13, anything else none.
int ApplyFlow(int fd, char letter);
// The termios part of ApplyFlow on `t`.
void FlowToTermios(termios* t, char letter);

// Bytes still queued for sending, or -1.
int OutputCount(int fd);
// Drops what the driver still holds for sending (tcflush TCOFLUSH). 0, or -1.
int DropOutput(int fd);
// Whether the port is the terminal side of a pseudo-terminal (/dev/pts/N, or
// an old BSD one). Its driver counts nothing as queued for sending (TIOCOUTQ
// reads 0): what its reader has not taken yet waits on the reader's side, and
// a drop of the output drops that too.
bool IsPseudoTerminal(int fd);

// The system's text for an errno value ("Input/output error").
std::string ErrorText(int err);
// Why a port could not be opened, for the engineer: the system's text, with
// what to do where that is known (an advisory lock held by another program
// reads as busy). No permission: see the form with the path.
std::string OpenFailureReason(int err);
// The same for `path`: no permission gets the hint of AccessHint.
std::string OpenFailureReason(int err, const std::string& path);

// What the group of a device has to do with a refused open.
struct GroupAccess {
    std::string group;              // the device's group ("dialout"), "" when unknown
    bool groupIsRoot = false;       // the device's group is root's: joining it is no advice
    bool groupMayReadWrite = false; // the device's mode lets its group read and write
    bool sessionHasGroup = false;   // this process runs with that group
    bool userListedInGroup = false; // the user is a member in the group database
};
// Reads the above for `path` (and the running user).
GroupAccess ReadGroupAccess(const std::string& path);
// What to add to "Permission denied": only where the membership of the
// device's group would help. Not in the group: join it; joined but this
// session started before: log in again; in it already, or a device whose
// group cannot open it: nothing.
std::string AccessHint(const GroupAccess& access);

// Maps the counts that grew between two snapshots onto the communications
// error bits: receive-queue overrun 0x01, character overrun 0x02, parity
// 0x04, framing 0x08, break 0x10.
uint32_t ErrorBits(const Counters& before, const Counters& after);

} // namespace tty
