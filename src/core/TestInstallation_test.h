#pragma once
// Test installation: a temporary working folder with its own registry file
// (QVCOMM_REGISTRY), the installation keys of version 3.0, the process-wide
// installation information loaded on that folder, and the debug logs written
// below it. Restores the process-wide state when it ends.
#include <stdlib.h>

#include <optional>
#include <string>

#include "core/ClockAssignments.h"
#include "core/DebugLog.h"
#include "core/InstallInformation.h"
#include "core/MyStatic.h"
#include "platform/registry/Registry.h"
#include "tests/support/WorkingFolder.h"

namespace qv::test {

class TestInstallation {
  public:
    static inline const std::string kInstallKey =
        std::string(InstallInformation::kProductKey) + "\\3.0\\Install Data";

    TestInstallation() {
        if (const char* old = getenv("QVCOMM_REGISTRY")) oldRegistry_ = old;
        setenv("QVCOMM_REGISTRY", folder.File("registry.ini").c_str(), 1);
        Registry().CreateKey(InstallInformation::kProductKey);
        Registry().CreateKey(kInstallKey);
        MyStatic::InstallInformation().Load(Folder(), Folder());
        DebugLog::SetBaseFolder(folder.Path());
        ClockAssignments::Reset();
    }
    ~TestInstallation() {
        ClockAssignments::Reset();
        DebugLog::SetBaseFolder({});
        if (oldRegistry_) {
            setenv("QVCOMM_REGISTRY", oldRegistry_->c_str(), 1);
        } else {
            unsetenv("QVCOMM_REGISTRY");
        }
    }
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    registry::Registry Registry() const { return registry::Registry(folder.File("registry.ini")); }
    std::string Folder() const { return folder.Path().string(); }
    // Writes "ClockAssignments.txt" and makes the next use read it.
    void SetClockAssignments(const std::string& text) {
        folder.WriteTextFile(ClockAssignments::kFileName, text);
        ClockAssignments::Reset();
    }
    void SetDebugLogging(bool on) { SetClockAssignments(on ? "debug=debuglog:true\r\n" : ""); }

    WorkingFolder folder;

  private:
    std::optional<std::string> oldRegistry_;
};

}  // namespace qv::test
