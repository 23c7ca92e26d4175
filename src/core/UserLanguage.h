#pragma once
// Captions of the main window and the poll-list window in the language the
// user chose. The chosen language comes from "UserSettingsT" of "QV3.MDB",
// the captions from table "Language" of "Language.mdb", both in the program
// folder; they are read once. Without the language database the windows keep
// their own texts.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

class QWidget;

namespace qv {

class UserLanguage {
  public:
    struct Caption {
        classlib::Variant item;
        classlib::Variant text;
    };
    using CaptionList = std::vector<Caption>;

    // The one instance, read from the installation's program folder at the
    // first call. A language database that exists but cannot be read reaches
    // the caller, and the next call tries again.
    static UserLanguage& Instance();

    explicit UserLanguage(const std::filesystem::path& programDirectory);

    // Sets the caption of each control named in the "MainForm" list; an item
    // "Title" (in this case only) is skipped, so the window's own caption stays.
    void LoadMainForm(QWidget& form) const;
    // The "TermPoll" list: "GridColumn0" to "GridColumn5" (any case) set the
    // headings of grid "DataGrid1", "Title" (any case) the window's caption,
    // any other item the caption of the control of that name.
    void LoadTermPoll(QWidget& form) const;

    const std::string& Language() const { return language_; }
    // Absent without a language database.
    const std::optional<CaptionList>& MainFormCaptions() const { return mainForm_; }
    const std::optional<CaptionList>& TermPollCaptions() const { return termPoll_; }

  private:
    std::string language_;
    std::optional<CaptionList> mainForm_;
    std::optional<CaptionList> termPoll_;
};

}  // namespace qv
