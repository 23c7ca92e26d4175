/*
 * Answers a terminal's hours inquiry by splitting its text, finding the clock database through the
 * company database, and looking up the card. The start of the pay period is settled next, because
 * it bounds the punches that are then read, sorted and walked once. That walk adds up today's and
 * the period's hours and tracks the status word. The totals build up in the object without
 * rounding, so an object must not be loaded twice. The reply line turns failures into the same
 * answer as an invalid inquiry.
 */
#include "zon/EmployeeHours.h"

#include <cmath>
#include <filesystem>
#include <vector>

#include "comm/ProtocolChar.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TotalMinutes.h"
#include "zon/ZonError.h"
#include "zon/ZonFields.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

bool IsEmptyValue(const Variant& v) {
    return v.IsNull() || v.IsEmpty();
}

std::string Text(const Variant& value) {
    return IsEmptyValue(value) ? std::string() : classlib::CStr(value);
}

// Date plus time of a punch side; an empty part counts as zero.
OleDate Side(const Variant& date, const Variant& time) {
    // The parts are added as linear seconds. When both are empty the result is the zero moment.
    auto seconds = [](const Variant& v) {
        return IsEmptyValue(v) ? 0.0 : classlib::ToLinearSeconds(classlib::CDate(v));
    };
    return classlib::FromLinearSeconds(seconds(date) + seconds(time));
}

int64_t Seconds(OleDate moment) {
    return std::llround(classlib::ToLinearSeconds(moment));
}

bool SameDay(OleDate a, OleDate b) {
    // Compares calendar days and ignores the time, so 08:00 and 17:30 of one date match.
    return classlib::DateDiff("d", a, b) == 0;
}

double RoundTwo(double hours) {
    return classlib::RoundHalfEven(hours * 100) / 100;
}

// Breaks ties between punches of the same second. "O" precedes "I" so that an out closes the
// earlier in before a new one opens. "LO" and "BO" follow "O" because an out clears the lunch and
// break flags: with both "O" and "LO" at 12:00, the lunch flag must be set last to survive.
int Rank(const std::string& punchType) {
    if (punchType == "C" || punchType == "E" || punchType == "AL") return 0;
    if (punchType == "O") return 1;
    if (punchType == "I") return 2;
    if (punchType == "LO") return 3;
    if (punchType == "BO") return 4;
    return 5;
}

// A status line and an event-log row, not a box: a modal box would hold the
// unattended session until someone closed it.
void ShowStatusError(const std::exception& error) {
    const std::string cause = std::to_string(ZonError::Number(error)) + " - " + ZonError::Description(error);
    // There may be no main window; the event log row is written either way.
    if (IMainWindow* window = MainWindow::Get()) window->LogLine("Error in GetEmployeeStatus. " + cause, {});
    Globals::WriteEventLog("Error in GetEmployeeStatus.", cause);
}

// A punch row held in memory so that rows can be ordered by sortMoment, which is taken from the in
// or the out side depending on the type.
struct StatusRow {
    std::string punchType;
    Variant dateIn, timeIn, dateOut, timeOut, lunchHours;
    OleDate sortMoment;
};

}  // namespace

double EmployeeHours::TodayHours() const {
    return RoundTwo(todayHours_);
}
double EmployeeHours::PeriodHours() const {
    return RoundTwo(periodHours_);
}

void EmployeeHours::Load(const std::string& text) {
    // Stays false through the early returns and exceptions below, and turns true at the very end.
    isValid_ = false;
    const std::string enq = ProtocolChar::ENQ();
    std::string_view body = text;
    if (body.starts_with(enq)) body.remove_prefix(1);
    const std::vector<std::string> pieces = ZonFields::Split(body, ProtocolChar::FS()[0]);
    if (pieces.size() < 3) throw classlib::RuntimeError(9);
    const std::string& clockName = pieces[0];
    if (clockName.empty() || pieces[1].empty() || pieces[2].empty()) return;

    // Val reads a leading number, so a card id of "x" becomes 0 and goes on as an unknown card
    // instead of failing.
    cardId_ = classlib::CLng(Variant(classlib::Val(pieces[1])));
    inquiryMoment_ = classlib::CDate(Variant(pieces[2]));

    // The name comes from the terminal and names the clock database's file.
    if (!classlib::Paths::IsPlainName(clockName)) {
        Globals::WriteEventLog("Hours inquiry refused",
                               "The clock name [" + clockName + "] is not a plain name; no file is opened.");
        return;
    }
    clockDatabase_ = OpenClockDatabase(clockName);
    if (clockDatabase_) {
        auto employees = clockDatabase_->OpenRecordset("Employee Table", dao::RecordsetType::Table);
        if (employees->FindFirst("[Card ID] = ?", {Variant(cardId_)})) {
            employeeName_ = classlib::CStr(employees->Field("Name"));
            employees->Close();
            // Must come before GetEmployeeStatus, which takes the lower bound of its date range
            // from periodStart_.
            LoadPayPeriodStart();
            GetEmployeeStatus();
        }
    }
    isValid_ = true;
}

