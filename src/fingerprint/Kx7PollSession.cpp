/*
 * Polls fingerprint clocks and collects their punches in files that are imported group by group.
 * The list comes from the "PollT" table, either by call time in repeated rounds or by selection,
 * and RunKx7Session works through it. For each entry PollKx7Clock waits for the call time,
 * connects and has TransferKx7Clock write the log to a punch file; ClearAfterSaving clears the
 * clock after that file is saved and admitted. The Outcome they fill decides whether the file is
 * handed to the import or kept out of it. The steps share the punch file and clock name in Globals
 * and test for a stop in between.
 */
#include "fingerprint/Kx7PollSession.h"

#include <algorithm>
#include <filesystem>

#include "core/ClockAssignments.h"
#include "core/ClockEntry.h"
#include "core/ClockEntryComparer.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/NextPollStatus.h"
#include "core/SessionFamilies.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "fingerprint/Kx7Clock.h"
#include "fingerprint/IKx7Connection.h"
#include "fingerprint/Kx7ConnectionFactory.h"
#include "fingerprint/Kx7PunchFile.h"
#include "fingerprint/Kx7Stop.h"
#include "fingerprint/Kx7StoredPunches.h"
#include "fingerprint/frmCZKEM.h"
#include "fingerprint/ZKTimeZoneFactory.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchTypeRules.h"
#include "records/TransferCallGroup.h"
#include "records/TransferPunchCodes.h"

namespace qv {

using classlib::OleDate;
using classlib::Variant;

namespace {

// Values of Globals::ConnectionType; whatever is neither of these two is treated as Ethernet
// below.
constexpr int kModem = 1;
constexpr int kSerial = 2;

// A view that shows nothing, for a program without a main window.
class SilentView : public IMainView {
  public:
    void WriteLine(const std::vector<Variant>&) override {}
    void WriteText(const std::string&, const std::vector<Variant>&) override {}
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t) override {}
};

// Null in a program without a main window, so the helpers below test it and then do nothing.
IMainWindow* Window() { return MainWindow::Get(); }

// Gives a view in each case, also when the window exists but has no view, so callers need no null
// test. The silent one is static because a reference to it is returned.
IMainView& View() {
    static SilentView silent;
    IMainWindow* window = Window();
    IMainView* view = window ? window->View() : nullptr;
    return view ? *view : silent;
}

template <class... Args>
void LogLine(const std::string& format, const Args&... values) {
    if (IMainWindow* window = Window()) window->LogLine(format, {classlib::ToVariant(values)...});
}
template <class... Args>
void WriteScreen(const std::string& format, const Args&... values) {
    if (IMainWindow* window = Window()) window->WriteScreen(format, {classlib::ToVariant(values)...});
}
void Caption(const std::string& text) {
    if (IMainWindow* window = Window()) window->SetStatusCaption(text);
}
// The End button is the opposite of the session controls: usable while a session runs, and
// disabled when a new one can be started.
void Controls(bool enabled) {
    if (IMainWindow* window = Window()) {
        window->SetSessionControlsEnabled(enabled);
        window->SetEndButtonEnabled(!enabled);
    }
}
void IdlePrompt() { Caption("Enter your selection to Begin or Exit to Quit."); }
void EndSession() {
    if (IMainWindow* window = Window()) window->EndButton_Click();
}

// Shows the poll-list window modally and unloads it; true when confirmed
// and the program is not closing meanwhile.
bool ChoosePollList() {
    // Reset first, so that a choice left from an earlier session does not count when the window is
    // closed without confirming or when no poll-list window is registered.
    Globals::SelectionMade = false;
    if (const auto& show = SessionFamilies::Instance().ShowPollList) show();
    return Globals::SelectionMade && !SessionState::mUnloading;
}

// Cuts a time to its minute: 08:15:42 on 15 March 2024 gives "2024-03-15 08:15". The text serves
// as group key, and converted back to a date as a time without seconds.
std::string Stamp(OleDate time) { return classlib::Format(Variant(time), "yyyy-mm-dd hh:nn"); }

// The rows of "PollT", in table order.
template <class Visit>
void ReadPollTable(const Visit& visit) {
    // Opened anew at each call, so each round of timed polling sees the table as it is then,
    // including changes made during the round before.
    auto database = dao::Database::Open(CompanyFactory::Instance().DatabaseName());
    auto rows = database->OpenRecordset("PollT", dao::RecordsetType::Dynaset);
    for (; !rows->Eof(); rows->MoveNext()) visit(*rows);
}

std::shared_ptr<ClockEntry> EntryOf(dao::Recordset& row) {
    return NewClockEntry(classlib::CStr(row.Field("LocationName")), classlib::CStr(row.Field("LocationPhone")),
                         row.Field("DialTime"), true, classlib::CLng(row.Field("LocationID")));
}

void CloseCallFile() {
    // Makes the method repeatable: ClearAfterSaving closes the file early, and the call at the end
    // of TransferKx7Clock then finds nothing to do.
    if (!Globals::FileOpened) return;
    // The writer goes before the file it writes to is closed.
    Globals::TcdWriter.reset();
    StepErrors::Quietly("Closing the punch file " + Globals::TcdFileName,
                        [] { classlib::TextFile::Close(Globals::TcdFileNumber); });
    Globals::FileOpened = false;
}

bool StopRequested() { return Kx7Stop::Requested(); }

}  // namespace

