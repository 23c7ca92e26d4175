#pragma once
// The prompt file "TARNWIK.FMT" and the cross-reference file "TARNWIK.XRF"
// that a wand download session sends to every wand whose prompts it
// updates: built from the template "DOWNLOAD.FMT", the six prompt levels and
// the Swipe & Go mode as the set-up window shows them, and for list levels
// from the current company's clock database. All three files lie in the
// folder given (the program folder).
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace qv {

class PromptFiles {
  public:
    struct Level {
        bool enabled = false;
        std::string promptText;
        std::string defaultValue;
    };
    struct Inputs {
        // Levels 1 to 5 and the count level 6 (whose default is not used).
        std::array<Level, 6> levels;
        // The selected Swipe & Go option button: 0 Off, 1 IN, 2 OUT,
        // 3 Switch; -1 none (counts as not Off).
        int swipeGo = 0;
    };
    enum class DefaultClass { Empty, Any, List, Fixed };

    // The class of level (1 to 5) by its default text as typed.
    static DefaultClass ClassOf(int level, const std::string& defaultValue);

    // Builds both files; false when no level among 1 to 5 is enabled (no file
    // touched) or the template could not be read up to its column line.
    // Every failure is shown in one message box.
    static bool BuildPromptFiles(const Inputs& inputs, const std::filesystem::path& folder);

    // One line of the cross-reference file per row of the letter's clock
    // database list ("E" employees, "D" departments, "J" jobs); a value that
    // the file cannot hold is left out and handed to `refused`.
    static void WriteXrfList(int file, char letter, int16_t column,
                             const std::function<void(const std::string&)>& refused);
};

}  // namespace qv
