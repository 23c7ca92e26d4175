#include "wand/WandDownload.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <charconv>
#include <system_error>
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
#include "core/StepErrors.h"
#include "wand/EngineOutcome.h"
#include "wand/StepRunner.h"
#include "wand/WandDataFile.h"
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

bool StopAsked() {
    return SessionState::mStopSession || SessionState::mAbortCall;
}

// The first modem pause, yielding; true when a stop (End, the program's stop) ended it.
bool Pause() {
    const auto pause = std::chrono::milliseconds(std::max<int64_t>(0, int64_t{Globals::PauseSec[0]} * 1000));
    bool stopped = StopAsked();
    if (!stopped) StepRunner::Quietly([&] { stopped = events::Rest(StopAsked, pause); });
    return stopped || StopAsked();
}

void CallFailed(const std::string& answer) {
    LogNow("{0} Call Failed: {1}", {answer});
    LogNow("{0} Resetting modem. Please wait");
    StepRunner::Quietly([] { Window().SetStatusCaption("<*> Not Connected <*>"); });
    Globals::WriteEventLog("Outbound Call Failed", answer);
}

// Whether a failed fetch cleared its wand, read from the engine's trace codes
// (level 1: the errors and the points of note).
enum class Cleared { No, Yes, Unknown };
Cleared ClearedBy(const std::vector<std::string>& codes) {
    for (size_t i = 0; i < codes.size(); ++i) {
        if (!codes[i].starts_with("EC410.E")) continue;
        // The clear's own packet codes stand just before its failure: without
        // a packet write among them (EC280) it never reached the wand.
        for (size_t k = i; k-- > 0;) {
            const std::string& code = codes[k];
            if (code.starts_with("EC280.")) return Cleared::Unknown;
            static constexpr const char* kSendAndLink[] = {"EC250.", "EC290.", "EC330.", "SE", "US", "DC", "MM", "MX"};
            if (std::none_of(std::begin(kSendAndLink), std::end(kSendAndLink),
                             [&](const char* prefix) { return code.starts_with(prefix); }))
                break;
        }
        return Cleared::No;
    }
    // The end of the wand session failed, or a stop came after its packet was
    // written (every step went through, nothing failed): the clear before it went through.
    for (const std::string& code : codes) {
        if (code.starts_with("EN130.E80") || code.starts_with("EC225.E")) return Cleared::Yes;
        if (code.starts_with("EN150.10:") && code.find("(end of session") != std::string::npos) return Cleared::Yes;
    }
    return Cleared::No;
}

// What the station's wand handed over decides on data held for it from a
// fetch a kill cut short.
void SettleHeld(const std::filesystem::path& folder, const std::string& station, const std::string& fetched) {
    WandDataFile::Held held = WandDataFile::Held::None;
    if (!StepErrors::Quietly("Wand data held", [&] { held = WandDataFile::SettleHeld(folder, station, fetched); })) {
        LogNow("{0} The data held for station {1} could not be settled; it waits for the next call", {station});
        Globals::WriteEventLog("Wand Held Data Not Settled", WandDataFile::HeldFile(folder, station).string());
        return;
    }
    if (held == WandDataFile::Held::None) return;
    const std::string outcome = held == WandDataFile::Held::StillOnWand
                                    ? "the wand still had it and handed it over again; the copy held goes"
                                    : "the wand had let go of it; it joins DOWNLOAD.TXT";
    Globals::WriteDebugLog("Wand station " + station + ": data held from a fetch cut short: " + outcome);
    LogNow("{0} Data held from an earlier fetch: {1}", {outcome});
}

// The engine's fetch; true when what it added stays (the wand no longer
// holds it): a failed fetch is checked with a wake (3: cleared, 4: still
// there) when its traces cannot tell.
bool EngineFetch(IWandEngine& engine, const std::string& station, const std::string& prefix, int master, int mini) {
    std::vector<std::string> codes;
    const int16_t result = engine.EngineCmd(station + " -DCS -Z", [&](const std::string& code) { codes.push_back(code); });
    StepErrors::Quietly("Wand status window", [&] { engine.RegisterSpecific(nullptr); });
    if (WandDataFile::FaultPoint) WandDataFile::FaultPoint("fetched");
    if (result == 1) return true;
    Cleared cleared = ClearedBy(codes);
    if (cleared == Cleared::Unknown && !StopAsked() && engine.InitWandComm(prefix) == 1 &&
        engine.SetStation(master, mini) == 1) {
        const int16_t wake = engine.WakeResult(master, mini);
        if (wake == 3) cleared = Cleared::Yes;
        if (wake == 4) cleared = Cleared::No;
    }
    if (cleared == Cleared::Unknown) {
        // Kept: a punch counted twice can be found, one lost cannot.
        LogNow("{0} The wand may not have been cleared; its data is kept");
        Globals::WriteEventLog("Wand Clear Not Confirmed", station);
    }
    return cleared != Cleared::No;
}

