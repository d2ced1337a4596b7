#include "platform/Tty.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tty {

// Termios2 lives in its own file: its header cannot share a unit with <termios.h>.
int SetSpeedOther(int fd, long baud);
long GetSpeedOther(int fd);

namespace {

int Classify(int r) {
    if (r == 0) return kOk;
    return (errno == ENOTTY || errno == EINVAL) ? kNotAvailable : kFailed;
}

int RealGetBits(int fd, int* bits) {
    return Classify(ioctl(fd, TIOCMGET, bits));
}
int RealSetBits(int fd, int bits) {
    return Classify(ioctl(fd, TIOCMBIS, &bits));
}
int RealClearBits(int fd, int bits) {
    return Classify(ioctl(fd, TIOCMBIC, &bits));
}
int RealGetCounters(int fd, Counters* out) {
    serial_icounter_struct ic{};
    int r = Classify(ioctl(fd, TIOCGICOUNT, &ic));
    if (r == kOk) {
        out->frame = static_cast<uint32_t>(ic.frame);
        out->overrun = static_cast<uint32_t>(ic.overrun);
        out->parity = static_cast<uint32_t>(ic.parity);
        out->brk = static_cast<uint32_t>(ic.brk);
        out->bufOverrun = static_cast<uint32_t>(ic.buf_overrun);
    }
    return r;
}

int RealWaitChange(int fd, int bits) {
    return Classify(ioctl(fd, TIOCMIWAIT, static_cast<unsigned long>(bits)));
}

const ModemOps kRealOps = {RealGetBits, RealSetBits, RealClearBits, RealGetCounters, RealWaitChange};
std::atomic<const ModemOps*> g_ops{&kRealOps};

struct SpeedEntry {
    long baud;
    speed_t code;
};
const SpeedEntry kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

const ModemOps& Modem() {
    return *g_ops.load();
}

void SetModemOps(const ModemOps* ops) {
    g_ops.store(ops != nullptr ? ops : &kRealOps);
}

std::string DevicePath(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    return "/dev/" + name;
}

int Open(const std::string& path, bool exclusive) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    if (!isatty(fd)) {
        close(fd);
        errno = ENOTTY;
        return -1;
    }
    if (exclusive) {
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
            int e = errno;
            close(fd);
            errno = e;
            return -1;
        }
    }
    return fd;
}

int Close(int fd) {
    // TIOCEXCL outlives this descriptor while another one is open on the tty.
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    return close(fd);
}

int MakeRaw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    tcflag_t inpck = t.c_iflag & INPCK;
    cfmakeraw(&t);
    t.c_iflag &= ~(IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    t.c_iflag |= inpck;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &t);
}

unsigned StandardSpeedCode(long baud) {
    for (const SpeedEntry& e : kSpeeds)
        if (e.baud == baud) return e.code;
    return 0;
}

int SetSpeed(int fd, long baud) {
    if (baud <= 0) {
        errno = EINVAL;
        return -1;
    }
    speed_t code = StandardSpeedCode(baud);
    if (code == 0) return SetSpeedOther(fd, baud);
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    return tcsetattr(fd, TCSANOW, &t);
}

long GetSpeed(int fd) {
    return GetSpeedOther(fd);
}

Format ParseFormat(const char* text) {
    Format f;
    if (text == nullptr || text[0] == '\0' || text[1] == '\0' || text[2] == '\0') return f;
    switch (text[0]) {
    case 'E':
    case 'O':
    case 'M':
        f.parity = text[0];
        break;
    default:
        f.parity = 'N';
        break;
    }
    f.dataBits = static_cast<unsigned char>(text[1]) - '0';
    f.stopBits = text[2] == '2' ? 2 : 1;
    return f;
}

