#include "records/TransferHandPunch.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/ClockAssignments.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "records/MatchBreakAndLunch.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchSync.h"
#include "records/TransferAssignment.h"
#include "records/TransferDatabase.h"

namespace qv::Transfer {

using classlib::Variant;

namespace {

// How many seconds a lunch record waits for a busy database, as a punch does in InsertTcdLine.
constexpr int kLockWaits = 10;

// The byte at a position from 1; past the end is the runtime's invalid call.
int Byte(const std::string& record, size_t position) {
    if (position > record.size()) throw classlib::RuntimeError(5);
    return static_cast<unsigned char>(record[position - 1]);
}

// Two digits a byte, high half first; a half above 9 counts with its value.
int32_t PackedDecimal(const std::string& record, size_t first, size_t last) {
    int64_t number = 0;
    for (size_t position = first; position <= last; ++position) {
        const int value = Byte(record, position);
        number = number * 100 + (value / 16) * 10 + value % 16;
        if (number > INT32_MAX) throw classlib::RuntimeError(6);
    }
    return static_cast<int32_t>(number);
}

std::string Hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string TwoDigits(int value) {
    return value < 10 ? "0" + std::to_string(value) : std::to_string(value);
}

// Date and time texts the screen log shows in their sortable form.
std::string Sortable(const std::string& text, const char* pattern) {
    return text.empty() ? text : classlib::Format(Variant(text), pattern);
}

}  // namespace

std::optional<HandPunchRecord> DecodeHandPunchRecord(const std::string& record) {
    const int key = Byte(record, 16);
    if (key == 0 || key == 255) return std::nullopt;

    HandPunchRecord result;
    result.keyText = Hex(key);
    result.badge = PackedDecimal(record, 11, 15);

    const bool hasTracking =
        Byte(record, 17) != 0 || Byte(record, 18) != 0 || Byte(record, 19) != 0 || Byte(record, 20) != 0;
    if (hasTracking) {
        result.tracking = PackedDecimal(record, 17, 20);
        const std::string& k = result.keyText;
        const std::string tracking = std::to_string(result.tracking);
        if (k.size() == 2 && k[1] == '2') {
            result.amount = tracking;
        } else if (k == "49" || k == "39") {
            result.amount = classlib::CStr(Variant(result.tracking / 100.0));
        } else if (k.size() == 2 && k[0] == '4') {
            result.job = tracking;
        } else {
            result.department = tracking;
        }
    }

    const int minute = Byte(record, 5);
    const int hour = Byte(record, 6);
    const int day = Byte(record, 7);
    const int month = Byte(record, 8);
    const int year = Byte(record, 9);
    result.date = classlib::CStr(Variant(classlib::DateSerial(year, month, day)));
    result.time = TwoDigits(hour) + ":" + TwoDigits(minute);
    result.reader = Hex(Byte(record, 3));
    return result;
}

HandPunchKey HandPunchKeyFor(const std::string& keyText) {
    if (keyText.size() == 2) {
        switch (
            static_cast<int64_t>(classlib::Val(keyText.substr(0, keyText.find_first_not_of("0123456789")))) %
            10) {
            case 1:
                return {"I", "1", false};
            case 2:
                return {"O", "4", true};
            case 4:
                return {"BO", "9", false};
            case 5:
                return {"BI", "9", true};
            case 7:
                return {"LO", "3", false};
            case 8:
                return {"LI", "3", true};
            case 9:
                return {"T", "3", false};
            default:
                return {"", "", false};
        }
    }
    if (keyText == "1" || keyText == "7") return {"I", "1", false};
    if (keyText == "2") return {"LI", "3", true};
    if (keyText == "3") return {"O", "4", true};
    if (keyText == "5") return {"BI", "9", true};
    return {"", "", false};
}

PunchKept ImportHandPunchRecord(const std::string& record, const std::string& backupPath,
                                const std::string& archivePath, const PunchHold* hold) {
    const std::optional<HandPunchRecord> punch = DecodeHandPunchRecord(record);
    if (!punch) return PunchKept::Stored;
    Globals::WriteDebugLog(
        "HandPunch Record Parsed - BadgeID: {0}; PunchKey: {1}; Date {2}; Time {3}; Tracking {4}",
        punch->badge, punch->keyText, punch->date, punch->time, punch->tracking);

    const HandPunchKey key = HandPunchKeyFor(punch->keyText);
    if (key.punchType == "T" && punch->amount.empty()) return PunchKept::Stored;

    PunchValues values;
    values[0] = punch->reader;
    values[1] = std::to_string(punch->badge);
    values[2] = punch->department;
    values[3] = punch->job;
    values[11] = punch->amount;
    auto write = [&](const HandPunchKey& side, const PunchHold* with) {
        values[6] = side.punchType;
        values[12] = side.punchClass;
        values[7] = side.outSide ? "" : punch->date;
        values[8] = side.outSide ? "" : punch->time;
        values[9] = side.outSide ? punch->date : "";
        values[10] = side.outSide ? punch->time : "";
        AssignHomeDepartmentAndJob(side.punchType, values[1], values[2], values[3]);
        return InsertTcdLine(backupPath, archivePath, values, with);
    };
    // The lunch key stands for the punch in before the lunch as well.
    PunchKept kept = PunchKept::Stored;
    // Both rows of the lunch key, and what the hold records along with them,
    // in one commit: a kill between two would leave the record known as stored
    // with one row. A busy database is waited for by the record whole, as by a
    // record of one row; when the wait ends without it, the record stays with
    // the hold (its reader), never going one row at a time.
    const std::shared_ptr<dao::Database> database = ClockDatabase;
    std::optional<PunchSync::UnsyncedCommit> unsynced;
    if (punch->keyText == "2" && hold && hold->committed) {
        std::string cause = "no clock database";
        bool begun = false;
        const auto stop = [] { return SessionState::mStopSession || SessionState::mUnloading; };
        for (int waited = 0; database && !begun; ++waited) {
            try {
                if (!unsynced) unsynced.emplace(*database);
                database->BeginTrans();
                begun = true;
                break;
            } catch (const std::exception& error) {
                cause = error.what();
            }
            if (waited >= kLockWaits) break;
            events::WaitUntil(stop, std::chrono::seconds(1));
            if (stop()) break;
        }
        if (!begun) {
            ImportFailed = true;
            StepErrors::Quietly("HandPunch debug log", [&] {
                Globals::WriteDebugLog("HandPunch lunch record of badge {0} not stored: {1}", punch->badge, cause);
            });
            StepErrors::Quietly("HandPunch hold", [&] { if (hold->leave) hold->leave(); });
            return PunchKept::Held;
        }
        PunchHold inner = *hold;
        inner.committed = nullptr;
        try {
            kept = write({"I", "1", false}, &inner);
            kept = std::max(kept, write(key, &inner));
            database->CommitTrans();
        } catch (...) {
            StepErrors::Quietly("HandPunch lunch rows rollback", [&] { database->Rollback(); });
            throw;
        }
        StepErrors::Quietly("Punch sync", [&] { hold->committed(database); });
    } else {
        if (punch->keyText == "2") kept = write({"I", "1", false}, hold);
        kept = std::max(kept, write(key, hold));
    }

    // The punch is where InsertTcdLine left it: a matching that fails is its own step's error.
    if (punch->keyText == "2" || punch->keyText == "5") {
        StepErrors::Quietly("HandPunch break and lunch matching", [&] {
            MatchBreakAndLunch(ClockDatabase, punch->badge, key.punchType, classlib::CDate(Variant(values[9])),
                               classlib::CDate(Variant(values[10])));
        });
    }

    // Shown once the punch is where it stays: a display that fails does not make it a punch not kept.
    StepErrors::Quietly("HandPunch packet display", [&] {
        std::string shown = values[0];
        for (size_t i = 1; i < 12; ++i) shown += "," + values[i];
        if (IMainWindow* window = MainWindow::Get()) {
            window->AppendDisplay(classlib::CStr(Variant(classlib::Now())) + " Packet Received: " + shown +
                                  "\r\n");
        }
        // The screen log's fields are formatted only for a log that is kept.
        if (!ClockAssignments::Instance().DebugLogging()) return;
        std::vector<Variant> logged(values.begin(), values.begin() + 12);
        for (size_t i : {7, 9}) logged[i] = Sortable(values[i], "yyyy/MM/dd");
        for (size_t i : {8, 10}) logged[i] = Sortable(values[i], "HH:nn:ss");
        logged.emplace_back("\r\n");
        DebugLog::Write(DebugLog::Family::Screen, "",
                        "Packet Received: {0},{1},{2},{3},{4},{5},{6},{7},{8},{9:},{10},{11},{12}", logged);
    });
    return kept;
}

}  // namespace qv::Transfer