// Works in rounds. Each round gives every clock with a call time its next occurrence from the base
// on, polls them in order of time, and moves the base past the last one, until a stop is requested
// or no clock has a call time.
void Kx7PollSession::BuildTimedPollList() {
    // Held until the method returns, so it outlives each Kx7Clock made in the rounds below.
    const frmCZKEM::Use use;
    Globals::SessionMode = 2;
    SessionState::ClearStop();
    SessionState::ClearAbort();
    // An automatic start takes the table as it stands, without waiting for somebody to confirm the
    // list.
    if (!SessionState::mAutoStarted && !ChoosePollList()) {
        Globals::SessionMode = 0;
        return;
    }
    // The base has no seconds, so a call time of the current minute still counts for today.
    // Started at 08:15:42, the base is 08:15 and a call at 08:15 is not before it; with the
    // seconds kept it would move to tomorrow.
    OleDate base = classlib::CDate(Variant(Stamp(classlib::Now())));
    Globals::WriteDebugLog("Timed Polling - Base TimeStamp: {0}", Stamp(base));
    events::DoEvents();
    Controls(false);
    while (!StopRequested()) {
        const OleDate day = classlib::DateValue(base);
        std::vector<std::shared_ptr<ClockEntry>> list;
        ReadPollTable([&](dao::Recordset& row) {
            const Variant dialTime = row.Field("DialTime");
            // A clock without a dial time takes no part in timed polling; the column may give null
            // or an empty text for that.
            if (dialTime.IsNull() || (dialTime.kind() == Variant::Kind::String && dialTime.AsString().empty())) return;
            Globals::WriteDebugLog("Adding ClockEntry: {0}, Call Time: {1:hh:mm}", classlib::CStr(row.Field("LocationName")),
                                   classlib::CDate(dialTime));
            auto entry = EntryOf(row);
            // Dates are day numbers with the time as a fraction: 45366 for 15 March 2024 plus
            // 0.34375 for 08:15 gives that moment.
            OleDate call(day.value + classlib::TimeValue(classlib::CDate(dialTime)).value);
            if (call < base) {
                call = classlib::DateAdd("d", 1, call);
                Globals::WriteDebugLog("Increment Call Date");
            }
            entry->SetCallTime(call);
            // Clocks due in the same minute get the same key, and RunKx7Session imports their
            // files together.
            entry->SetGroupKey(Stamp(call));
            list.push_back(entry);
        });
        if (list.empty()) {
            const std::string text =
                "There are no clocks with call times. Clock entries must have call times to be AutoPolled.";
            if (SessionState::mAutoStarted) {
                // Nobody may be there to answer a box: the automatic start reports and goes on.
                LogLine("{0} " + text, classlib::Now());
                Globals::WriteEventLog("Cannot Process Request", text);
            } else {
                MessageBox::Show(text, MessageBox::Exclamation, "Cannot Process Request");
            }
            // Without a clock there is no call to wait for, and the loop would turn without pause.
            break;
        }
        Globals::WriteDebugLog("ClockList.Count: {0}", static_cast<int32_t>(list.size()));
        // Equal call times keep table order.
        std::stable_sort(list.begin(), list.end(), ClockEntryComparer());
        RunKx7Session(list);
        // Relies on the sort, which puts the latest call last. With calls at 08:00 and 17:00 the
        // new base is 17:01, so both fall on the next day and neither is polled twice. The base
        // follows the call times rather than the present time, so a round that overruns loses no
        // call: an entry already due is polled without waiting.
        base = classlib::DateAdd("n", 1, list.back()->CallTime());
    }
    Controls(true);
    if (IMainWindow* window = Window()) window->SetEndButtonEnabled(false);
    // Ended, or nothing to wait for: the window is idle again, not blank.
    IdlePrompt();
    SessionState::ClearStop();
    Globals::SessionMode = 0;
}

