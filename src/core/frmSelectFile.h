#pragma once
// "Select the Program File to Download": asks which program file of the
// current folder is to be sent to a clock.
#include <QDialog>
#include <filesystem>
#include <string>

class QLabel;
class QListWidget;
class QPushButton;

namespace qv {

class frmSelectFile : public QDialog {
  public:
    // Lists the files of the folder (the current folder when empty) that
    // match the pattern, ignoring case, selects the first and waits for the
    // user. Returns the chosen file's name without folder, or the empty text
    // when the window was cancelled or closed.
    static std::string Display(const std::string& pattern, const std::filesystem::path& folder = {});

    explicit frmSelectFile(QWidget* parent = nullptr);

    // Fills the list and selects its first file.
    void SetPattern(const std::string& pattern, const std::filesystem::path& folder);
    const std::string& Choice() const { return choice_; }

    // What OK and a double click do: keep the selected name and close, or
    // ask for a selection.
    void Choose();

    QListWidget* File1;
    QLabel* Label1;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

  private:
    std::string choice_;
};

}  // namespace qv
