// Speeds through the termios2 interface (BOTHER): any rate the driver can
// make, not only the B-constants. Kept apart because <asm/termbits.h>
// redefines what <termios.h> declares.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>

extern "C" int ioctl(int fd, unsigned long request, ...);

namespace tty {

int SetSpeedOther(int fd, long baud) {
    if (baud <= 0) {
        errno = EINVAL;
        return -1;
    }
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    t.c_cflag &= ~CBAUD;
    t.c_cflag |= BOTHER;
    t.c_cflag &= ~(CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER << IBSHIFT;
    t.c_ospeed = static_cast<speed_t>(baud);
    t.c_ispeed = static_cast<speed_t>(baud);
    return ioctl(fd, TCSETS2, &t);
}

long GetSpeedOther(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<long>(t.c_ospeed);
}

} // namespace tty
