#include "wand/WandDownload.h"

#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "records/TransferFiles.h"
#include "wand/StepRunner.h"
#include "wand/WandEngineLibrary.h"
#include "wand/WandRecord.h"

namespace qv {

namespace {

constexpr int32_t kModem = 1;
constexpr int32_t kSerial = 2;
constexpr int32_t kUsb = 5;

IWandEngine* engineInUse = nullptr;

IMainWindow& Window() {
    IMainWindow* window = MainWindow::Get();
    if (!window) throw classlib::RuntimeError(91);
    return *window;
}


void LogNow(const std::string& format, const std::vector<classlib::Variant>& more = {}) {
    std::vector<classlib::Variant> values{classlib::Now()};
    values.insert(values.end(), more.begin(), more.end());
    Window().LogLine(format, values);
}

std::filesystem::path ProgramFolder() {
    return classlib::Paths::FromStored(Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory()
                                                                         : Globals::ProgramDirectory);
}

void Pause() {
    StepRunner::Quietly([] { Globals::WaitSeconds(Globals::PauseSec[0]); });
}

// Lines of the data file: a line ends at CR, CR LF or LF.
std::vector<std::string> DataLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n') {
            line += c;
            continue;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        lines.push_back(std::move(line));
        line.clear();
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

void CallFailed(const std::string& answer) {
    LogNow("{0} Call Failed: {1}", {answer});
    LogNow("{0} Resetting modem. Please wait");
    StepRunner::Quietly([] { Window().SetStatusCaption("<*> Not Connected <*>"); });
    Globals::WriteEventLog("Outbound Call Failed", answer);
}

// Walks every station of the open channel and runs the wanted steps.
void WalkStations(IWandEngine& engine, const std::string& prefix, bool usb) {
    IMainWindow& window = Window();
    const int masters = engine.MasterCount();
    for (int m = 0; m < masters; ++m) {
        const int stations = engine.MiniCount(m);
        for (int n = 0; n < stations; ++n) {
            if (engine.SetStation(m, n) != 1) continue;
            Pause();
            int wake = engine.WakeResult(m, n);
            if (wake != 1 && wake != 3 && wake != 4) continue;
            // Every engine call parses anew; on USB it must name the station.
            const std::string station =
                usb ? prefix + " -N" + std::to_string(m) + "." + std::to_string(n) : prefix;
            LogNow("{0} Downloading Wand");
            const std::string wakeText = WandDownload::WakeText(wake);
            if (window.RecoverDataChecked()) {
                if (wake == 4) {
                    LogNow("{0} {1}", {wakeText + " (data recovery skipped)"});
                } else {
                    LogNow("{0} {1}", {wakeText + " (issuing data recovery command)"});
                    // Kept apart: the recovered data is never parsed nor deleted.
                    engine.Engine(station + " -DE -O" + WandDownload::kRecoverFile);
                    wake = 4;
                }
            }
            if (wake == 4) {
                Pause();
                engine.Engine(station + " -DCS -Z");
            } else if (wake == 3) {
                LogNow("{0} {1}", {wakeText});
            }
            if (window.UpdateClockChecked() && (wake == 3 || wake == 4)) {
                window.WriteScreen("{0} Setting Time... ", {classlib::Now()});
                const bool set = engine.Engine(station + " -T") == 1;
                window.LogLine(set ? " Time Set Ok" : " Error Setting Time", {});
            }
            StepRunner::Quietly(events::DoEvents);
        }
    }
}

}  // namespace

void WandDownload::SetEngine(IWandEngine* engine) {
    engineInUse = engine;
}

IWandEngine& WandDownload::Engine() {
    return engineInUse ? *engineInUse : WandEngineLibrary::Instance();
}

void WandDownload::Register() {
    SessionFamilies& families = SessionFamilies::Instance();
    families.WandModemSession = [] { WandModemSession(); };
    families.DownloadWands = [] { DownloadWands(); };
}

std::string WandDownload::WakeText(int wake) {
    switch (wake) {
        case 1: return "Wand has no program running";
        case 3: return "Wand has no data";
        case 4: return "Wand has data, polling now";
        default: return "";
    }
}

void WandDownload::WandModemSession() {
    IMainWindow& window = Window();
    if (Globals::ConnectionType == kModem) {
        if (!DialWandModem()) {
            window.EndCall();
            LogNow("{0} Modem reset completed");
            return;
        }
    } else if (Globals::ConnectionType == kSerial) {
        LogNow("{0} Connected");
        StepRunner::Quietly([&] { window.SetStatusCaption("Connected"); });
    }
    window.SetEndButtonEnabled(false);
    window.SetBusyPointer(true);
    DownloadWands();
    window.SetBusyPointer(false);
}

bool WandDownload::DialWandModem() {
    IMainWindow& window = Window();
    const int waitMs = Globals::PauseSec[0] * 1000;
    std::string text = window.CommGetText(waitMs, 100);
    // A quick modem's answer may come with its echo: it is looked at next.
    std::string pending;
    if (const size_t echo = text.find("ATDT"); echo != std::string::npos) {
        window.LogLine(text, {});
        const size_t end = text.find('\r', echo);
        if (end != std::string::npos) pending = text.substr(end + 1);
    }
    classlib::Clock& clock = classlib::TheClock();
    const auto start = clock.SteadyNow();
    for (;;) {
        if (SessionState::mUserStopped) return false;
        StepRunner::Quietly(events::DoEvents);
        if (clock.SteadyNow() - start >= kDialLimit) {
            CallFailed("no answer");
            return false;
        }
        text = pending.empty() ? window.CommGetText(waitMs, 100) : std::exchange(pending, std::string());
        // A verbose result begins with CR LF.
        const size_t first = text.find_first_not_of("\r\n");
        text.erase(0, first == std::string::npos ? text.size() : first);
        if (text.empty()) continue;
        if (text.rfind("CONNECT", 0) != 0) {
            CallFailed(text);
            return false;
        }
        if (text.size() <= 10) continue;
        size_t digits = 8;
        while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
        const std::string speed = std::to_string(std::stol("0" + text.substr(8, digits - 8)));
        const std::string& settings = window.Comm1().Settings();
        const size_t comma = settings.find(',');
        const std::string newSettings = speed + (comma == std::string::npos ? "" : settings.substr(comma));
        StepRunner::Quietly([&] { window.Comm1().SetSettings(newSettings); });
        LogNow("{0} CONNECT {1}", {speed});
        StepRunner::Quietly([&] { window.SetStatusCaption("Terminal is Connected at " + window.Comm1().Settings()); });
        window.SetEndButtonEnabled(false);
        MessageBox::Beep();
        return true;
    }
}

void WandDownload::DownloadWands() {
    IMainWindow& window = Window();
    IWandEngine& engine = Engine();
    const std::filesystem::path folder = ProgramFolder();
    StepRunner::Quietly([&] { std::filesystem::current_path(folder); });

    std::string port;
    int rate = 0;
    switch (Globals::ConnectionType) {
        case kSerial: port = std::to_string(Globals::CommPort), rate = 38400; break;
        case kModem: port = std::to_string(Globals::CommPort), rate = 9600; break;
        case kUsb: port = "U", rate = 57600; break;
        default:
            // No box: the session runs unattended.
            LogNow("{0} {1}", {std::string(kRefusal)});
            Globals::WriteEventLog("Wand Download Refused", kRefusal);
            return;
    }
    Pause();
    StepRunner::Quietly([&] { window.Comm1().SetPortOpen(false); });
    const auto giveBackPort = [&] {
        StepRunner::Quietly([&] { engine.CloseWandComm(); });
        StepRunner::Quietly([&] { window.Comm1().SetPortOpen(true); });
    };

    const std::string prefix = "-P" + port + " -B" + std::to_string(rate);
    if (engine.InitWandComm(prefix) == 1) {
        LogNow("{0} Single Download Station assumed");
        WalkStations(engine, prefix, port == "U");
    }
    SessionState::mDataReceived = true;

    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    bool keepData = false;
    if (!dataFile) {
        LogNow("{0} No wands were found with data");
    } else {
        LogNow("{0} Scanning data in DOWNLOAD.TXT");
        Globals::ClockName = Globals::CompanyClockName;
        Globals::UploadType = "F";
        Globals::RecordsInBatch = 1;
        window.OpenFile();
        if (SessionState::mUserStopped) {
            // The file could not be opened: the data stays for the next call.
            giveBackPort();
            return;
        }
        std::string text;
        try {
            text = Transfer::ReadAllText(*dataFile);
        } catch (const std::exception& error) {
            keepData = true;
            LogNow("{0} Unable to read DOWNLOAD.TXT, kept for the next download: {1}", {std::string(error.what())});
            Globals::WriteEventLog("Wand Data Not Read", dataFile->string());
            StepRunner::Quietly([&] { window.ShowError(); });
        }
        for (const std::string& line : DataLines(text)) WandRecord::ParseOstrel(line);
    }
    giveBackPort();
    window.EndCall();

    if (dataFile && !keepData) {
        StepRunner::Quietly([&] {
            if (const auto backup = classlib::Paths::FindExisting(folder, kBackupFile)) std::filesystem::remove(*backup);
            std::filesystem::rename(*dataFile, folder / kBackupFile);
        });
    }
    window.SetRecoverDataChecked(false);
}

}  // namespace qv
