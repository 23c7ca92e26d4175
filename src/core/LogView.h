#pragma once
// "View Communications Log": the event-log rows of a range of days in a grid,
// shown modally over the log window.
#include <QDialog>
#include <string>

#include "platform/classlib/Variant.h"

class QLabel;
class QPushButton;
class QTableView;
class QToolButton;

namespace qv {

class RecordsetTableModel;

class LogView : public QDialog {
  public:
    // Reads the rows from `from` to `to`; a failure to read them is shown in a
    // message and leaves the grid empty.
    LogView(classlib::OleDate from, classlib::OleDate to, QWidget* parent = nullptr);

    // The navigator's caption: "      Record # " and the current row counted from 1.
    std::string NavigatorCaption() const;

    RecordsetTableModel* Data1;
    QTableView* DataGrid1;
    QWidget* HData1;
    QPushButton* Command1;

  private:
    void Load(classlib::OleDate from, classlib::OleDate to);
    void MoveTo(int row);

    QLabel* navigatorCaption_;
};

}  // namespace qv
