#pragma once
// "Terminal Polling Selections": the poll list (table "PollT" of the company
// database) in an editable grid. The Auto and Call buttons show it modally to
// let the user choose, then again unseen so that it confirms itself; it then
// stays loaded and hidden, and its grid is the poll list that the session
// loops walk. For fingerprint clocks it keeps the clock task queue in step
// with its rows.
#include <QDialog>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "session/PollListGrid.h"
#include "session/TableGridModel.h"

class QLabel;
class QPushButton;
class QStyledItemDelegate;
class QTableView;

namespace qv {

class TermPoll : public QDialog {
  public:
    // The most characters a location name holds (the company database's column).
    static constexpr size_t kLocationNameSize = 50;
    // Shows a window modally in place of exec() (tests); empty: exec().
    using ModalHandler = std::function<void(TermPoll&)>;
    static ModalHandler SetModalHandler(ModalHandler handler);

    explicit TermPoll(QWidget* parent = nullptr);
    ~TermPoll() override;

    // Shows the window modally. With Globals::AutoConfirmSelection set it
    // confirms itself at once and stays hidden.
    void ShowModal();
    // What "activating" the window does: remembers the listed clocks and
    // confirms when asked to.
    void Activate();
    // "&Poll Selections": keeps the clock tasks in step, hides, sets SelectionMade.
    void PollSelections();
    // The hidden Close button: hides and clears SelectionMade.
    void CancelSelections();
    // Escape, and the stop of the program that closes open windows: as Close.
    void reject() override;
    // Unloading by the program: keeps the clock tasks in step.
    void Unload();

    // Clock identifiers of the rows ("<LocationID>_<LocationPhone>"),
    // longer than one character, without repeats.
    std::set<std::string> CollectClockIds();
    // With terminal type 5: queues loading all users for new identifiers and
    // drops the tasks of vanished ones.
    void SyncClockTasks();

    PollListGrid& Grid() { return *grid_; }
    TableGridModel& Model() { return *model_; }

    QTableView* DataGrid1;
    QStyledItemDelegate* DropDown2;
    QLabel* HData1;
    QPushButton* BeginButton;
    QPushButton* CancelButton;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void Load();
    void ShowError(int number, const std::string& description);
    void UpdateNavigator();

    std::unique_ptr<TableGridModel> model_;
    std::unique_ptr<PollListGrid> grid_;
    std::set<std::string> mListedClockIds;
    bool unloaded_ = false;
};

}  // namespace qv
