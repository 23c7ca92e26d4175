#pragma once
// The wand download session of the set-up tool: builds the prompt files,
// opens a channel to the download stations, walks every station, wakes its
// wand and sends it the program (-I), the prompt files (-S) and the time
// (-T) as the set-up window's boxes ask, then deletes a "DOWNLOAD.TXT" that
// the session made (one from before waits for the wand call to parse). What it
// reads of and shows on its windows comes through View, so the session runs
// without them in tests.
#include <filesystem>
#include <functional>
#include <string>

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
        // Text1: the engine's specific window.
        IWandEngine::TextSink text1;
    };

    WandLoadSession(IWandEngine& engine, View view, std::filesystem::path folder);

    void RunDownload();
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

  private:
    bool Step(const char* label, const char* failure, const std::function<int16_t()>& call);

    IWandEngine& engine_;
    View view_;
    std::filesystem::path folder_;
};

}  // namespace qv
