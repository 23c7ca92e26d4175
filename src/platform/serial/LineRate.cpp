/*
 * Reads and sets a terminal's speed as a plain number; Set fetches the current modes first, so
 * that the others stay unchanged.
 */
#include "platform/serial/LineRate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace serial {

bool LineRate::Set(int fd, int rate) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return false;
    // The input speed's bits lie IBSHIFT above the output's; both are cleared.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(rate);
    tio.c_ospeed = static_cast<speed_t>(rate);
    return ioctl(fd, TCSETS2, &tio) == 0;
}

int LineRate::Get(int fd) {
    struct termios2 tio {};
    if (ioctl(fd, TCGETS2, &tio) != 0) return -1;
    return static_cast<int>(tio.c_ospeed);
}

}  // namespace serial
