#pragma once
// Plugs the ZON/Tranz serial and modem loop, its outbound step and the RS-485
// loop into the session control's table of family entry points. Called once
// by the program's entry. ZON over TCP installs itself with the object that
// the main window makes at load (ZonTcpHost::Install).
namespace qv {

class ZonFamily {
  public:
    static void Register();
};

}  // namespace qv
