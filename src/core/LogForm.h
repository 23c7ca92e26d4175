#pragma once
// "Communications Log": asks for a range of dates and views, prints or purges
// the rows of the event log ("LogTable" of "TCLOG.MDB") in that range.
#include <QWidget>
#include <filesystem>
#include <optional>

#include "platform/classlib/Variant.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qv {

class LogForm : public QWidget {
  public:
    // Whole days: the first day from 00:00:00, the last up to 23:59:59.
    struct Range {
        classlib::OleDate from;
        classlib::OleDate to;
    };
    // The rows of a range in the order they were written; the two ends bound.
    static constexpr const char* kRangeQuery =
        "SELECT * FROM LogTable WHERE DateTime >= ? AND DateTime <= ? ORDER BY Counter";

    // The one window, made on first use and released when it is closed.
    static LogForm& Instance();

    explicit LogForm(QWidget* parent = nullptr);

    // "TCLOG.MDB" in the program folder, where the main window writes it.
    static std::filesystem::path LogDatabasePath();

    // The range of the two fields; after the message of the first field that
    // is no date, nothing.
    std::optional<Range> CheckDates();
    // The three buttons' actions.
    void View();
    void Print();
    void Purge();

    QGroupBox* Frame1;
    QLabel* Label1;
    QLineEdit* Date1;
    QLabel* Label2;
    QLineEdit* Date2;
    QPushButton* ViewButton;
    QPushButton* PrintButton;
    QPushButton* PurgeButton;
    QPushButton* CloseButton;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace qv
