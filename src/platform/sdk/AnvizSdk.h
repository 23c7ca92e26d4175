#pragma once
// The Anviz SDK the program calls, chosen at start-up (the simulator for the
// demo and the tests). With none chosen every call raises the runtime's
// error 53 for the missing "tc400.dll", as a binding that fails would.
#include "platform/sdk/IAnvizSdk.h"

namespace sdk {

class AnvizSdk {
  public:
    // Not owned; nullptr for none.
    static void SetProvider(IAnvizSdk* provider);
    static IAnvizSdk* Provider();
    // The provider; RuntimeError 53 "File not found: tc400.dll" when there is none.
    static IAnvizSdk& Get();
};

}  // namespace sdk
