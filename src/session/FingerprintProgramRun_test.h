#pragma once
// A run of the whole program for the fingerprint tests, from the state a new
// process starts in: here the main window and the session flags outlive a
// run, and each run makes and releases its own SDK control, while the
// simulated clocks stay as they are from run to run.
#include <QProgressBar>
#include <functional>

#include "core/SessionState.h"
#include "fingerprint/Kx7Installation_test.h"
#include "session/MainForm.h"
#include "session/ProgramRun_test.h"

namespace qv::test {

inline void RunFingerprintProgram(Kx7Installation& fp, const std::function<void(MainForm&)>& scenario) {
    const auto clocks = fp.Zk().Devices();
    SessionState::Reset();
    MainForm::Instance().Gauge1->setMaximum(0);
    RunProgram(scenario);
    for (const auto& [key, device] : clocks) fp.Zk().AddDevice(key, device);
}

}  // namespace qv::test
