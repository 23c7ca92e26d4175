#pragma once
// The ASCII control characters of the wire protocols, and the fixed frames
// made of them. Each call returns a fresh text.
#include <string>

namespace qv {

class ProtocolChar {
  public:
    static std::string RSUS() { return RS() + US(); }
    // Modem frames: the fourth character is the second xor the third.
    static std::string ACK4() { return STX() + ACK() + ETX() + ENQ(); }
    static std::string NAK4() { return STX() + NAK() + ETX() + SYN(); }
    static std::string EOT4() { return STX() + EOT() + ETX() + BELL(); }
    static std::string SYN() { return Char(22); }
    static std::string SOH() { return Char(1); }
    static std::string STX() { return Char(2); }
    static std::string ETX() { return Char(3); }
    static std::string EOT() { return Char(4); }
    static std::string ENQ() { return Char(5); }
    static std::string ACK() { return Char(6); }
    static std::string BELL() { return Char(7); }
    static std::string FF() { return Char(12); }
    static std::string NAK() { return Char(21); }
    static std::string FS() { return Char(28); }
    static std::string GS() { return Char(29); }
    static std::string RS() { return Char(30); }
    static std::string US() { return Char(31); }

  private:
    static std::string Char(char code) { return std::string(1, code); }
};

}  // namespace qv
