#pragma once
// The wand settings ("Clock Manager Class"): six prompt levels, the three
// update options and the Swipe & Go mode, kept in "tarnwik.cfg" in the
// program folder as one line of 23 comma-separated fields. Created, it reads
// the file (or writes the defaults when there is none); released with
// unsaved changes, it asks whether to save.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "wand/ClsPrompt.h"

namespace qv {

class clsClockMgr {
  public:
    static constexpr const char* kClassTitle = "Clock Manager Class";

    // Reads the settings file of the folder (the program folder when empty).
    explicit clsClockMgr(std::filesystem::path folder = {});
    // The release: asks "Settings are changed - Save?" when something changed.
    ~clsClockMgr();
    clsClockMgr(const clsClockMgr&) = delete;
    clsClockMgr& operator=(const clsClockMgr&) = delete;

    bool UpdtPrgm() const { return updtPrgm_; }
    void SetUpdtPrgm(bool value) { Store(updtPrgm_, value); }
    bool UpdtPrmpt() const { return updtPrmpt_; }
    void SetUpdtPrmpt(bool value) { Store(updtPrmpt_, value); }
    bool UpdtClock() const { return updtClock_; }
    void SetUpdtClock(bool value) { Store(updtClock_, value); }
    int16_t SwipeGo() const { return swipeGo_; }
    // 0 to 3; any other value is refused with "Allowable Values are 0 to 3.".
    void SetSwipeGo(int16_t value);
    const std::string& ManagerName() const { return managerName_; }

    // True when the file was read; else the reset's result, or false when
    // the user declined the reset.
    bool LoadSettings();
    // True when the file was written.
    bool SaveSettings();
    // The level under its key ("L1" to "L6"); another key raises error 5.
    ClsPrompt& Item(const std::string& key);
    int32_t Count() const { return static_cast<int32_t>(levels_.size()); }

    // Whether anything changed since the last load or save.
    bool AnyPromptChanged() const;
    // The release's question, once; the destructor then asks nothing.
    void Release();

    std::filesystem::path SettingsFile() const;

  private:
    bool CreateSettingsFile();
    void Store(bool& field, bool value);
    void ClearChanged();

    std::filesystem::path folder_;
    std::string managerName_ = "Pellium";
    bool updtPrgm_ = false;
    bool updtPrmpt_ = false;
    bool updtClock_ = false;
    int16_t swipeGo_ = 0;
    bool changed_ = false;
    bool released_ = false;
    std::array<ClsPrompt, 6> levels_;
};

}  // namespace qv
