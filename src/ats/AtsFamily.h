#pragma once
// Plugs the ATS serial, modem and TCP session and the RS-485 host loop into
// the session control's table of family entry points. Called once by the
// program's wiring.
namespace qv {

class AtsFamily {
  public:
    static void Register();
};

}  // namespace qv
