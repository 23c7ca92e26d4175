#pragma once
// What the ATS TCP connections set on their socket.
#include <string>

namespace qv {

class CSocketMaster;

class ATSSocket {
  public:
    // Every frame goes out when sent: the clocks answer small frames within
    // fixed waits, which Nagle's delay (waiting for the peer's delayed
    // acknowledgement) would eat into.
    static void SendAtOnce(CSocketMaster& socket);
    // The socket's error description as the cause in a failure text:
    // "Connection refused." gives "Connection refused".
    static std::string Cause(const std::string& description);
};

}  // namespace qv