// Fetches and clears the wand's data into the data file. The mark is on the
// disk while the engine fetches: a kill then leaves it for the next call.
void Fetch(IWandEngine& engine, const std::string& station, const std::string& prefix, int master, int mini,
           const std::filesystem::path& folder) {
    const std::string key = std::to_string(master) + "." + std::to_string(mini);
    WandDataFile::Mark mark;
    try {
        mark = WandDataFile::MarkFetch(folder, key);
    } catch (const std::exception& error) {
        // Without it a kill in the fetch would store punches twice: the wand keeps them.
        LogNow("{0} The wand was not fetched: {1}", {std::string(error.what())});
        Globals::WriteEventLog("Wand Not Fetched", "station " + key + ": " + error.what());
        return;
    }
    const bool kept = EngineFetch(engine, station, prefix, master, mini);
    if (!kept && !StepErrors::Quietly("Wand data taken back", [&] { WandDataFile::TakeBack(folder, mark); })) {
        Globals::WriteEventLog("Wand Data Not Taken Back", "DOWNLOAD.TXT holds data the wand still has");
    }
    if (!StepErrors::Quietly("Wand fetch mark", [&] { WandDataFile::FetchSettled(folder); })) {
        Globals::WriteEventLog("Wand Fetch Mark Not Removed", (folder / WandDataFile::kFetchMarker).string());
    }
    if (!kept) return;
    std::string fetched;
    // Unread, the fetch cannot tell: data held for the station waits.
    if (!StepErrors::Quietly("Wand data file", [&] {
            const auto data = classlib::Paths::FindExisting(folder, WandDownload::kDataFile);
            if (!data) return;
            const std::string text = Transfer::ReadAllText(*data);
            fetched = text.substr(mark.existed ? std::min<uintmax_t>(mark.size, text.size()) : 0);
        }))
        return;
    SettleHeld(folder, key, fetched);
}