// One pass over the clocks marked in the table. All entries get the same stamp, which makes them a
// single group with one import at the end.
void Kx7PollSession::BuildSelectedPollList() {
    const frmCZKEM::Use use;
    Globals::SessionMode = 4;
    SessionState::ClearStop();
    SessionState::ClearAbort();
    if (!ChoosePollList()) return;
    events::DoEvents();
    const std::string stamp = Stamp(classlib::Now());
    std::vector<std::shared_ptr<ClockEntry>> list;
    ReadPollTable([&](dao::Recordset& row) {
        const Variant selected = row.Field("SelectToDial");
        // A null selection counts as not selected.
        if (selected.IsNull() || !classlib::CBool(selected)) return;
        auto entry = EntryOf(row);
        entry->SetGroupKey(stamp);
        // The current time cut to the minute is never ahead of the clock on the wall, so
        // PollKx7Clock starts at once instead of waiting.
        entry->SetCallTime(classlib::CDate(Variant(stamp)));
        list.push_back(entry);
    });
    if (list.empty()) {
        MessageBox::Show("There are no clocks selected. Clock entries must be selected to be Polled.",
                         MessageBox::Exclamation, "Cannot Process Request");
    } else {
        Controls(false);
        RunKx7Session(list);
        Controls(true);
        if (IMainWindow* window = Window()) window->SetEndButtonEnabled(false);
    }
    IdlePrompt();
    SessionState::ClearStop();
}