std::shared_ptr<dao::Database> EmployeeHours::OpenClockDatabase(const std::string& clockName) {
    // An exception here ends like an unknown clock: the caller gets null, skips the lookup and
    // still answers with an empty name and zero hours.
    try {
        const auto companyPath = std::filesystem::path(Globals::GetWorkingDirectory()) / "COMPANY3.MDB";
        auto company = dao::Database::Open(companyPath.string(), true);
        auto rows =
            company->OpenRecordset("SELECT [Directory] FROM Company WHERE [Clock Name] = ? COLLATE NOCASE",
                                   dao::RecordsetType::Snapshot, {Variant(clockName)});
        // A missing row and an empty directory both give an empty string, which ends the search
        // below. Trailing backslashes go before the file name is joined on.
        const std::string directory =
            rows->Eof() ? "" : classlib::Strings::TrimEnd(Text(rows->Field("Directory")), "\\");
        rows->Close();
        company->Close();
        if (directory.empty()) return nullptr;
        return dao::Database::Open((classlib::Paths::FromStored(directory) / (clockName + ".MDB")).string());
    } catch (const std::exception&) {
        return nullptr;
    }
}

void EmployeeHours::LoadPayPeriodStart() {
    auto info = clockDatabase_->OpenRecordset("CompanyInfoT", dao::RecordsetType::Table);
    info->MoveFirst();
    const OleDate start = classlib::CDate(info->Field("Current Start Date"));
    const std::string type = Text(info->Field("Pay Period Type"));
    const int32_t customDays = Tools::ToLong(info->Field("CustomDays"));
    info->Close();

    const OleDate lastDay = LastDayOfPeriod(start, type, customDays);
    // One period forward at most.
    periodStart_ = classlib::DateValue(inquiryMoment_) > classlib::DateValue(lastDay)
                       ? classlib::DateAdd("d", 1, classlib::DateValue(lastDay))
                       : start;
}

OleDate EmployeeHours::LastDayOfPeriod(OleDate start, const std::string& type, int32_t customDays) const {
    // The month-based types count from the first of the next month, so the length of the current
    // month needs no table.
    const int day = classlib::Day(start);
    const OleDate nextMonth = classlib::DateSerial(classlib::Year(start), classlib::Month(start) + 1, 1);
    if (type == "Weekly") return classlib::DateAdd("d", 6, start);
    if (type == "BiWeekly") return classlib::DateAdd("d", 13, start);
    if (type == "SemiMonthly") {
        // A start on the 1st ends 14 days later, on the 15th. A start on 16 March gives 16 - 17 =
        // -1 day from 1 April, which is 31 March.
        return day < 16 ? classlib::DateAdd("d", 14, start) : classlib::DateAdd("d", day - 17, nextMonth);
    }
    // A start on 1 February gives -1 day from 1 March, the last day of February. A start on the
    // 5th ends on the 4th of the next month.
    if (type == "Monthly") return classlib::DateAdd("d", day - 2, nextMonth);
    // The first day counts: 10 days from 2 March end on 11 March.
    if (type == "Custom" || type == "Accrued Custom") return classlib::DateAdd("d", customDays - 1.0, start);
    // An unknown type name, including one in other letter case, ends after the inquiry's day, so
    // the stored start is kept.
    return classlib::DateAdd("d", 1, inquiryMoment_);
}