// Walks every station of the open channel and runs the wanted steps. Each
// engine session closes the channel, so it is opened again after a station
// that had one, for the later stations.
void WalkStations(IWandEngine& engine, const std::string& prefix, bool usb, const std::filesystem::path& folder) {
    IMainWindow& window = Window();
    const int masters = engine.MasterCount();
    for (int m = 0; m < masters; ++m) {
        if (StopAsked()) return;
        const int stations = engine.MiniCount(m);
        for (int n = 0; n < stations; ++n) {
            if (StopAsked()) return;
            if (engine.SetStation(m, n) != 1) continue;
            if (Pause()) return;
            int wake = engine.WakeResult(m, n);
            if (wake != 1 && wake != 3 && wake != 4) continue;
            // Every engine call parses anew; on USB it must name the station.
            const std::string station =
                usb ? prefix + " -N" + std::to_string(m) + "." + std::to_string(n) : prefix;
            bool closed = false;
            LogNow("{0} Downloading Wand");
            const std::string wakeText = WandDownload::WakeText(wake);
            if (window.RecoverDataChecked()) {
                if (wake == 4) {
                    LogNow("{0} {1}", {wakeText + " (data recovery skipped)"});
                } else {
                    LogNow("{0} {1}", {wakeText + " (issuing data recovery command)"});
                    // Kept apart: the recovered data is never parsed nor deleted.
                    engine.Engine(station + " -DE -O" + WandDownload::kRecoverFile);
                    closed = true;
                    wake = 4;
                }
            }
            if (wake == 4 && !StopAsked()) {
                if (Pause()) return;
                Fetch(engine, station, prefix, m, n, folder);
                closed = true;
            } else if (wake == 3) {
                LogNow("{0} {1}", {wakeText});
                // No data: it let go of what a fetch cut short had taken.
                SettleHeld(folder, std::to_string(m) + "." + std::to_string(n), "");
            }
            if (window.UpdateClockChecked() && (wake == 3 || wake == 4) && !StopAsked()) {
                window.WriteScreen("{0} Setting Time... ", {classlib::Now()});
                EngineOutcome outcome;
                engine.RegisterSpecific([&outcome](const std::string& text) { outcome.Add(text); });
                const int16_t result = engine.Engine(station + " -T");
                StepErrors::Quietly("Wand status window", [&] { engine.RegisterSpecific(nullptr); });
                closed = true;
                if (result == 1) {
                    window.LogLine(" Time Set Ok", {});
                } else {
                    window.LogLine(" Error Setting Time: {0}", {outcome.Cause(result)});
                    Globals::WriteEventLog("Wand Time Not Set", "station " + std::to_string(m) + "." + std::to_string(n) +
                                                                    " (" + station + "): " + outcome.Cause(result));
                }
            }
            StepErrors::Quietly("Wand download", events::DoEvents);
            const bool later = n + 1 < stations || m + 1 < masters;
            if (closed && later && !StopAsked() && engine.InitWandComm(prefix) != 1) {
                LogNow("{0} Unable to open the download stations again; the later stations were not served");
                Globals::WriteEventLog("Wand Stations Not Reopened", prefix);
                return;
            }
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
    // Each read comes after the first pause; a stop ends the pause and the dial wait.
    const auto read = [&window](std::string& text) {
        if (Pause()) return false;
        text = window.CommGetText(0, 100);
        return true;
    };
    std::string text;
    if (!read(text)) return false;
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
        if (StopAsked()) return false;
        StepRunner::Quietly(events::DoEvents);
        if (clock.SteadyNow() - start >= kDialLimit) {
            CallFailed("no answer");
            return false;
        }
        if (!pending.empty()) {
            text = std::exchange(pending, std::string());
        } else if (!read(text)) {
            return false;
        }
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
        int32_t value = 0;
        // A speed no port runs at is a garbled answer, not a connection.
        if (std::from_chars(text.data() + 8, text.data() + digits, value).ec == std::errc::result_out_of_range) {
            CallFailed(text);
            return false;
        }
        const std::string speed = std::to_string(value);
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
    StepErrors::Quietly("Wand download folder", [&] { std::filesystem::current_path(folder); });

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
    // A parse that a crash cut short is finished before new data comes.
    if (!StepErrors::Quietly("Wand data file", [&] { WandDataFile::FinishInterruptedParse(folder); })) {
        LogNow("{0} DOWNLOAD.PRS in {1} names a parse that cannot be finished; the wands are not called",
               {folder.string()});
        Globals::WriteEventLog("Wand Data Not Parsed", (folder / WandDataFile::kParseMarker).string());
        return;
    }
    // What a fetch cut short added waits for its wand to decide.
    std::string cutShort;
    try {
        cutShort = WandDataFile::SetAsideCutShortFetch(folder);
    } catch (const std::exception& error) {
        Globals::WriteDebugLog(std::string("Wand data file: ") + error.what());
        LogNow("{0} A download cut short in {1} cannot be set aside ({2}); the wands are not called",
               {folder.string(), std::string(error.what())});
        Globals::WriteEventLog("Wand Data Not Set Aside", error.what());
        return;
    }
    if (!cutShort.empty()) {
        Globals::WriteDebugLog("Wand station " + cutShort + ": a fetch was cut short; its data is held in " +
                               WandDataFile::HeldFile(folder, cutShort).string() + " until the wand is called");
        LogNow("{0} A download of station {1} was cut short; its data is held until the wand is called", {cutShort});
        Globals::WriteEventLog("Wand Download Cut Short", WandDataFile::HeldFile(folder, cutShort).string());
    }
    // A stop in the pause: no wand is called.
    const bool stopped = Pause();
    StepErrors::Quietly("Wand port", [&] { window.Comm1().SetPortOpen(false); });
    // End and SIGTERM reach the engine inside its waits.
    engine.SetStopQuery(StopAsked);
    struct NoStop {
        IWandEngine& engine;
        ~NoStop() { engine.SetStopQuery({}); }
    } noStop{engine};
    const auto giveBackPort = [&] {
        StepErrors::Quietly("Wand engine close", [&] { engine.CloseWandComm(); });
        StepErrors::Quietly("Wand port", [&] { window.Comm1().SetPortOpen(true); });
    };

    const std::string prefix = "-P" + port + " -B" + std::to_string(rate);
    if (!stopped && engine.InitWandComm(prefix) == 1) {
        LogNow("{0} Single Download Station assumed");
        WalkStations(engine, prefix, port == "U", folder);
    }
    SessionState::mDataReceived = true;

    const auto dataFile = classlib::Paths::FindExisting(folder, kDataFile);
    if (!dataFile) {
        LogNow("{0} No wands were found with data");
    } else if (classlib::Paths::FindExisting(folder, WandDataFile::kFetchMarker)) {
        // A fetch's mark that could not be removed: the next call sorts out its data first.
        LogNow("{0} DOWNLOAD.TXT is kept for the next download: the mark of a fetch is still there");
    } else {
        LogNow("{0} Scanning data in DOWNLOAD.TXT");
        Globals::ClockName = Globals::CompanyClockName;
        Globals::UploadType = "F";
        // The count of records taken into the punch file, each one's sequence
        // number: the first is 1, and the batch reports what it holds.
        Globals::RecordsInBatch = 0;
        window.OpenFile();
        if (SessionState::mUserStopped) {
            // Stopped, or the file could not be opened: the data stays for the next call.
            giveBackPort();
            return;
        }
        try {
            WandDataFile::Parse(folder, *dataFile);
        } catch (const std::exception& error) {
            LogNow("{0} Unable to parse DOWNLOAD.TXT, kept for the next download: {1}",
                   {std::string(error.what())});
            Globals::WriteEventLog("Wand Data Not Read", dataFile->string() + ": " + error.what());
            StepErrors::Quietly("Wand data file", [&] { window.ShowError(); });
            StepErrors::Quietly("Wand data file", [&] { WandDataFile::FinishInterruptedParse(folder); });
        }
    }
    giveBackPort();
    window.EndCall();
    window.SetRecoverDataChecked(false);
}

}  // namespace qv