void Kx7PollSession::RunKx7Session(const std::vector<std::shared_ptr<ClockEntry>>& list) {
    const auto unknown = [] {
        LogLine("Unknown Destination Company, please restart Communications");
        Globals::WriteEventLog("ClockName Error", "Unknown Clock Name and No Current Company - Ending Call Process");
    };
    // The company's clock name is needed by the bookkeeping of the punch files, so the session
    // settles it before a clock is touched. A name found here stays in Globals for the sessions
    // that follow.
    if (Globals::ClockName.empty()) {
        Globals::WriteDebugLog("ClockName is Blank");
        if (!Globals::CurrentCompany) {
            Globals::WriteDebugLog("CurrentCompany is Null");
            unknown();
            EndSession();
            return;
        }
        Globals::ClockName = Globals::CurrentCompany->ClockName();
    }
    // Tested again because the current company may itself have no clock name.
    if (Globals::ClockName.empty()) {
        unknown();
        Globals::WriteDebugLog("ClockName still Blank - CurrentCompany.Name: '{0}', CurrentCompany.Path: '{1}'",
                               Globals::CurrentCompany ? Globals::CurrentCompany->Name() : "",
                               Globals::CurrentCompany ? Globals::CurrentCompany->DatabaseDirectory() : "");
        EndSession();
        return;
    }
    // The files of the group under way, not of the whole session.
    std::vector<std::string> files;
    std::string groupKey;
    if (IMainWindow* window = Window()) window->SetLogButtonEnabled(false);

    std::string header;
    const std::string port = std::to_string(Globals::CommPort);
    if (Globals::ConnectionType == kSerial) {
        LogLine("{0} Opening Com Port", classlib::Now());
        header = "Com Port: " + port + " (Kx7 Serial) ";
    } else if (Globals::ConnectionType == kModem) {
        LogLine("{0} Opening Modem Port", classlib::Now());
        header = "Modem Port: " + port + " (Kx7 Modem) ";
    } else {
        LogLine("{0} Opening Ethernet Connection", classlib::Now());
        header = "(Kx7 Ethernet) ";
    }
    if (Globals::AutoStartMode == 3) {
        header += "(Autostart Host) ";
    } else if (Globals::AutoStartMode != 1) {
        header += "(Autostart Poll) ";
    }
    const std::string endTime = classlib::CStr(Globals::EndTime);
    if (!endTime.empty()) header += "End at " + endTime;
    Globals::WriteEventLog("Start CommLoop", header);

    IMainView& view = View();
    // A group that cannot be imported keeps its files in the data folder; the session goes on.
    const auto transfer = [&] {
        try {
            Transfer::TransferCallGroup(files, view, nullptr);
        } catch (const std::exception& error) {
            LogLine("{0} Transfer failed: {1}", classlib::Now(), std::string(error.what()));
            std::string names;
            for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
            Globals::WriteEventLog("Transfer Error", std::string(error.what()) + "; files kept: " + names);
        }
    };
    std::vector<std::string> failed;
    for (const auto& entry : list) {
        Globals::WriteDebugLog("ClockList.ClockEntry.Name '{0}'", entry->Name());
        // A new key closes the group before it. With keys 08:00, 08:00 and 09:00, the files of the
        // first two clocks are imported when the third entry comes up, before the wait for 09:00
        // begins. The first entry differs from the empty starting key, so the call made there has
        // no files yet.
        if (entry->GroupKey() != groupKey) {
            transfer();
            groupKey = entry->GroupKey();
            files.clear();
        }
        bool clockFailed = false;
        const std::string file = PollKx7Clock(*entry, view, &clockFailed);
        // An empty name means there is nothing to import: no connection, no punches, a stop, or a
        // file kept out because the log is still on the clock.
        if (!file.empty()) files.push_back(file);
        if (clockFailed) failed.push_back(entry->Name());
        if (StopRequested()) break;
    }
    // The last group has no entry after it to set off its import. After a stop, too, the files
    // collected so far are imported here.
    if (!files.empty()) transfer();
    if (!failed.empty()) {
        // Not "Complete": a clock that was not reached or failed still holds its punches.
        std::string names;
        for (const std::string& name : failed) names += (names.empty() ? "" : ", ") + name;
        LogLine("{0} Call failed for {1}; its punches stay on the clock.", classlib::Now(), names);
    } else if (files.empty()) {
        LogLine("{0} Connection Complete", classlib::Now());
    }
}

