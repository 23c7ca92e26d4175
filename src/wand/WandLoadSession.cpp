/*
 * Runs a download as one walk over the masters and stations that the engine counts, with up to
 * three transfers at each station. RunDownload opens the channel, builds the command lines and
 * hands each transfer to Step through DLProgram, DLPrompts or DLTime. While such a call runs, the
 * engine's texts come back through text1_ into EngineText, which feeds the failure codes, the
 * gauge and the words on show, so Step sets its state before the call. StopHeard stands between
 * the engine calls and ends the walk. Report collects a line for each outcome, and ShowSummary
 * shows them at the end.
 */
#include "wand/WandLoadSession.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>

#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "wand/StepRunner.h"

namespace qv {

namespace {

// The two values of Globals::ConnectionType that RunDownload accepts; with any other it shows
// kRefusal and opens no channel.
constexpr int32_t kSerial = 2;
constexpr int32_t kUsb = 5;


}  // namespace

WandLoadSession::WandLoadSession(IWandEngine& engine, View view, std::filesystem::path folder)
    : engine_(engine), view_(std::move(view)), folder_(std::move(folder)) {
    // The sink holds this session's address, so the session must outlive its registration with the
    // engine; RunDownload registers nullptr once its walk is over.
    text1_ = [this](const std::string& text) { EngineText(text); };
}

// Called by the engine in the middle of a call. The text goes to outcome_ first, so that Cause and
// LastSent can draw on it when the call returns.
void WandLoadSession::EngineText(const std::string& text) {
    outcome_.Add(text);
    ResetProgress();
    std::string caption;
    int percent = 0;
    unsigned sent = 0, total = 0;
    if (ReadProgress(text, caption, percent)) {
        // Bounded before it is scaled, so the program step stays within 40 to 100: an engine value
        // of 50 becomes 40 + 50 * 60 / 100 = 70.
        percent = std::clamp(percent, 0, 100);
        // The engine starts each transfer at 0 and sets 0 again when it ends:
        // the step keeps the most it reached. The program's records follow
        // the reset and the monitor's answer.
        if (programStep_) percent = kProgramReached + percent * (100 - kProgramReached) / 100;
        if (percent > stepPercent_) {
            stepPercent_ = percent;
            // The program step's words come from the record count below instead, so a percentage
            // does not overwrite them.
            if (!programStep_) Say(stepWords_ + ": " + std::to_string(percent) + "% sent");
            ShowProgress();
        }
    } else {
        // The codes are for the debug log; the window says the step in words.
        StepRunner::Quietly([&] { Globals::WriteDebugLog("Wand engine ({0}): {1}", line_, text); });
        if (ReadRecordCount(text, sent, total)) {
            Say(stepWords_ + ": record " + std::to_string(sent) + " of " + std::to_string(total) + " sent");
        } else if (programStep_ && text.starts_with("EC440:")) {
            Say(stepWords_ + ": the wand's monitor answered");
            // Raises the gauge to 40 only from below, so an answer that comes again during the
            // transfer cannot pull it back.
            if (stepPercent_ < kProgramReached) {
                stepPercent_ = kProgramReached;
                ShowProgress();
            }
        }
    }
    // Each engine text lets the window repaint, whatever it says.
    Show();
}

void WandLoadSession::Say(const std::string& words) {
    words_ = words;
}

// Both numbers must be there: "EC480:12/40" gives 12 and 40, while "EC480:12" or a count above its
// total is refused. The outputs may have been written even when the result is false.
bool WandLoadSession::ReadRecordCount(const std::string& text, unsigned& sent, unsigned& total) {
    return std::sscanf(text.c_str(), "EC480:%u/%u", &sent, &total) == 2 && sent <= total;
}

// RunDownload puts the name between double quotes after -I, so a quote inside it would end the
// argument early.
bool WandLoadSession::IsSendableFileName(const std::string& name) {
    return classlib::Paths::IsPlainName(name) && name.find('"') == std::string::npos && name[0] != '-' &&
           name[0] != '/';
}

// "%45" gives the caption "45%" and the value 45. The value is not bounded here; EngineText does
// that. Both outputs stay untouched when the result is false.
bool WandLoadSession::ReadProgress(const std::string& text, std::string& caption, int& value) {
    if (text.empty() || text[0] != '%') return false;
    caption = text.substr(1) + "%";
    value = static_cast<int>(classlib::Val(caption));
    return true;
}

void WandLoadSession::Show() {
    if (view_.text1) StepRunner::Quietly([&] { view_.text1(words_); });
}

std::string WandLoadSession::Capitalized(std::string text) {
    // The cast matters: toupper is undefined for a negative char, which a letter outside ASCII can
    // be.
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// `by` must not be empty, because Cancelled reads the stop from this text alone.
void WandLoadSession::Cancel(const std::string& by) {
    if (cancelledBy_.empty()) cancelledBy_ = by;
}

// Only asks and writes nothing, so the engine's waits can call it as often as they like; StopHeard
// is the one that reports.
bool WandLoadSession::StopAsked() const {
    return SessionState::mUnloading || Cancelled();
}

// Runs at each engine text and also from the stop query that RunDownload gives the engine, so the
// gauge moves while no text arrives.
void WandLoadSession::ResetProgress() {
    // After a stop the window changes nothing more: the session is on its way out.
    if (!programStep_ || stepPercent_ >= kProgramReached || StopAsked()) return;
    const double elapsed = std::chrono::duration<double>(classlib::TheClock().SteadyNow() - stepStarted_).count();
    const double half = std::chrono::duration<double>(kResetHalfFilled).count();
    // The curve rises towards 39 without reaching 40: after 2.5 seconds it gives 39 * 2.5 / 5 =
    // 19, after 7.5 seconds 39 * 7.5 / 10 = 29.
    const int percent = static_cast<int>((kProgramReached - 1) * std::max(0.0, elapsed) / (std::max(0.0, elapsed) + half));
    if (percent <= stepPercent_) return;
    stepPercent_ = percent;
    ShowProgress();
}

// Each step has an equal share: with one of three steps done and the next at 50, the gauge shows
// (100 + 50) / 3 = 50. The check for zero steps guards the division. The cap is needed because the
// boxes are read again before each step, so one ticked late can make more steps than were counted.
void WandLoadSession::ShowProgress() {
    if (!view_.setProgress || stepsTotal_ <= 0) return;
    const int percent = std::min(100, (stepsDone_ * 100 + stepPercent_) / stepsTotal_);
    StepRunner::Quietly([&] { view_.setProgress(percent); });
}

// Returns true when the step failed or a stop ended it. Only a result of 1 counts as success.
bool WandLoadSession::Step(const StepTexts& texts, const std::function<int16_t()>& call) {
    if (view_.setLabel) StepRunner::Quietly([&] { view_.setLabel(texts.label); });
    // Cleared for each step, so that the cause of a failure is read from this step's codes and not
    // from an earlier one's.
    outcome_.Clear();
    stepPercent_ = 0;
    // This compares pointers, not text: DLProgram has to pass kProgramLabel itself, as a literal
    // with the same words need not match.
    programStep_ = texts.label == kProgramLabel;
    stepStarted_ = classlib::TheClock().SteadyNow();
    stepWords_ = Capitalized(station_) + ", " + texts.what;
    Say(stepWords_ + ": " + texts.starting);
    Show();
    const int16_t result = call();
    // Cleared at once, or the stop query would move the gauge by time again after the step has
    // ended.
    programStep_ = false;
    // A failed step counts as ended too. Its percent goes back to 0 in the same move, so the step
    // is not counted twice.
    ++stepsDone_;
    stepPercent_ = 0;
    ShowProgress();
    Say(Capitalized(station_) + ": " + texts.what + " " + (result == 1 ? texts.done : texts.notDone));
    Show();
    if (result == 1) {
        // A step that ended well is reported as done even if a stop came during it; RunDownload
        // hears the stop at its next check.
        Report(texts.what + " " + texts.done, texts.doneEvent, texts.what);
        return false;
    }
    failed_ = true;
    // The engine ended its session for the stop: said so once, no box.
    if (StopHeard("at " + station_ + " during the " + texts.what + " (" + texts.notDone + ")")) return true;
    const std::string cause = outcome_.Cause(result);
    Report(texts.what + " " + texts.notDone + ": " + cause, texts.failedEvent, texts.what + ": " + cause);
    MessageBox::Show(std::string(texts.failure) + ": " + cause, MessageBox::Exclamation);
    return true;
}

// Returns true at every check once a stop stands, but writes its row only the first time.
bool WandLoadSession::StopHeard(const std::string& where) {
    if (!StopAsked()) return false;
    if (stopTold_) return true;
    // Set before the rows are written, so a check made meanwhile cannot write them twice.
    stopTold_ = true;
    // Whoever stopped first is named; the main window names its own stop
    // (its close, Exit, SIGTERM) before it raises the program's.
    const std::string by = Cancelled() ? cancelledBy_ : "the stop";
    // What the engine last wrote before it heard the stop, when it heard it in a call.
    const std::string sent = outcome_.LastSent();
    // Reads for example "the stop ended the wand download on COM2 before station 0.1; nothing more
    // was sent". line_ is still empty at the check made before the port is chosen.
    const std::string text = by + " ended the wand download" + (line_.empty() ? "" : " on " + line_) + " " + where +
                             "; nothing more was sent" +
                             (sent.empty() || sent == "nothing" ? "" : " after " + sent);
    StepRunner::Quietly([&] {
        if (IMainWindow* window = MainWindow::Get()) window->LogLine("{0} {1}", {classlib::Now(), text});
    });
    Globals::WriteEventLog("Wand Download Stopped", text);
    return true;
}

void WandLoadSession::Report(const std::string& outcome, const std::string& eventType, const std::string& eventText) {
    const std::string where = station_ + " on " + line_;
    // Leaves out the line, which the heading of the closing box names; the log rows carry both.
    summary_.push_back(station_ + ": " + outcome);
    StepRunner::Quietly([&] {
        if (IMainWindow* window = MainWindow::Get())
            window->LogLine("{0} Wand {1}: {2}", {classlib::Now(), where, outcome});
    });
    Globals::WriteEventLog(eventType, where + ": " + eventText);
}

void WandLoadSession::ShowSummary(bool opened) const {
    // When the opening failed no step has run, so outcome_ still holds the codes of the opening
    // tries.
    if (!opened || summary_.empty()) {
        // Nothing reached a wand: said in the window, the communications window and the event log.
        const std::string text = opened ? "No wand answered at the download stations on " + line_ +
                                              "; no wand was loaded"
                                        : "The download stations on " + line_ + " could not be opened: " +
                                              outcome_.Cause(0) + "; no wand was loaded";
        StepRunner::Quietly([&] {
            if (IMainWindow* window = MainWindow::Get()) window->LogLine("{0} {1}", {classlib::Now(), text});
        });
        Globals::WriteEventLog(opened ? "No Wand Loaded" : "Wand Download Failed", text);
        MessageBox::Show(text, MessageBox::Exclamation);
        return;
    }
    std::string text = "Wand download on " + line_ + ":";
    for (const std::string& line : summary_) text += "\n" + line;
    MessageBox::Show(text, failed_ ? MessageBox::Exclamation : MessageBox::Information);
}

// The file that is sent is the one named in the command; HexFileName only words the messages here,
// so the two must agree.
bool WandLoadSession::DLProgram(const std::string& command) {
    return Step({kProgramLabel, "Error Downloading Program", "program " + HexFileName,
                 "resetting the wand to its monitor", "installed", "not installed", "Wand Program Loaded",
                 "Wand Program Not Loaded"},
                [&] { return engine_.EngineCmd(command, text1_); });
}

bool WandLoadSession::DLPrompts(const std::string& command) {
    return Step({"Downloading Prompts...", "Error Downloading Prompts", "prompts (TARNWIK.FMT, TARNWIK.XRF)",
                 "sending", "sent", "not sent", "Wand Prompts Loaded", "Wand Prompts Not Loaded"},
                [&] { return engine_.EngineCmd(command, text1_); });
}

bool WandLoadSession::DLTime(const std::string& command) {
    // Its texts go to this window too, never to one an earlier session registered.
    return Step({"Setting Time...", "Error Setting Time", "time", "setting", "set", "not set", "Wand Time Set",
                 "Wand Time Not Set"},
                [&] {
                    engine_.RegisterSpecific(text1_);
                    return engine_.Engine(command);
                });
}

// Clears the state of an earlier run but not cancelledBy_: a session once cancelled ends every
// later run at its first check.
void WandLoadSession::RunDownload() {
    summary_.clear();
    failed_ = false;
    stopTold_ = false;
    stepsTotal_ = stepsDone_ = stepPercent_ = 0;
    line_.clear();
    // Lets waiting window events in first, so a Cancel already pressed is heard before any file is
    // built.
    StepRunner::Quietly(events::DoEvents);
    if (StopHeard("before it began")) return;
    // A data file from before holds punches a wand call fetched and cleared
    // and has yet to store: it is not this session's to delete.
    const bool dataBefore = classlib::Paths::FindExisting(folder_, "DOWNLOAD.TXT").has_value();
    // promptInputs and the three check functions are called without a test, so View must supply
    // them; the other three may be empty.
    if (!PromptFiles::BuildPromptFiles(view_.promptInputs(), folder_)) return;
    // The -I and -S commands name their files without a folder.
    StepRunner::Quietly([&] { std::filesystem::current_path(folder_); });

    std::string port;
    if (Globals::ConnectionType == kSerial) {
        port = std::to_string(Globals::CommPort);
        line_ = "COM" + port;
    } else if (Globals::ConnectionType == kUsb) {
        port = "U";
        line_ = "USB";
    } else {
        MessageBox::Show(kRefusal);
        return;
    }

    // Serial drops to 38400 below and USB keeps this rate. On COM2 the tries are "-P2M -B38400",
    // "-J -P2D -B38400" and "-P2 -B38400"; USB skips the first. The mode that opened is kept for
    // the later commands.
    int rate = 57600;
    std::string mode = "M";
    int16_t result = 0;
    // The stop is heard inside the engine's waits too (a program takes long to load).
    engine_.SetStopQuery([this] {
        ResetProgress();
        return StopAsked();
    });
    // Takes the stop query back on every way out, since it holds this session's address.
    struct NoStop {
        IWandEngine& engine;
        ~NoStop() { engine.SetStopQuery({}); }
    } noStop{engine_};
    const auto opening = [&] { return StopHeard("while the download stations were opened"); };
    Say("Looking for the download stations on " + line_);
    Show();
    // The opening's codes too, should no try open.
    outcome_.Clear();
    engine_.RegisterSpecific(text1_);
    if (port != "U" && !opening()) {
        rate = 38400;
        result = engine_.InitWandComm("-P" + port + mode + " -B" + std::to_string(rate));
    }
    if (result != 1 && !opening()) {
        mode = "D";
        result = engine_.InitWandComm("-J -P" + port + "D -B" + std::to_string(rate));
    }
    if (result != 1 && !opening()) {
        mode.clear();
        result = engine_.InitWandComm("-P" + port + " -B" + std::to_string(rate));
    }
    // A stop heard during a successful opening counts as not opened, which skips the walk; the
    // channel is still closed below.
    if (result == 1 && opening()) result = 0;

    if (result == 1) {
        // Each step's engine session closes the channel: it is opened again for
        // the later stations (a chain is numbered once, so without -J).
        const std::string reopen = "-P" + port + mode + " -B" + std::to_string(rate);
        bool closed = false;
        // Before each engine call: false once the stop has ended the walk.
        const auto goOn = [&](const std::string& where) { return !StopHeard(where); };
        // Does nothing while the channel is open, so it is opened again only when another station
        // is about to be visited.
        const auto open = [&] {
            if (!closed) return true;
            if (!goOn("before the download stations were opened again")) return false;
            closed = false;
            if (engine_.InitWandComm(reopen) == 1) return true;
            if (!goOn("while the download stations were opened again")) return false;
            const std::string text =
                "Unable to open the download stations again (" + reopen + "); the later stations were not loaded";
            summary_.push_back(text);
            failed_ = true;
            Globals::WriteEventLog("Wand Stations Not Reopened", reopen);
            MessageBox::Show(text, MessageBox::Exclamation);
            return false;
        };
        const int masters = engine_.MasterCount();
        for (int m = 0; m < masters; ++m) {
            if (!open() || !goOn("before the stations of master " + std::to_string(m))) break;
            const int stations = engine_.MiniCount(m);
            for (int n = 0; n < stations; ++n) {
                station_ = "station " + std::to_string(m) + "." + std::to_string(n);
                if (!open() || !goOn("before " + station_)) {
                    // The break leaves only the inner loop; setting m to masters ends the outer
                    // one as well. A plain break further down goes on with the next master.
                    m = masters;
                    break;
                }
                if (engine_.SetStation(m, n) != 1) continue;
                if (!goOn("before " + station_)) {
                    m = masters;
                    break;
                }
                Say(Capitalized(station_) + ": waking the wand");
                Show();
                const int wake = engine_.WakeResult(m, n);
                if (!goOn("at " + station_ + ", which was woken")) {
                    m = masters;
                    break;
                }
                // Any other result passes the station over without a report. With 4 the program
                // step asks before it sends.
                if (wake != 1 && wake != 3 && wake != 4) continue;
                std::string prefix = "-P" + port + mode + " -B" + std::to_string(rate);
                // Every engine call parses anew: on USB and with docks or a
                // chain it must name the station.
                if (!mode.empty() || port == "U") prefix += " -N" + std::to_string(m) + "." + std::to_string(n);

                // Set before the steps run, so the next station reopens the channel however this
                // one ends. With no box ticked the channel stays open.
                closed = view_.checkPgm() || view_.checkPmpt() || view_.checkTime();
                stepsTotal_ = int{view_.checkPgm()} + int{view_.checkPmpt()} + int{view_.checkTime()};
                stepsDone_ = 0;
                stepPercent_ = 0;
                ShowProgress();
                // The program, the prompts and the time, each asking for the stop first.
                const auto next = [&](const char* what) {
                    if (goOn("at " + station_ + " before the " + what)) return true;
                    m = masters;
                    return false;
                };
                if (view_.checkPgm()) {
                    if (!next("program")) break;
                    const bool cancel =
                        wake == 4 &&
                        MessageBox::Show("Downloading Program will delete scanner data.\n"
                                         "Press OK to Continue or Cancel to Stop",
                                         MessageBox::OKCancel | MessageBox::Question | MessageBox::DefaultButton2,
                                         "Scanner Has Data!!!") != MessageBox::OK;
                    // A stop closes the box: its Cancel is the stop's.
                    if (!next("program")) break;
                    // A choice and not a failure: failed_ is left as it was.
                    if (cancel) {
                        Report("not loaded: Cancel at \"Scanner Has Data!!!\" (its data stays; the later stations of "
                               "this master were passed over)",
                               "Wand Not Loaded", "Cancel at \"Scanner Has Data!!!\"");
                        break;
                    }
                    if (IsSendableFileName(HexFileName)) {
                        // The result is not used: after a failed program the prompts and the time
                        // are still sent, unless a stop is heard.
                        DLProgram(prefix + " -I \"" + HexFileName + "\"");
                    } else {
                        const std::string cause = "the file name " + HexFileName + " cannot be sent to a wand";
                        failed_ = true;
                        Report("program not installed: " + cause, "Wand Program Not Loaded", cause);
                        MessageBox::Show("Error Downloading Program: " + cause, MessageBox::Exclamation);
                    }
                }
                if (view_.checkPmpt()) {
                    if (!next("prompts")) break;
                    if (!classlib::Paths::FindExisting(folder_, "DOWNLOAD.FMT")) {
                        MessageBox::Show("Prompt File DOWNLOAD.FMT Was Not Found", MessageBox::Exclamation);
                        failed_ = true;
                        Report("prompts not sent: DOWNLOAD.FMT was not found in " + folder_.string() +
                                   " (the later stations of this master were passed over)",
                               "Wand Prompts Not Loaded", "DOWNLOAD.FMT not found");
                        break;
                    }
                    DLPrompts(prefix + " -S TARNWIK.FMT TARNWIK.XRF");
                }
                if (view_.checkTime()) {
                    if (!next("time")) break;
                    DLTime(prefix + " -T");
                }
            }
        }
    }
    // No status text may reach a window that is gone.
    engine_.RegisterSpecific(nullptr);
    engine_.CloseWandComm();
    // Under a stop or Cancel no box opens (a row has said where it ended the download).
    if (!StopAsked()) ShowSummary(result == 1);
    // The cleanup below runs after a stop too, so this check is what keeps the earlier punches.
    if (dataBefore) return;
    StepRunner::Quietly([&] {
        if (const auto data = classlib::Paths::FindExisting(folder_, "DOWNLOAD.TXT")) std::filesystem::remove(*data);
    });
}

}  // namespace qv
