#pragma once
// Any line rate on a Linux terminal device through termios2 (BOTHER), for
// rates outside the termios speed table (14400, 56000). Kept apart because
// the kernel's termios2 header cannot share a file with <termios.h>.

namespace serial {

class LineRate {
  public:
    // Sets input and output rate of the open device `fd` to `rate`; false
    // with errno set when the device refuses.
    static bool Set(int fd, int rate);
    // The output rate the device reports, or -1 with errno set.
    static int Get(int fd);
};

}  // namespace serial
