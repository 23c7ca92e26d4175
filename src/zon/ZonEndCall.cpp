#include "zon/ZonEndCall.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <utility>

#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/ParameterOverride.h"
#include "core/SessionState.h"
#include "core/Tools.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/serial/ISerialPort.h"
#include "records/TransferCallGroup.h"
#include "records/TransferSchedule.h"
#include "zon/ZonError.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonTableDownload.h"

namespace qv {

namespace fs = std::filesystem;
using S = ZonSerialCall;

namespace {

constexpr int kSendLightAtRest = 15;

void ReplaceAll(std::string& text, const std::string& token, const std::string& value) {
    for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size()))
        text.replace(at, token.size(), value);
}

// A stop came during the end of the call: said once, in place of the
// errors of the steps that found the line closed by it.
bool gStopNoted = false;

void NoteStop() {
    if (std::exchange(gStopNoted, true)) return;
    const std::string cause = S::StopCause();
    S::Quietly([&] { S::LogNow("{0} End of call stopped: " + cause); });
    S::Quietly([&] { Globals::WriteEventLog("End of call stopped", cause); });
}

// Runs one step of the end of the call; a failure is reported with the step's number.
void Step(int line, const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        // The stop closed the line: the stop ended the step, not a fault of the port.
        if (S::Stopping() && ZonError::Number(error) == serial::ISerialPort::kPortNotOpen) {
            S::Quietly([&] {
                Globals::WriteDebugLog("ZON end of call, line {0}, after the stop: {1}", line,
                                       std::string(error.what()));
            });
            NoteStop();
            return;
        }
        // As the runtime writes numbers: a blank before one that is not negative.
        auto number = [](int32_t n) { return (n < 0 ? "" : " ") + std::to_string(n); };
        const std::string message =
            "Error #" + number(ZonError::Number(error)) + ": " + error.what() + " on Line # " + number(line);
        S::Quietly([&] { S::Log("{0} Error in EndCall, Line {1} - {2}", {classlib::Now(), line, message}); });
        S::Quietly([&] { Globals::WriteEventLog("Error in EndCall", message); });
    }
}

// E-Series, CyberSeries, Prodigy and the two further ATS models.
bool IsAtsTerminal() {
    const int32_t type = Globals::TerminalType;
    return type == 2 || (type >= 6 && type <= 9);
}

}  // namespace

