#pragma once
// The upload of a ZON terminal on the serial line or modem: packets ended by
// a check character (XOR of the payload) and CR LF, each answered by ACK (ACK4
// on a modem) or, when its check character is wrong, by NAK (NAK4); the
// header packet names the clock and opens the call's punch file; the end
// markers "00" FS EOT and "00" FS ENQ (tables wanted) end the upload. The call
// always ends through the main window's EndCall. State: ZonSerialCall.
#include <string>

namespace qv {

class ZonUpload {
  public:
    static constexpr int kInactivityMs = 10000;
    // A terminal whose packets keep failing their check, or that never ends
    // its upload, is given up on: the call ends incomplete and the terminal
    // keeps what was not yet taken.
    static constexpr int kMaxBadPacketsInARow = 10;
    static constexpr int kMaxPacketsPerCall = 100000;
    // The cap in force (kMaxPacketsPerCall unless set; tests lower it).
    static int MaxPacketsPerCall() { return maxPacketsPerCall_; }
    static void SetMaxPacketsPerCall(int packets) { maxPacketsPerCall_ = packets; }

    // Uploads one call, then ends it (EndCall). The caller has brought the
    // terminal to send and cleared the upload state (ZonSerialCall::ResetUpload).
    static void UploadLoop();
    // The next packet with its CR LF; empty after a time-out or a lost
    // carrier, which also set mAbortCall. Other port errors reach the caller.
    static std::string ReadPacket();

    static bool IsEndOfTransmission(const std::string& packet);
    static bool IsEndOfUpload(const std::string& packet);
    // The 4th and 5th characters are "[" and FS.
    static bool IsHeaderPacket(const std::string& packet);
    // Whether CurrentPacket's check character is right; when it is not, asks
    // for the packet again (NAK). A packet too short to hold a check character
    // passes, so that ParseVQ51 deals with it.
    static bool CheckPacket();
    // Takes in one accepted packet: the header opens the call, a punch is
    // written to the punch file once per sequence number. A punch that cannot
    // be read or written goes to "BADPUNCH.TXT" (when that fails too it is not
    // acknowledged: the call ends and the terminal keeps it), and the same line
    // sent again right after it only acknowledged; a header that
    // cannot be taken in, or whose clock name is no plain name, ends the call
    // (mAbortCall).
    static void ParseVQ51(const std::string& packet);

    // Puts a punch line that cannot be stored in BADPUNCH.TXT, on the disk,
    // with its event row naming the cause; false (traced, no row) when
    // BADPUNCH.TXT did not take it: the terminal must then keep the punch.
    static bool KeepInBadPunch(const std::string& line, const std::string& cause);

  private:
    static void TakeHeader(const std::string& packet);
    static void TakePunch(const std::string& packet);
    // False when not even BADPUNCH.TXT took the punch.
    static bool KeepBadPunch(const std::string& packet, const std::exception& error);

    static inline int maxPacketsPerCall_ = kMaxPacketsPerCall;
};

}  // namespace qv
