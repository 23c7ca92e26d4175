#pragma once
// A test installation for the Anviz clocks: the working folder with the
// event log open and BADPUNCH.TXT beside the program, and the simulated SDK
// as the program's Anviz SDK. Restores the process-wide state when it ends.
#include <string>
#include <vector>

#include "core/TestEventLog_test.h"
#include "core/TestInstallation_test.h"
#include "platform/sdk/AnvizSdk.h"
#include "platform/sdk/SimulatedAnvizSdk.h"

namespace qv::test {

class AnvizTestInstallation {
  public:
    AnvizTestInstallation() {
        sdk::AnvizSdk::SetProvider(&sdk);
    }
    ~AnvizTestInstallation() {
        sdk::AnvizSdk::SetProvider(nullptr);
    }

    std::string BadPunches() const {
        return WorkingFolder::ReadTextFile(install.folder.File("BADPUNCH.TXT"));
    }
    // "EventType | EventDes" of every event-log row, in order.
    std::vector<std::string> LogRows() const { return log.Rows(); }

    TestInstallation install;
    TestEventLog log{install};
    sdk::SimulatedAnvizSdk sdk;
};

}  // namespace qv::test
