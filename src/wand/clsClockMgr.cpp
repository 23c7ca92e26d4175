/*
 * Keeps the wand settings in memory and in step with one comma-separated settings file.
 * Construction gives the levels their keys and placeholder texts and then loads the file, or
 * writes defaults when there is none. Later edits go through setters that mark what changed,
 * either in changed_ or in the level itself, and a successful load or save clears both kinds of
 * mark. Release looks at those marks to decide whether to ask about saving, and the destructor
 * calls it for holders that did not.
 */
#include "wand/clsClockMgr.h"

#include <exception>

#include "core/Globals.h"
#include "core/MessageBox.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "records/TransferFiles.h"

namespace qv {

namespace {

using classlib::TextFile;
using classlib::Variant;

constexpr const char* kFileName = "Tarnwik.cfg";

// A truth value as Input # reads it: #TRUE#/#FALSE# or a number.
bool ReadBoolean(int file) {
    const Variant value = TextFile::Input(file);
    if (value.kind() == Variant::Kind::Boolean) return value.AsBool();
    if (value.IsNumberKind()) return classlib::CBool(value);
    // LoadSettings catches this, so a field of the wrong kind makes the whole file count as
    // unreadable.
    throw classlib::RuntimeError(13);
}

std::string ReadText(int file) {
    const Variant value = TextFile::Input(file);
    // An empty field is a valid text here and becomes an empty string without going through CStr.
    return value.IsEmpty() ? std::string() : classlib::CStr(value);
}

std::string FailureText(const std::exception& error) {
    std::string description = error.what();
    if (const auto* runtime = dynamic_cast<const classlib::RuntimeError*>(&error)) description = runtime->Description();
    return std::to_string(Transfer::ErrorNumber(error)) + " - " + description;
}

}  // namespace

clsClockMgr::clsClockMgr(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (folder_.empty()) {
        folder_ = classlib::Paths::FromStored(Globals::ProgramDirectory.empty() ? Globals::GetWorkingDirectory()
                                                                                : Globals::ProgramDirectory);
    }
    // This has to come before LoadSettings, which leaves a level as it is when its text is refused
    // or the file cannot be read. Such a level then still has a key and a text, such as "L4" and
    // "Level4".
    for (size_t i = 0; i < levels_.size(); ++i) {
        levels_[i].SetID("L" + std::to_string(i + 1));
        levels_[i].SetPromptText("Level" + std::to_string(i + 1));
    }
    LoadSettings();
}

clsClockMgr::~clsClockMgr() {
    try {
        Release();
    } catch (...) {
        // A release never fails its holder.
    }
}

void clsClockMgr::Release() {
    if (released_) return;
    // Set before the question, so that the destructor does not ask again after an explicit
    // Release, whatever the answer was or if the save failed.
    released_ = true;
    if (!AnyPromptChanged()) return;
    // Any answer but OK leaves the file as it was.
    if (MessageBox::Show("Settings are changed - Save?", MessageBox::OKCancel | MessageBox::Question,
                         "Save Changes?") == MessageBox::OK) {
        SaveSettings();
    }
}

std::filesystem::path clsClockMgr::SettingsFile() const {
    return classlib::Paths::ResolveExisting(folder_, kFileName);
}

void clsClockMgr::Store(bool& field, bool value) {
    // Setting the same value does not count as a change. Going from true to false and back to true
    // does, because the mark is not taken back.
    if (field == value) return;
    field = value;
    changed_ = true;
}

void clsClockMgr::SetSwipeGo(int16_t value) {
    // The check guards edits only: LoadSettings assigns swipeGo_ directly, so a 7 in the file is
    // kept without a message.
    if (value < 0 || value > 3) {
        MessageBox::Show("Allowable Values are 0 to 3.", MessageBox::Critical, kClassTitle);
        return;
    }
    if (value == swipeGo_) return;
    swipeGo_ = value;
    changed_ = true;
}

ClsPrompt& clsClockMgr::Item(const std::string& key) {
    for (ClsPrompt& level : levels_) {
        if (level.ID() == key) return level;
    }
    // The reference handed out above points into levels_, so edits through it change this
    // manager's own level and are seen by AnyPromptChanged. A key that matches no level has
    // nothing to refer to and raises instead.
    throw classlib::RuntimeError(5);
}

bool clsClockMgr::AnyPromptChanged() const {
    if (changed_) return true;
    for (const ClsPrompt& level : levels_) {
        if (level.Changed) return true;
    }
    return false;
}

void clsClockMgr::ClearChanged() {
    changed_ = false;
    for (ClsPrompt& level : levels_) level.Changed = false;
}

bool clsClockMgr::LoadSettings() {
    if (!classlib::Paths::FindExisting(folder_, "tarnwik.cfg")) return CreateSettingsFile();
    const int file = TextFile::FreeFile();
    try {
        TextFile::Open(SettingsFile(), classlib::OpenMode::Input, file);
        struct Row {
            std::string text;
            bool enabled;
            std::string defaultValue;
        };
        // The rows wait here until the file has been read to its end and closed. A file that
        // breaks off in its last field therefore changes none of the levels.
        std::array<Row, 6> rows;
        managerName_ = ReadText(file);
        for (Row& row : rows) {
            row.text = ReadText(file);
            row.enabled = ReadBoolean(file);
            row.defaultValue = ReadText(file);
        }
        updtPrgm_ = ReadBoolean(file);
        updtPrmpt_ = ReadBoolean(file);
        updtClock_ = ReadBoolean(file);
        swipeGo_ = classlib::CInt(TextFile::Input(file));
        TextFile::Close(file);
        for (size_t i = 0; i < rows.size(); ++i) {
            levels_[i].SetPromptText(rows[i].text);
            levels_[i].SetEnabled(rows[i].enabled);
            levels_[i].SetDefaultValue(rows[i].defaultValue);
        }
        // The setters above may mark the levels as changed, but values that came from the file are
        // not unsaved edits.
        ClearChanged();
        return true;
    } catch (const std::exception&) {
        // The file may not have been opened at all, so a failing close is swallowed and the user
        // still gets the question below.
        try {
            TextFile::Close(file);
        } catch (...) {
        }
        if (MessageBox::Show("Unable to read Settings File.  Attempt to reset to defaults?",
                             MessageBox::OKCancel | MessageBox::Critical) != MessageBox::OK) {
            return false;
        }
        return CreateSettingsFile();
    }
}

bool clsClockMgr::CreateSettingsFile() {
    try {
        managerName_ = "Pellium";
        static constexpr const char* kTexts[] = {"EMPLOYEE ID", "DEPARTMENT", "JOB NUMBER"};
        for (size_t i = 0; i < levels_.size(); ++i) {
            // The first three levels have names of their own; from index 3 on the text is
            // numbered, so index 3 gives "LEVEL 4". Just the first level starts enabled.
            levels_[i].SetPromptText(i < 3 ? kTexts[i] : "LEVEL " + std::to_string(i + 1));
            levels_[i].SetEnabled(i == 0);
            if (i >= 3) levels_[i].SetDefaultValue("");
        }
        updtPrgm_ = updtPrmpt_ = updtClock_ = true;
        swipeGo_ = 3;
        const bool saved = SaveSettings();
        changed_ = false;
        return saved;
    } catch (const std::exception& error) {
        MessageBox::Show("Error Occurred in CreateSettingsFile(): " + FailureText(error), MessageBox::Critical,
                         "Oops...");
        return false;
    }
}

bool clsClockMgr::SaveSettings() {
    const int file = TextFile::FreeFile();
    try {
        // The fields carry no names, so their order must match the reads in LoadSettings: the
        // name, six times text, enabled and default, three options, then the mode, which makes 1 +
        // 18 + 3 + 1 = 23. They are gathered before the file is opened, so a failure up to there
        // does not touch it.
        std::vector<Variant> fields{Variant(managerName_)};
        for (const ClsPrompt& level : levels_) {
            fields.emplace_back(level.PromptText());
            fields.emplace_back(level.Enabled());
            fields.emplace_back(level.DefaultValue());
        }
        fields.emplace_back(updtPrgm_);
        fields.emplace_back(updtPrmpt_);
        fields.emplace_back(updtClock_);
        fields.emplace_back(swipeGo_);
        TextFile::Open(SettingsFile(), classlib::OpenMode::Output, file);
        TextFile::Write(file, fields);
        TextFile::Close(file);
        // Reached after the close succeeded; when writing fails the marks stay, and Release will
        // still ask.
        ClearChanged();
        return true;
    } catch (const std::exception& error) {
        try {
            TextFile::Close(file);
        } catch (...) {
        }
        MessageBox::Show("Error Occurred in SaveSettings(): " + FailureText(error), MessageBox::Critical, "Oops...");
        return false;
    }
}

}  // namespace qv
