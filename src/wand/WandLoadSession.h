#pragma once
// The wand download session of the set-up tool: builds the prompt files,
// opens a channel to the download stations, walks every station, wakes its
// wand and sends it the program (-I), the prompt files (-S) and the time
// (-T) as the set-up window's boxes ask, then deletes a "DOWNLOAD.TXT" that
// the session made (one from before waits for the wand call to parse). Each
// step's outcome, with the cause of a failure read from the engine's codes,
// goes to the communications window and the event log, and the outcomes of
// all stations to one box at the end. What it reads of and shows on its
// windows comes through View, so the session runs without them in tests.
// The program's stop, and the window's Cancel, are asked before each engine
// call and inside the engine's waits (the engine asks before each write):
// after it nothing more goes to a wand and no box opens; one row says where
// the stop ended the download and what the wand got last.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "wand/EngineOutcome.h"
#include "wand/IWandEngine.h"
#include "wand/PromptFiles.h"

namespace qv {

class WandLoadSession {
  public:
    static constexpr const char* kRefusal = "Only RS232 or USB connections supported for Pellium Wands";

    // The program file that the set-up window's start button chose (a name
    // without folder); empty at program start.
    static inline std::string HexFileName;

    struct View {
        // The set-up window's levels and Swipe & Go, read when the files are built.
        std::function<PromptFiles::Inputs()> promptInputs;
        // The three update boxes, read at every station.
        std::function<bool()> checkPgm, checkPmpt, checkTime;
        // Label1: the step under way.
        std::function<void(const std::string&)> setLabel;
        // Text1: the step under way in words (the engine's codes go to the
        // debug log); called at each of the engine's texts, so the window
        // repaints while the engine works.
        IWandEngine::TextSink text1;
        // The gauge: how far the station's checked steps have come, 0 to 100.
        std::function<void(int percent)> setProgress;
    };

    WandLoadSession(IWandEngine& engine, View view, std::filesystem::path folder);

    void RunDownload();
    // The stop of this download (its window's Cancel, Escape or close, the
    // Prompts window's close, or the main window naming the program's stop),
    // named by `by` in the row that says where it ended; the first one
    // counts. Heard as the program's stop is: before each engine call and
    // inside its waits.
    void Cancel(const std::string& by);
    bool Cancelled() const { return !cancelledBy_.empty(); }
    // True when the step failed.
    bool DLProgram(const std::string& command);
    bool DLPrompts(const std::string& command);
    bool DLTime(const std::string& command);

    // A program file name that goes into the engine's command line: plain,
    // without a double quote, not beginning with "-" or "/".
    static bool IsSendableFileName(const std::string& name);

    // Text1's progress text: "%" and a number gives the caption and the
    // gauge's value; false for any other text.
    static bool ReadProgress(const std::string& text, std::string& caption, int& value);
    // The engine's count of the program's units the wand took, "EC480:<sent>/<total>".
    static bool ReadRecordCount(const std::string& text, unsigned& sent, unsigned& total);

    static constexpr const char* kProgramLabel = "Downloading Program...";
    // The part of the program step's gauge that the reset and the monitor's
    // answer fill before the first record goes out: the reset takes seconds
    // (its pulses, the wake, a reset by command), most of a small program's step.
    static constexpr int kProgramReached = 40;
    // The reset says nothing while it runs: the gauge moves through it by
    // time, half of the reset's part in this time, never all of it before
    // the monitor answers.
    static constexpr std::chrono::milliseconds kResetHalfFilled{2500};

  private:
    // What a step tells when it ends: its part, its outcome either way and its event types.
    struct StepTexts {
        const char* label;
        const char* failure;
        std::string what;
        // What the step does first, in words.
        const char* starting;
        const char* done;
        const char* notDone;
        const char* doneEvent;
        const char* failedEvent;
    };
    bool Step(const StepTexts& texts, const std::function<int16_t()>& call);
    // A status text of the engine: the gauge, the words and the debug log.
    void EngineText(const std::string& text);
    // The words Text1 shows from now on; Show puts them there.
    void Say(const std::string& words);
    void Show();
    static std::string Capitalized(std::string text);
    // True once the program stops or the download is cancelled; the first
    // time, says where it ended the download.
    bool StopHeard(const std::string& where);
    bool StopAsked() const;
    // The gauge from the steps done and the running step's own progress.
    void ShowProgress();
    // The program step's reset, before the monitor answers: the gauge moves by time.
    void ResetProgress();
    // One station's outcome: the communications window (when the main window
    // is up), the event log and the closing box.
    void Report(const std::string& outcome, const std::string& eventType, const std::string& eventText);
    // The outcomes of the walk in one box.
    void ShowSummary(bool opened) const;

    IWandEngine& engine_;
    View view_;
    std::filesystem::path folder_;
    // The step's codes, read from the texts of the engine's specific window.
    EngineOutcome outcome_;
    IWandEngine::TextSink text1_;
    // The line ("COM2", "USB"), the station under way ("station 0.0") and
    // what reached each station.
    std::string line_, station_;
    std::vector<std::string> summary_;
    bool failed_ = false;
    bool stopTold_ = false;
    std::string cancelledBy_;
    // The station's checked steps, those ended, and the running one's percent.
    int stepsTotal_ = 0, stepsDone_ = 0, stepPercent_ = 0;
    bool programStep_ = false;
    std::chrono::steady_clock::time_point stepStarted_;
    // The station and step in words, and what Text1 shows.
    std::string stepWords_, words_;
};

}  // namespace qv