// Returns the punch file to import, or an empty text. The flag is set when the connection fails or
// an error is raised; a stop is not a failure, and neither is a log that was kept.
std::string Kx7PollSession::PollKx7Clock(const ClockEntry& entry, IMainView& view, bool* failed) {
    if (failed) *failed = false;
    NextPollStatus nextPoll;
    // The present time is read again in each turn, about once a second, and a stop ends the wait
    // early. A call time already past skips the loop.
    while (entry.CallTime() > classlib::Now()) {
        nextPoll.Show(entry.Name(), entry.CallTime());
        // The wait for the next call serves the window meanwhile.
        events::WaitUntil(StopRequested, std::chrono::milliseconds(1000));
        events::DoEvents();
        if (StopRequested()) {
            Globals::WriteDebugLog("EndCommLoop set while waiting for Call Time");
            Caption("");
            return "";
        }
    }
    Caption("Polling " + entry.Name() + "...");
    view.WriteLine({Variant("{0} Polling {1} {2}"), Variant(classlib::Now()), Variant(entry.Name()), Variant("")});
    Globals::WriteEventLog("Polling " + entry.Name(), "");

    Globals::WriteDebugLog(Globals::ConnectionType == kSerial  ? "Initializing Clock and Serial Connection"
                           : Globals::ConnectionType == kModem ? "Initializing Clock and Modem Connection"
                                                               : "Initializing Clock and Ethernet Connection");
    // Declared outside the try because the catch disconnects the clock, and the decision about the
    // file below needs both it and the outcome.
    Kx7Clock clock;
    Outcome outcome;
    bool connected = false;
    try {
        const std::shared_ptr<IKx7Connection> connection = Kx7ConnectionFactory::Create(entry, true);
        clock.Init(connection, entry.Name(), entry.UniqueID());
        clock.SetStop(StopRequested);
        Globals::WriteDebugLog("GetLastError returns '{0}'", clock.GetLastError());
        // Stays true when the transfer raises later, so a file written in part still goes through
        // the checks below instead of being left as it is.
        connected = clock.Connect();
        if (connected) {
            Globals::WriteDebugLog("Connected to clock '{0}'", clock.Name());
            TransferKx7Clock(clock, outcome);
            clock.Disconnect();
        } else {
            Globals::WriteDebugLog("Did not Connect to clock '{0}'", clock.Name());
            Globals::WriteDebugLog("GetLastError returns '{0}'", clock.GetLastError());
            const std::string failure = clock.ConnectFailure();
            LogLine("{0} No connection. {1}.", classlib::Now(), failure);
            Globals::WriteEventLog("No Connection",
                                   "Clock: " + entry.Name() + ", " + failure + "; its punches stay on the clock.");
            if (failed) *failed = true;
        }
    } catch (const std::exception& error) {
        // This clock's failure ends this clock's turn only.
        LogLine("{0} Error polling {1}: {2}", classlib::Now(), entry.Name(), std::string(error.what()));
        Globals::WriteEventLog("Poll Error", entry.Name() + ": " + error.what());
        if (failed) *failed = true;
        CloseCallFile();
        StepErrors::Quietly("Disconnecting " + entry.Name(), [&] { clock.Disconnect(); });
    }
    Caption("");
    if (!connected) return "";

    const std::string file = Globals::TcdFileName;
    std::error_code ec;
    // The forms with an error code do not raise. If the size cannot be read the result is not 0,
    // so such a file is not deleted as empty.
    if (!file.empty() && std::filesystem::exists(file, ec) && std::filesystem::file_size(file, ec) == 0) {
        Globals::WriteDebugLog(
            "TCDFile '{0}' is empty.  FileName is not being returned to calling function for processing", file);
        StepErrors::Quietly("Keeping " + file + " out of the import",
                            [&] { Kx7PunchFile::KeepOut(Globals::ClockName, file); });
        std::filesystem::remove(file, ec);
        return "";
    }
    if (!outcome.cleared) {
        // Its punches are still on the clock: importing them now, or at the next start, would store them twice.
        if (!file.empty() && std::filesystem::exists(file, ec)) {
            // False means the file is still admitted and its punches are recorded as taken, so it
            // has to be imported after all.
            if (!KeepOut(clock, outcome, file)) return file;
            Globals::WriteEventLog("Punch File Kept",
                                   "Clock: " + entry.Name() + ", log not cleared; file left in the data folder: " + file);
        }
        return "";
    }
    // Cleared: the file alone holds these punches, whatever failed after the clear.
    return std::filesystem::exists(file, ec) ? file : "";
}

// Makes sure the import leaves the file alone while its punches are still on the clock. True when
// it is out. False when an admission could not be undone, and the caller then lets the import have
// the file.
bool Kx7PollSession::KeepOut(const Kx7Clock& clock, const Outcome& outcome, const std::string& file) {
    // After Admit two things must be undone together: the file's place in the import and the
    // record of its punches as taken. If the record stayed, the next reading would skip punches
    // that no import has stored.
    if (outcome.admitted) {
        try {
            Kx7PunchFile::TakeBack(Globals::ClockName, file, Kx7StoredPunches::Of(clock), outcome.taken);
        } catch (const std::exception& error) {
            // Admitted, and its punches recorded as taken, as after a kill at the clear: the next
            // reading skips them, and the import stores them once.
            Globals::WriteEventLog("Punch File Admitted",
                                   "Clock: " + clock.Name() + ", log not cleared; the file could not be kept out of the import (" +
                                       error.what() + "); its punches are skipped when the clock is read again: " + file);
            return false;
        }
    }
    // Out again (renamed when the bookkeeping is out of reach).
    Transfer::KeepPunchFileOut(Globals::ClockName, file);
    return true;
}