int FormatToTermios(termios* t, const Format& f) {
    tcflag_t size;
    switch (f.dataBits) {
    case 5:
        size = CS5;
        break;
    case 6:
        size = CS6;
        break;
    case 7:
        size = CS7;
        break;
    case 8:
        size = CS8;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t->c_cflag |= size;
    switch (f.parity) {
    case 'E':
        t->c_cflag |= PARENB;
        break;
    case 'O':
        t->c_cflag |= PARENB | PARODD;
        break;
    case 'M':
        t->c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 'S':
        t->c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (f.stopBits == 2) t->c_cflag |= CSTOPB;
    return 0;
}

int ApplyFormat(int fd, const Format& f) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    if (FormatToTermios(&t, f) != 0) return -1;
    return tcsetattr(fd, TCSANOW, &t);
}

void FlowToTermios(termios* t, char letter) {
    t->c_cflag &= ~CRTSCTS;
    t->c_iflag &= ~(IXON | IXOFF | IXANY);
    switch (letter) {
    case 'H':
    case 'C':
        t->c_cflag |= CRTSCTS;
        break;
    case 'S':
        t->c_iflag |= IXON | IXOFF;
        t->c_cc[VSTART] = 0x11;
        t->c_cc[VSTOP] = 0x13;
        break;
    default:
        break;
    }
}

int ApplyFlow(int fd, char letter) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return -1;
    FlowToTermios(&t, letter);
    return tcsetattr(fd, TCSANOW, &t);
}

int OutputCount(int fd) {
    int n = 0;
    return ioctl(fd, TIOCOUTQ, &n) == 0 ? n : -1;
}

int DropOutput(int fd) {
    return tcflush(fd, TCOFLUSH) == 0 ? 0 : -1;
}

bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    // Unix98 pseudo-terminal slaves (136 to 143), BSD ones (3).
    return (m >= 136 && m <= 143) || m == 3;
}

std::string ErrorText(int err) {
    char buf[128] = {};
    // The GNU strerror_r may return a static text instead of filling buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text != nullptr ? std::string(text) : std::string();
}

GroupAccess ReadGroupAccess(const std::string& path) {
    GroupAccess a;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return a;
    a.groupIsRoot = st.st_gid == 0;
    a.groupMayReadWrite = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        a.group = found->gr_name;
        passwd pw{};
        passwd* me = nullptr;
        std::vector<char> pbuf(16384);
        if (getpwuid_r(::getuid(), &pw, pbuf.data(), pbuf.size(), &me) == 0 && me != nullptr) {
            if (me->pw_gid == st.st_gid) a.userListedInGroup = true;
            for (char** m = found->gr_mem; m != nullptr && *m != nullptr; ++m)
                if (std::strcmp(*m, me->pw_name) == 0) a.userListedInGroup = true;
        }
    }
    if (::getegid() == st.st_gid) a.sessionHasGroup = true;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        const int got = ::getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            if (groups[static_cast<size_t>(i)] == st.st_gid) a.sessionHasGroup = true;
    }
    return a;
}

std::string AccessHint(const GroupAccess& a) {
    if (a.group.empty() || a.groupIsRoot || !a.groupMayReadWrite || a.sessionHasGroup) return {};
    if (a.userListedInGroup)
        return "you are in the group " + a.group + ", but this session started before: log in again";
    return "add yourself to the group " + a.group + " (sudo usermod -aG " + a.group +
           " $USER), then log in again";
}

std::string OpenFailureReason(int err, const std::string& path) {
    if (err != EACCES && err != EPERM) return OpenFailureReason(err);
    const std::string hint = AccessHint(ReadGroupAccess(path));
    return ErrorText(EACCES) + (hint.empty() ? "" : ": " + hint);
}

std::string OpenFailureReason(int err) {
    switch (err) {
    case EACCES:
    case EPERM:
        return ErrorText(EACCES);
    case EWOULDBLOCK: // flock: another program holds the port
        return ErrorText(EBUSY);
    case ENOTTY:
        return "Not a serial port";
    default:
        return ErrorText(err);
    }
}

uint32_t ErrorBits(const Counters& before, const Counters& after) {
    uint32_t bits = 0;
    if (after.bufOverrun != before.bufOverrun) bits |= 0x01;
    if (after.overrun != before.overrun) bits |= 0x02;
    if (after.parity != before.parity) bits |= 0x04;
    if (after.frame != before.frame) bits |= 0x08;
    if (after.brk != before.brk) bits |= 0x10;
    return bits;
}

} // namespace tty
