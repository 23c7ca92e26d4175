#pragma once
// Plugs the fingerprint clocks into the session control's table of family
// entry points. Called once by the program's entry.
namespace qv {

class FingerprintFamily {
  public:
    static void Register();
};

}  // namespace qv