// Opens the punch file, reads the log into it with the device disabled, clears the log if the
// reading was complete, then sets the time and the lockouts. Raises on failure with the device
// enabled again; the poll closes the file in that case.
void Kx7PollSession::TransferKx7Clock(Kx7Clock& clock, Outcome& outcome) {
    outcome = Outcome();
    const std::string& name = clock.Name();
    Globals::RecordsInBatch = 0;
    Globals::FileOpened = true;
    // Emptied before the window opens the file, so that a writer found afterwards belongs to this
    // file and not to an earlier call. Without a window nothing opens it, and the error below is
    // raised before the clock is read.
    Globals::TcdWriter.reset();
    if (IMainWindow* window = Window()) window->OpenFile();
    if (!Globals::TcdWriter) {
        Globals::FileOpened = false;
        throw classlib::RuntimeError(75, "The punch file " + Globals::TcdFileName + " could not be opened; the clock is not read.");
    }
    // Until the clock is cleared the file is a copy of what the clock still holds.
    Kx7PunchFile::KeepOut(Globals::ClockName, Globals::TcdFileName);
    // A log read again after a stop between its import's admission and its clear holds punches
    // already taken: they are skipped, not stored twice.
    const auto stored = std::make_shared<Kx7StoredPunches>(Kx7PunchFile::ClockDatabase(Globals::ClockName));
    stored->Prepare();
    // The check shares ownership of the stored punches, because the clock belongs to the caller
    // and keeps the check after this method has returned.
    clock.SetStoredCheck([stored](const Kx7Clock& read) {
        return stored->Contains(read.BadgeId(), read.Moment());
    });
    const ClockAssignments& assignments = ClockAssignments::Instance();
    const PunchTypeRules rules;
    int32_t written = 0;
    // Stopped while the link was made: the clock is asked nothing more.
    if (StopRequested()) {
        CloseCallFile();
        return;
    }
    try {
        // From here on each way out has to enable the device again: the return on a stop, the
        // normal end, and the catch for errors.
        clock.DisableDevice();
        // The supervisor log is read and cleared while the clock takes no enrollment.
        if (!StopRequested() && clock.EnableCommands() && !assignments.DisableTemplateManagement(name)) {
            LogLine("{0} Template Management", classlib::Now());
            events::DoEvents();
            // Read before it is cleared, as the entries are gone from the clock afterwards.
            clock.ProcessSLog();
            clock.ClearSLog();
            clock.ProcessCommands();
        }
        if (StopRequested()) {
            // The log is not read: it stays on the clock.
            clock.EnableDevice();
            CloseCallFile();
            return;
        }
        WriteScreen("{0} Uploading Packets", classlib::Now());
        events::DoEvents();
        const bool seconds = assignments.IncludeSeconds(name);
        // The yardstick for the reading: the log may be cleared only if at least this many records
        // were fetched.
        const int32_t expected = clock.GetDeviceStatus(6);
        Globals::WriteDebugLog("{0} Entries In Clock", expected);

        // One reading of the log into the punch file; true when it took every record the clock counted.
        const auto reading = [&](int32_t& count) {
            while (!StopRequested() && clock.Read(seconds)) {
                const std::string department = assignments.GetDepartmentFromWorkCode(name, clock.WorkCode());
                const std::string job = assignments.GetJobFromWorkCode(name, clock.WorkCode());
                bool fixed = false;
                const std::string code = rules.GetPunchType(clock.InOut(), fixed);
                Transfer::WritePunch(code, std::to_string(clock.DeviceNumber()), clock.Timestamp(), clock.BadgeId(),
                                     department, job, seconds);
                // Noted after WritePunch has returned, so a punch whose writing raised is not
                // recorded as taken.
                outcome.taken.push_back({clock.BadgeId(), clock.Moment()});
                WriteScreen(".");
                ++count;
                // Window events are handled between punches, so a stop asked for meanwhile ends
                // the loop before the next Read.
                events::DoEvents();
            }
            // Skipped records count as fetched; a stop leaves the reading short.
            return !StopRequested() && clock.ReadComplete() && clock.RecordsRead() >= expected;
        };
        // A stop during the count leaves the log unread.
        if (!StopRequested() && clock.BeginRead()) {
            int32_t first = 0;
            int32_t second = 0;
            bool complete = reading(first);
            // The number written is compared as well as the number fetched. With 100 expected and
            // 3 skipped as already taken, the first reading writes 97 and the log is read again,
            // although it was complete.
            if ((first != expected || !complete) && !StopRequested()) {
                Globals::WriteDebugLog("Count mismatch. Expected {0}, received {1}. Re-downloading", expected, first);
                // Punches of the first reading come again as duplicates and are not written twice.
                complete = clock.BeginRead() && reading(second);
            }
            // The second count holds only punches the first reading did not deliver, so the sum
            // counts none twice: 60 and then 40 give 100.
            written = first + second;
            if (complete) {
                ClearAfterSaving(clock, outcome);
            } else {
                Globals::WriteEventLog("Attendance Log Kept",
                                       classlib::CompositeFormat("Clock: {0}, {1} records expected; the log is not cleared.",
                                                                 name, expected));
            }
        } else if (!StopRequested()) {
            // The reading could not start. With a count of 0 the clock has nothing to lose and
            // passes as cleared; with any other count the punches are still there, and the poll
            // keeps the file out.
            outcome.cleared = expected == 0;
        }
        clock.EnableDevice();
    } catch (...) {
        // An error while enabling is caught here, so that the failure which ended the transfer is
        // the one passed on.
        try {
            clock.EnableDevice();
        } catch (const std::exception& error) {
            StepErrors::Trace("Enabling " + name + " after a failed transfer", error);
        }
        throw;
    }
    LogLine("");
    LogLine("{0} {1} punch records collected", classlib::Now(), written == 0 ? std::string("No") : std::to_string(written));
    // Stopped: nothing more is done with the clock.
    if (!StopRequested() && assignments.SetTime(name)) {
        LogLine("{0} Setting Time", classlib::Now());
        Globals::WriteDebugLog("Setting Clock Time");
        // The offset is in hours and is added as minutes: an offset of -1 gives -60, and at 10:00
        // the clock is set to 09:00.
        clock.SetTime(classlib::DateAdd("n", assignments.GetTimeOffset(name) * 60, classlib::Now()));
    }
    if (!StopRequested() && assignments.UseScheduleLockouts(name)) {
        LogLine("{0} Updating Allowed Punch Times", classlib::Now());
        events::DoEvents();
        ZKTimeZoneFactory().Load(clock);
    }
    SessionState::mUploadComplete = true;
    // Closes the file when the log was kept; after ClearAfterSaving it is closed already.
    CloseCallFile();
}

