#pragma once
// "Transaction Scheduler": the transfer schedule (table
// "ScheduleTransactionsT" of the company database) in an editable grid: a
// clock, a day code "SUN" to "SAT" with its day number, and a time.
#include <QDialog>
#include <memory>
#include <string>

#include "session/TableGridModel.h"

class QLabel;
class QPushButton;
class QTableView;

namespace dao {
class Recordset;
}

namespace qv {

class CodeListDelegate;

class TranSched : public QDialog {
  public:
    static constexpr const char* kDays = "SUNMONTUEWEDTHUFRISAT";

    explicit TranSched(QWidget* parent = nullptr);
    ~TranSched() override;

    // The day number of a day code: its position in kDays in steps of three
    // from 0 (case-sensitive); a code found nowhere gives 0.
    static int32_t DayNumber(const std::string& code);

    // What the grid does after a cell of a row has been changed.
    void AfterColUpdate(int row, int column);

    TableGridModel& Model() { return *model_; }
    // Data1's record set: every row of the schedule.
    dao::Recordset* Data1() { return model_->Recordset(); }

    QTableView* DataGrid1;
    CodeListDelegate* DropDown1;
    CodeListDelegate* DropDown2;
    QLabel* HData1;
    QPushButton* cmdClose;

  private:
    // "TranSched->" procedure " Error: " number " - " description.
    static void ShowProcedureError(const std::string& procedure, const std::exception& e);
    static void ShowDataError(int number, const std::string& description);

    std::unique_ptr<TableGridModel> model_;
};

}  // namespace qv