void ZonEndCall::EndCall() {
    gStopNoted = false;
    std::optional<ParameterOverride> overrides;
    Step(1, [&] {
        SessionState::mAbortCall = true;
        events::DoEvents();
        Globals::WriteEventLog("End of call", "");
    });
    Step(2, [&] { overrides.emplace(); });
    auto settings = [&]() -> const ParameterOverride& {
        if (!overrides) throw classlib::RuntimeError(91, "The settings overrides could not be read.");
        return *overrides;
    };

    if (Globals::FileOpened) {
        Step(3, [] { classlib::TextFile::Close(Globals::TcdFileNumber); });
        // The terminal lets go of its punches at the EOT: from then on the
        // punch file is their only copy, so it is on the disk and known to
        // the recovery first. Failing that, no EOT: the terminal keeps them.
        bool fileKept = !S::PunchFileDeferred;
        if (SessionState::mUploadEnded && S::PunchFileDeferred) {
            Step(40, [&] {
                classlib::SyncToDisk(classlib::Paths::FromStored(Globals::TcdFileName));
                Transfer::RegisterPunchFile(Globals::ClockName, Globals::TcdFileName, Globals::UploadType);
                fileKept = true;
            });
        }
        S::PunchFileDeferred = false;
        if (SessionState::mUploadEnded && !fileKept) {
            Step(5, [] {
                S::LogNow("{0} Upload Incomplete");
                S::WaitFirstPause();
            });
        } else if (SessionState::mUploadEnded) {
            if (Globals::TerminalType == S::kZonTerminal) {
                Step(41, [&] {
                    // A terminal that waits for its tables gets one EOT before them.
                    const int count = S::mTablesRequested ? 1 : settings().EOTQuantity();
                    if (!SendEndOfTransmission(count, settings().EOTInterval())) return NoteStop();
                    S::LogNow("{0} EOT Sent");
                });
            }
            // A stop sends no tables: the terminal asks again at its next call.
            if (S::mTablesRequested && S::Stopping()) {
                S::mTablesRequested = false;
                NoteStop();
            }
            if (S::mTablesRequested) {
                Step(42, [&] {
                    SessionState::ClearAbort();
                    ZonTableDownload::DownloadTables();
                    SessionState::mAbortCall = true;
                    S::mTablesRequested = false;
                    if (!SendEndOfTransmission(settings().EOTQuantity(), settings().EOTInterval()))
                        return NoteStop();
                    S::LogNow("{0} Final EOT Sent");
                });
            }
            Step(43, [] { S::LogNow("{0} Transfer Complete"); });
            Step(44, [] {
                if (S::OnModem()) {
                    S::WaitFirstPause();
                    S::Window().Comm1().SetDTREnable(false);
                    S::LogNow("{0} Drop DTR");
                } else {
                    S::Window().SetSendLight(kSendLightAtRest);
                }
            });
            if (Globals::RecordsInBatch >= 1) {
                Step(61, [] { S::Window().SendBatchToDatabase(); });
                Step(62, [&] { WriteDuplicateCopies(settings().DuplicateTCD()); });
            } else {
                Step(71, [] {
                    S::LogNow("{0} No records in batch.");
                    Globals::WriteEventLog("No records in batch.", "");
                    S::WaitFirstPause();
                });
            }
        } else if (IsAtsTerminal()) {
            // An ATS clock dropped every punch it was acknowledged for: keep them.
            Step(5, [] {
                S::LogNow("{0} Upload Incomplete");
                S::WaitFirstPause();
            });
            if (Globals::RecordsInBatch >= 1) Step(61, [] { S::Window().SendBatchToDatabase(); });
        } else {
            Step(5, [] {
                fs::remove(fs::path(Globals::TcdFileName));
                S::LogNow("{0} Upload Incomplete");
                S::WaitFirstPause();
            });
        }
    }

    Step(80, [] { Transfer::MarkScheduleUploaded(Globals::ClockName); });
    Step(81, [] { S::Window().ResetModem(); });
    SessionState::mModemInitDue = true;
    Globals::ClockName.clear();
    Globals::ClockNumber = 0;
}

std::string ZonEndCall::ExpandPathTokens(const std::string& target) {
    std::string path = target;
    ReplaceAll(path, "[ClockName]", Globals::ClockName);
    ReplaceAll(path, "[FileName]", fs::path(Globals::TcdFileName).filename().string());
    return path.empty() ? target : path;
}

bool ZonEndCall::SendEndOfTransmission(int count, double intervalSeconds) {
    const std::string eot = S::OnModem() ? ProtocolChar::EOT4() : ProtocolChar::EOT();
    for (int i = 0; i < count; ++i) {
        if (S::Stopping()) return false;
        S::Window().CommPut(eot);
        // A stop in the last pause leaves them all sent.
        if (!S::Pause(intervalSeconds) && i + 1 < count) return false;
    }
    return true;
}

void ZonEndCall::WriteDuplicateCopies(const std::string& targets) {
    if (targets.empty()) return;
    size_t from = 0;
    while (true) {
        const size_t plus = targets.find('+', from);
        const std::string target =
            targets.substr(from, plus == std::string::npos ? std::string::npos : plus - from);
        // The folder of the copy as it will be written, tokens replaced.
        S::Quietly([&] {
            const fs::path copy = classlib::Paths::FromStored(ExpandPathTokens(target));
            if (copy.has_parent_path() && !Tools::EnsureFolderExists(copy.parent_path().string())) return;
            fs::copy_file(Globals::TcdFileName, copy, fs::copy_options::overwrite_existing);
        });
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
}

}  // namespace qv