// The order protects the punches: file closed, saved, admitted with its punches recorded as taken,
// and the clock cleared last. Broken off before the admission, the punches are still on the clock
// and the file is out of the import; broken off after it, the next reading skips what was
// recorded.
void Kx7PollSession::ClearAfterSaving(Kx7Clock& clock, Outcome& outcome) {
    // The file is complete: closed and on the disk before the clock forgets what it holds.
    const std::string file = Globals::TcdFileName;
    CloseCallFile();
    try {
        Kx7PunchFile::Save(file);
        Kx7PunchFile::Admit(Globals::ClockName, file, Globals::UploadType, Kx7StoredPunches::Of(clock), outcome.taken);
    } catch (const std::exception& error) {
        Globals::WriteEventLog("Attendance Log Kept",
                               "Clock: " + clock.Name() + ", " + error.what() + "; the log is not cleared.");
        LogLine("{0} {1} - the log is not cleared.", classlib::Now(), std::string(error.what()));
        // Both flags of the outcome are still false here, so the poll keeps the file out and the
        // punches are read again next time.
        return;
    }
    // Set before the clear is tried, so that if the clear fails or raises, KeepOut knows there is
    // an admission to take back.
    outcome.admitted = true;
    if (clock.EndRead()) {
        // Set before the record is forgotten: the clock is empty by now, and the file must be
        // imported whatever happens to the bookkeeping.
        outcome.cleared = true;
        // Kept until the next clear when this fails: the clock holds none of them.
        StepErrors::Quietly("Forgetting the punches taken from " + clock.Name(),
                            [&] { Kx7PunchFile::Forget(Globals::ClockName, clock.PunchesRead()); });
        return;
    }
    // Still on the clock: the file goes out of the import again (the poll does that).
    Globals::WriteEventLog("Attendance Log Kept", "Clock: " + clock.Name() + ", the clock did not clear its log.");
}

}  // namespace qv