void EmployeeHours::GetEmployeeStatus() {
    std::vector<StatusRow> rows;
    // Both bounds are midnights and are compared with the date fields alone. A punch dated on the
    // inquiry's day is therefore taken in even when its time is later than the inquiry's.
    const int64_t first = Seconds(classlib::DateValue(periodStart_));
    const int64_t last = Seconds(classlib::DateValue(inquiryMoment_));
    auto inRange = [&](const Variant& date) {
        // An empty date passes, so a one-sided punch is judged by the side it has. A row with both
        // dates needs both in range.
        if (IsEmptyValue(date)) return true;
        const int64_t s = Seconds(classlib::CDate(date));
        return s >= first && s <= last;
    };
    try {
        auto rs = clockDatabase_->OpenRecordset(
            "SELECT [Punch Type], [Date In], [Time In], [Date Out], [Time Out], [ALunch] FROM [Clock Data "
            "Table] "
            "WHERE [Card ID] = ? AND [Punch Type] IN ('I', 'O', 'E', 'C', 'LI', 'LO', 'BI', 'BO', 'AL')",
            dao::RecordsetType::Snapshot, {Variant(cardId_)});
        for (; !rs->Eof(); rs->MoveNext()) {
            // The inner try limits a failure to its row: it is reported and left out, and the loop
            // goes on.
            try {
                StatusRow row{Text(rs->Field("Punch Type")),
                              rs->Field("Date In"),
                              rs->Field("Time In"),
                              rs->Field("Date Out"),
                              rs->Field("Time Out"),
                              rs->Field("ALunch"),
                              OleDate()};
                if (!inRange(row.dateIn) || !inRange(row.dateOut)) continue;
                // These types keep their moment on the out side; the others are ordered by the in
                // side.
                const bool byOut = row.punchType == "O" || row.punchType == "BI" || row.punchType == "LI";
                row.sortMoment = byOut ? Side(row.dateOut, row.timeOut) : Side(row.dateIn, row.timeIn);
                rows.push_back(std::move(row));
            } catch (const std::exception& error) {
                ShowStatusError(error);
            }
        }
    } catch (const std::exception& error) {
        // The selection itself failed: one message, and no rows.
        ShowStatusError(error);
        return;
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StatusRow& a, const StatusRow& b) {
        if (Seconds(a.sortMoment) != Seconds(b.sortMoment))
            return Seconds(a.sortMoment) < Seconds(b.sortMoment);
        return Rank(a.punchType) < Rank(b.punchType);
    });

    // The zero moment stands for "no open in".
    OleDate lastIn;
    bool lunch = false;
    bool onBreak = false;
    for (const StatusRow& row : rows) {
        double hours = 0;
        try {
            const OleDate in = Side(row.dateIn, row.timeIn);
            const OleDate out = Side(row.dateOut, row.timeOut);
            const std::string& type = row.punchType;
            if (type == "I") {
                // A second in without an out between replaces the first. An in adds no hours by
                // itself; they come with the out.
                lastIn = in;
                lunch = onBreak = false;
                status_ = "At Work";
            } else if (type == "O" || type == "C" || type == "E") {
                const OleDate from = type == "O" ? lastIn : in;
                // An out with no open in, for example because its in lies before the period, adds
                // nothing but still sets the status. "C" and "E" rows carry both sides and need no
                // earlier in.
                if (type != "O" || lastIn != OleDate()) {
                    hours = static_cast<double>(TotalMinutes::MinutesBetween(from, out)) / 60;
                    // The day the work began decides: 22:00 to 06:00 adds 8 hours to the period
                    // and none to the day it ends on.
                    if (SameDay(from, inquiryMoment_)) todayHours_ += hours;
                    periodHours_ += hours;
                }
                lunch = onBreak = false;
                status_ = "Not At Work";
                // Forgets the in, so that a second out cannot count the same stretch again.
                lastIn = OleDate();
            } else if (type == "AL") {
                // The lunch is taken off as negative hours. A null value raises here, before
                // either total is touched.
                hours = -classlib::CDbl(row.lunchHours);
                if (SameDay(in, inquiryMoment_)) todayHours_ += hours;
                periodHours_ += hours;
            } else if (type == "LO") {
                lunch = true;
                onBreak = false;
            } else if (type == "BO") {
                onBreak = true;
                lunch = false;
            } else if (type == "BI") {
                lunch = onBreak = false;
            }
        } catch (const std::exception& error) {
            ShowStatusError(error);
        }
    }
    // The flags outrank the word set by the last in or out, so an out at 12:00 followed by a lunch
    // start reads "At Lunch".
    if (lunch) {
        status_ = "At Lunch";
    } else if (onBreak) {
        status_ = "On Break";
    }
}

std::string EmployeeHours::ReplyLine(const std::string& inquiry) {
    EmployeeHours hours;
    // Hours gathered before an exception are dropped, and the terminal still gets a line.
    try {
        hours.Load(inquiry);
    } catch (const std::exception&) {
        return hours.InvalidReason() + "\r\n";
    }
    if (!hours.IsValid()) return hours.InvalidReason() + "\r\n";
    return hours.EmployeeName() + ProtocolChar::FS() + classlib::CStr(Variant(hours.TodayHours())) +
           ProtocolChar::FS() + classlib::CStr(Variant(hours.PeriodHours())) + "\r\n";
}

}  // namespace qv
