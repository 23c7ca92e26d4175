#pragma once
// The TC100/TC200 session (terminal type 10) on the serial port: each pass
// downloads the clock's new punches through the TC clock library, files each
// batch on the disk in one punch file of the day before asking for the next,
// and sends the file to the clock database.
#include "records/TcdRecord.h"
#include "tclink/ITCPunch.h"

namespace qv {

class TcSession {
  public:
    static void CommLoopTC();
    static void OutBoundTC();
    // Type 1 is filed "I", every other type "O", as the clocks have always been read.
    static TcdRecord ToTcdRecord(const tclink::ITCPunch& punch);

  private:
    static void Download();
};

}  // namespace qv
