#pragma once
// The batch import of a call's punch file into the clock's database. The
// transfer module sets the hook when it is built; until then the import
// reports that it is not available.
#include <functional>
#include <string>

#include "platform/classlib/Exception.h"

namespace qv {

class IMainView;

class BatchImport {
  public:
    // Imports the file named by Globals::TcdFileName for the clock, reporting
    // through the view; the transfer's ImportVQ51Data (no settings overrides).
    using Importer = std::function<void(const std::string& clockName, IMainView& view)>;
    static inline Importer ImportVQ51Data;
    // A call opened a punch file (clock name, path, upload type): registered
    // as not yet imported. Finishes every import cut short earlier.
    static inline std::function<void(const std::string&, const std::string&, const std::string&)>
        PunchFileOpened;
    static inline std::function<void(IMainView& view)> FinishInterrupted;
    // FinishInterrupted is under way (its waits yield to the window): a
    // session started now could import the file it imports.
    static inline bool RecoveryRunning = false;

    // Runs the hook; without one raises InvalidOperationException
    // "The batch import is not available.".
    static void Run(const std::string& clockName, IMainView& view) {
        if (!ImportVQ51Data) throw classlib::InvalidOperationException("The batch import is not available.");
        ImportVQ51Data(clockName, view);
    }
};

}  // namespace qv
