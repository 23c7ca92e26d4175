/*
 * Joins the main window to the session code at start-up and takes part of that down at the end.
 * Attach makes the modem port and the ZON host, lets the families register, then fills the form's
 * hooks and window factories with lambdas that forward to the session objects. Detach works on the
 * same zonTcpHost: it clears the entry points before it closes and destroys the host.
 */
#include "session/SessionWiring.h"

#include <memory>

#include "session/ComSetup.h"
#include "session/MainForm.h"
#include "session/ModemPort.h"
#include "session/ModemSetup.h"
#include "session/PunchFiles.h"
#include "session/SessionControl.h"
#include "session/TermPoll.h"
#include "fingerprint/FingerprintFamily.h"
#include "fingerprint/ZKConfiguration.h"
#include "anviz_handpunch/HandPunchFamily.h"
#include "fingerprint/frmCZKEM.h"
#include "ats/ATSConfiguration.h"
#include "ats/AtsFamily.h"
#include "wand/WandDownload.h"
#include "wand/frmDownLoad.h"
#include "zon/ZonEndCall.h"
#include "zon/ZonFamily.h"
#include "anviz_handpunch/AnvizFamily.h"
#include "anviz_handpunch/frmAnvizUtilities.h"
#include "zon/ZonTcpHost.h"
#include "core/StepErrors.h"
#include "core/Globals.h"
#include "core/MyStatic.h"
#include "core/InstallInformation.h"
#include "core/SessionFamilies.h"
#include "platform/classlib/Strings.h"

namespace qv {

namespace {
// The one ZON TCP manager, made at start-up, gone before the application.
std::unique_ptr<ZonTcpHost> zonTcpHost;
}  // namespace

void SessionWiring::Attach(MainForm& form) {
    // The one modem port over the main window's one serial port.
    static std::unique_ptr<ModemPort> modem;
    // Static, so the hooks below can use it without a capture; a local would be gone once Attach
    // returned.
    modem = std::make_unique<ModemPort>(form.Comm1());

    ZonFamily::Register();
    AtsFamily::Register();
    FingerprintFamily::Register();
    AnvizFamily::Register();
    HandPunchFamily::Register();
    WandDownload::Register();
    const std::string dataFolder =
        classlib::Strings::TrimEnd(MyStatic::InstallInformation().DataDirectory(), "\\/");
    // The folder goes in without its trailing separators: "data/" arrives as "data".
    zonTcpHost = std::make_unique<ZonTcpHost>(dataFolder, Globals::ClocksToPoll);
    zonTcpHost->Install(SessionFamilies::Instance());

    SessionControl& session = SessionControl::Instance();
    MainForm::Hooks& hooks = form.SessionHooks();
    // Capturing the reference binds to the object behind Instance(), not to the local name, so
    // these hooks stay valid after Attach returns, for as long as that object lives.
    hooks.AutoDialButton_Click = [&session] { session.AutoDialButton_Click(); };
    hooks.CallButton_Click = [&session] { session.CallButton_Click(); };
    hooks.HostBeginButton_Click = [&session] { session.HostBeginButton_Click(); };
    hooks.EndButton_Click = [&session] { session.EndButton_Click(); };
    hooks.Automate = [&session] { session.Automate(); };
    hooks.CommPut = [](const std::string& text) { modem->CommPut(text); };
    hooks.CommGet = [] { return modem->CommGet(); };
    hooks.CommGetText = [](int waitMs, int count) { return modem->CommGetText(waitMs, count); };
    hooks.InitModem = [] { modem->InitModem(); };
    hooks.ResetModem = [] { modem->ResetModem(); };
    hooks.OpenFile = [] { PunchFiles::OpenFile(); };
    hooks.EndCall = [] { ZonEndCall::EndCall(); };
    hooks.SendBatchToDatabase = [] { PunchFiles::SendBatchToDatabase(); };
    hooks.DeleteHistoryFiles = [](const std::string& folder) { PunchFiles::DeleteHistoryFiles(folder); };
    hooks.PollListGrid = [&session] { return session.PollListGrid(); };
    // Hands out the address of the session's own schedule; the caller must not delete it.
    hooks.Schedule = [&session] { return &session.mEventSchedule(); };
    hooks.UnloadTermPoll = [&session] { session.UnloadPollList(); };
    hooks.SessionRunning = [&session] { return session.SessionActive(); };
    hooks.DisposeSessions = [&session] { session.DisposeSessions(); };
    SessionFamilies::Instance().ShowPollList = [&session] {
        // The modal call has to return before the unload, or the list would go while still on
        // show.
        session.PollList().ShowModal();
        session.UnloadPollList();
    };

    // Nothing is built here: the form must ask by exactly this string, and each call then makes a
    // new window for the owner given.
    form.SetWindowFactory("ComSetup", [](QWidget* owner) -> QWidget* { return new ComSetup(owner); });
    form.SetWindowFactory("ModemSetup", [](QWidget* owner) -> QWidget* { return new ModemSetup(owner); });
    form.SetWindowFactory("frmAnvizUtilities", [](QWidget* owner) -> QWidget* { return new frmAnvizUtilities(owner); });
    form.SetWindowFactory("ZKConfiguration", [](QWidget* owner) -> QWidget* { return new ZKConfiguration(owner); });
    form.SetWindowFactory("ATSConfiguration", [](QWidget* owner) -> QWidget* { return new ATSConfiguration(owner); });
    form.SetWindowFactory("frmDownLoad", [](QWidget* owner) -> QWidget* { return new frmDownLoad(owner); });
}

void SessionWiring::Detach() {
    // Emptied first, so no caller finds an entry point to a host that is closing.
    SessionFamilies::Instance().EthLoop = nullptr;
    SessionFamilies::Instance().StopZonHosting = nullptr;
    // The null test lets Detach run without an Attach, or twice, since the reset leaves the
    // pointer empty.
    if (zonTcpHost) StepErrors::Quietly("Close of the ZON host", [] { zonTcpHost->Close(); });
    // Left to static destruction, the host would outlive main and the application object with it.
    zonTcpHost.reset();
    frmCZKEM::Unload();
}

}  // namespace qv
