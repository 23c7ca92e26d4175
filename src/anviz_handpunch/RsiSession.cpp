#include "anviz_handpunch/RsiSession.h"

#include <map>

#include "anviz_handpunch/RsiDepartments.h"
#include "anviz_handpunch/RsiPunchFile.h"
#include "anviz_handpunch/RsiStoredPunches.h"
#include "core/BatchImport.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/IMainWindow.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/serial/ISerialPort.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchSync.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"
#include "records/TransferHandPunch.h"
#include "records/TransferSchedule.h"

namespace qv {

using classlib::Variant;

namespace {

// What the session's punches are kept by.
RsiPunchFile& PunchFile() {
    static RsiPunchFile file;
    return file;
}

// The sync each reader's last record waits for, by site and address.
std::map<std::string, std::shared_ptr<PunchSync::Ticket>> pending;
// The session asked for a sync of the clock database before its first question.
bool probed = false;

std::string ReaderKey(const std::string& site, int32_t address) {
    return RsiStoredPunches::ReaderKey(site, address);
}

// The rows of what is stored are put on the disk before the reader lets go of the record.
std::shared_ptr<PunchSync::Ticket> SyncNow() {
    if (!Transfer::ClockDatabase) return nullptr;
    try {
        return PunchSync::Sync(Transfer::ClockDatabase);
    } catch (const std::exception& error) {
        PunchFile().SyncFailed("Couldn't ask for the sync of the punches in " +
                               Transfer::ClockDatabase->Name().string() + ": " + error.what());
        return nullptr;
    }
}

// What the session's visits last found at each reader.
std::map<std::string, std::string> lastVisits;

// What the program did with each reader: its row (RsiStoredPunches), read at
// the first record or normal request of the session that concerns it.
struct ReaderState {
    bool loaded = false;
    bool hasRow = false;
    // A database of the earlier version without a row of the reader: its first
    // record is looked up that version's way, once.
    bool earlier = false;
    bool lookedUp = false;
    // Its last record taken care of, and whether it was asked for its next
    // since; a reader without a row holds nothing the program took care of.
    RsiStoredPunches::Reader row;
    // What the disk (its row or a note) says of the asking.
    bool askedOnDisk = true;
};
std::map<std::string, ReaderState> readers;

ReaderState& Loaded(const std::string& reader) {
    ReaderState& state = readers[reader];
    if (state.loaded) return state;
    if (!Transfer::ClockDatabase) throw classlib::RuntimeError(91);
    RsiStoredPunches stored(Transfer::ClockDatabase);
    const auto row = stored.Find(reader);
    state.hasRow = row.has_value();
    if (row) {
        state.row = *row;
        state.askedOnDisk = row->asked;
    } else {
        state.row.asked = true;
        state.earlier = stored.FromEarlierVersion();
    }
    state.loaded = true;
    return state;
}

// The event log has what the debug log has, for a reader's row that did not go as it should.
void SayOfRow(const std::string& title, const std::string& text) {
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog(title + ": {0}", text); });
    StepErrors::Quietly("HandPunch event log", [&] { Globals::WriteEventLog(title, text); });
}

// The orderly end knows that no normal request went out to the reader since
// its last record was taken care of: it holds that record and sends it again
// first. Where this can be written nowhere, the record may be stored twice, as after a kill.
void SayNotAsked(const std::string& reader, ReaderState& state) {
    state.row.asked = false;
    std::string why;
    try {
        const auto saved = RsiStoredPunches(Transfer::ClockDatabase).Save(reader, state.row, &why);
        state.askedOnDisk = false;
        if (saved == RsiStoredPunches::Saved::Noted) {
            SayOfRow("HandPunch reader's row noted beside the database",
                     RsiStoredPunches::Describe(reader) + ": " + RsiStoredPunches::kKeptFile +
                         " took that it still holds its last record, as the clock database could not: " + why);
        }
    } catch (const std::exception& error) {
        SayOfRow("HandPunch reader's row not written",
                 RsiStoredPunches::Describe(reader) +
                     " still holds its last record, which its next session may store twice: neither the clock "
                     "database (" + why + ") nor " + RsiStoredPunches::kKeptFile + " (" + error.what() +
                     ") took that it was not asked for its next");
    }
}

}  // namespace

bool RsiSession::Quietly(const std::string& step, const std::function<void()>& body) {
    return StepErrors::Quietly(step, body);
}

void RsiSession::LogNow(const std::string& format, std::vector<Variant> values) {
    IMainWindow* window = MainWindow::Get();
    if (!window) return;
    std::vector<Variant> all;
    all.reserve(values.size() + 1);
    all.emplace_back(classlib::Now());
    all.insert(all.end(), values.begin(), values.end());
    Quietly("HandPunch status line", [&] { window->LogLine(format, all); });
}

void RsiSession::ShowVisit(const std::string& reader, const std::string& outcome, bool always) {
    auto [last, added] = lastVisits.try_emplace(reader, outcome);
    if (!added && !always && last->second == outcome) return;
    last->second = outcome;
    LogNow("{0} {1}: {2}", {Variant(reader), Variant(outcome)});
}

std::string RsiSession::Badge(const std::string& record) {
    std::string digits;
    for (size_t i = 10; i < 15 && i < record.size(); ++i) {
        const auto packed = static_cast<unsigned char>(record[i]);
        digits += static_cast<char>('0' + (packed >> 4));
        digits += static_cast<char>('0' + (packed & 0x0F));
    }
    const size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

void RsiSession::Begin(IMainWindow& window) {
    StepErrors::NewSession();
    lastVisits.clear();
    pending.clear();
    readers.clear();
    probed = false;
    Quietly("HandPunch clear display", [&] { window.ClearDisplay(); });
    SessionState::ClearAbort();
    Globals::FileOpened = false;
    SessionState::mDataReceived = false;
    SessionState::mDialAttempts = 0;
    // A punch a kill stopped on its way from the punch file to BADPUNCH.TXT gets there, before any clean-up.
    RsiPunchFile::FinishMoves();
    Quietly("HandPunch transfer schedule", [] { Transfer::LoadTransferSchedule(); });
    // Punches an earlier session left in its punch file (End while the database was locked) are stored first.
    Quietly("HandPunch unfinished imports", [&] {
        if (IMainView* view = window.View(); view && BatchImport::FinishInterrupted) BatchImport::FinishInterrupted(*view);
    });
    // After the recovery, so that what it finishes can go; in the folder the punch files are in.
    Quietly("HandPunch delete history files", [&] {
        if (!Globals::CurrentCompany) return;
        const std::string clockName = Globals::CurrentCompany->ClockName();
        if (classlib::Paths::IsPlainName(clockName))
            window.DeleteHistoryFiles(classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName).string());
    });
}

void RsiSession::ReportAndEnd(IMainWindow& window, const std::string& title, const std::string& text) {
    if (Globals::SessionMode != 0) {
        LogNow("{0} " + title + ": " + text);
        Quietly("HandPunch event log", [&] { Globals::WriteEventLog(title, text); });
    } else {
        Quietly("HandPunch message box", [&] { MessageBox::Show(text, MessageBox::Exclamation, title); });
    }
    window.EndButton_Click();
}

serial::ISerialPort* RsiSession::OpenCommPort(IMainWindow& window) {
    LogNow("{0} Opening Com Port");
    try {
        serial::ISerialPort& port = window.Comm1();
        port.SetCommPort(Globals::CommPort);
        port.SetSettings("9600,N,8,1");
        port.SetInputLen(0);
        port.SetPortOpen(true);
        port.SetInBufferCount(0);
        Quietly("HandPunch log button", [&] { window.SetLogButtonEnabled(false); });
        return &port;
    } catch (const std::exception& error) {
        StepErrors::Trace("HandPunch open serial port", error);
        // The cause names the device the port maps to, so the user knows what to fix.
        ReportAndEnd(window, "Invalid Com Port",
                     "Select valid Com Port and then restart. COM" + std::to_string(Globals::CommPort) + ": " +
                         error.what());
        return nullptr;
    }
}

std::string RsiSession::OpenDescription() {
    std::string text = "Port = " + std::to_string(Globals::CommPort) + " ";
    if (Globals::AutoStartMode != 1) text += Globals::AutoStartMode == 3 ? "(Autostart Host) " : "(Autostart Poll) ";
    const std::string endTime = Globals::EndTime.IsNull() ? "" : classlib::CStr(Globals::EndTime);
    if (!endTime.empty()) text += "End at " + endTime;
    return text;
}

std::string RsiSession::ImpossibleTime(const std::string& record) {
    if (record.size() < 20) return {};
    const auto at = [&](size_t position) { return static_cast<int>(static_cast<unsigned char>(record[position - 1])); };
    // A record without a punch key is no punch; its stamp is never read.
    if (at(16) == 0 || at(16) == 255) return {};
    const int minute = at(5), hour = at(6), day = at(7), month = at(8), year = at(9);
    const std::string stamp = std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year) + " " +
                              std::to_string(hour) + ":" + std::to_string(minute);
    if (year > 99 || month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59) return "impossible time stamp " + stamp;
    // Day 0 of the next month carries back to the last day of this one.
    const int fullYear = year < 30 ? 2000 + year : 1900 + year;
    const int lastDay = classlib::Day(classlib::DateSerial(fullYear, month + 1, 0));
    if (day > lastDay) return "impossible time stamp " + stamp;
    return {};
}

bool RsiSession::MayAsk(const std::string& site, int32_t address, bool wait) {
    RsiPunchFile& punches = PunchFile();
    if (!probed && punches.SyncFailure().empty()) {
        // A database whose sync failed before gives no reader's record a safe place.
        probed = true;
        if (const auto ticket = SyncNow(); ticket && !punches.AwaitSync(*ticket, RsiPunchFile::SyncLimit, false)) {
            probed = false;
            return false;
        }
    }
    // A stop asks no reader for more, even when the sync it came in has ended.
    if (!punches.SyncFailure().empty() || events::StopDue()) return false;
    const auto it = pending.find(ReaderKey(site, address));
    if (it == pending.end()) return true;
    PunchSync::Reap();
    if (!it->second->Done() && !wait) return false;
    // A stop ends the wait; the reader keeps its record.
    if (!punches.AwaitSync(*it->second, RsiPunchFile::SyncLimit, false)) return false;
    pending.erase(it);
    return punches.SyncFailure().empty() && !events::StopDue();
}

bool RsiSession::Asking(const std::string& site, int32_t address) {
    const std::string reader = ReaderKey(site, address);
    ReaderState* state = nullptr;
    try {
        state = &Loaded(reader);
        const bool said = state->row.asked || state->askedOnDisk;
        state->row.asked = true;
        if (said) return true;
        // It lets go of the record the disk says it holds: the disk says so before the request goes.
        std::string why;
        if (RsiStoredPunches(Transfer::ClockDatabase).Save(reader, state->row, &why) ==
            RsiStoredPunches::Saved::InDatabase) {
            state->askedOnDisk = true;
            const auto ticket = SyncNow();
            // A stop ends the wait: the reader is not asked, and keeps its record.
            if (!ticket || !PunchFile().AwaitSync(*ticket, RsiPunchFile::SyncLimit, false) ||
                !PunchFile().SyncFailure().empty()) {
                state->row.asked = false;
                return false;
            }
        } else {
            state->askedOnDisk = true;
            StepErrors::Trace("HandPunch reader's row noted beside the database", why);
        }
        return true;
    } catch (const std::exception& error) {
        if (state) state->row.asked = false;
        // Asked now, it could send a twin of its last record that would be taken for it: no reader is asked.
        PunchFile().SyncFailed("Couldn't write that " + RsiStoredPunches::Describe(reader) +
                               " is asked for its next record: " + error.what());
        return false;
    }
}

const std::string& RsiSession::SyncFailure() {
    return PunchFile().SyncFailure();
}

void RsiSession::NewCall() {
    probed = false;
    PunchFile().ClearFailure();
}

bool RsiSession::Import(const std::string& sent, const std::string& site, int32_t address, bool resent,
                        const std::string& department) {
    const std::string reader = ReaderKey(site, address);
    pending.erase(reader);
    // What is stored and kept carries the reader's department; what comes again is the reader's own bytes.
    std::string record = sent;
    RsiDepartments::Instance().SetRsiDepartment(record, department);
    ReaderState* state = nullptr;
    if (!Quietly("HandPunch reader's last record", [&] { state = &Loaded(reader); })) {
        // Whether it was stored cannot be told: it stays with its reader, which gets no more requests.
        LogNow("{0} Reader " + std::to_string(address) + ": the clock database could not be read; its record stays on it");
        return false;
    }
    // Only a repeat before any normal request since the reader's last record
    // can bring that record again, and then only that record, to the byte.
    if (resent) {
        bool known = false, inBadPunch = false;
        if (!state->row.asked) {
            known = state->row.record == RsiStoredPunches::HexOf(sent);
            inBadPunch = known && state->row.keptInBadPunch;
        } else if (!state->hasRow && state->earlier && !state->lookedUp) {
            state->lookedUp = true;
            if (const auto key = RsiStoredPunches::KeyOf(address, sent)) {
                // A reader served only by the earlier version, which knew its records by their keys.
                Quietly("HandPunch keys of the earlier version", [&] {
                    RsiStoredPunches earlier(Transfer::ClockDatabase);
                    known = Transfer::ClockDatabase && (earlier.StoredByEarlierVersion(*key) || earlier.AmongLastRows(record));
                    if (!known) known = inBadPunch = RsiStoredPunches::KeptInBadPunchByEarlierVersion(*key);
                });
            }
            // It holds that record until it is asked, which its row says first.
            if (known) state->row = {RsiStoredPunches::HexOf(sent), false, 0, inBadPunch};
            if (known) state->askedOnDisk = false;
        } else if (!state->hasRow && !state->lookedUp) {
            state->lookedUp = true;
            Quietly("HandPunch event log", [&] {
                Globals::WriteEventLog("HandPunch reader without a row",
                                       RsiStoredPunches::Describe(reader) + " has no row in " +
                                           (Transfer::ClockDatabase ? Transfer::ClockDatabase->Name().string()
                                                                    : std::string("the clock database")) +
                                           ": its record of badge " + Badge(sent) + " is taken as new");
            });
        }
        if (known) {
            LogNow("{0} Reader " + std::to_string(address) + " sent again a record stored already (badge " +
                   Badge(sent) + ")");
            // A kill may have come between its line and its event row: the row is said again.
            if (inBadPunch) {
                Quietly("HandPunch event log", [&] {
                    Globals::WriteEventLog("Punch not appended (transferred to file BADPUNCH.TXT)",
                                           "HandPunch record of badge " + Badge(sent) + " sent again, kept already");
                });
            }
            if (auto ticket = SyncNow()) pending[reader] = std::move(ticket);
            return PunchFile().SyncFailure().empty();
        }
    }
    // The record kept raw: it is the reader's last, which its row hears at the session's end.
    const auto keptRaw = [&] {
        // Its note says so: it is the reader's last, not asked for its next.
        state->row = {RsiStoredPunches::HexOf(sent), false, state->row.serial, true};
        state->hasRow = true;
        state->askedOnDisk = false;
    };
    // Kept raw where a person will find it, with its row; the session goes on.
    // Where BADPUNCH.TXT cannot take it the record stays with its reader,
    // said so, and no more are taken from the reader.
    const auto keep = [&](const std::string& cause) {
        LogNow("{0} Record not imported: {1}", {Variant(cause)});
        const std::string line = "Hex: " + Globals::ToHexText(record);
        try {
            RsiStoredPunches::KeepInBadPunch(reader, sent, state->row.serial, line);
            keptRaw();
        } catch (const std::exception& error) {
            StepErrors::Trace("HandPunch bad punch file", error);
            const std::string text =
                "HandPunch record: " + cause + "; BADPUNCH.TXT could not take it: " + error.what() + "; " + line;
            LogNow("{0} Record not kept: {1}", {Variant(text)});
            Quietly("HandPunch event log", [&] { Globals::WriteEventLog("Punch not kept", text); });
            return false;
        }
        Quietly("HandPunch event log", [&] {
            Globals::WriteEventLog("Punch not appended (transferred to file BADPUNCH.TXT)", "HandPunch record: " + cause);
        });
        return true;
    };
    if (const std::string impossible = ImpossibleTime(record); !impossible.empty()) return keep(impossible);
    try {
        if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
        const auto folder = classlib::Paths::FromStored(Globals::CurrentCompany->DatabaseDirectory());
        const std::string day = classlib::Format(Variant(classlib::Now()), "mmdd") + "000A.TCD";
        const auto archive = folder / (Globals::CurrentCompany->ClockName() + ".ARC");
        Transfer::ImportFailed = false;
        const int64_t serial = RsiStoredPunches::NewSerial();
        PunchFile().Next(reader, sent, state->row.serial, serial);
        const Transfer::PunchKept kept =
            Transfer::ImportHandPunchRecord(record, (folder / day).string(), archive.string(), &PunchFile().Hold());
        if (kept == Transfer::PunchKept::Stored && PunchFile().Remembered()) {
            // Its row says asked; the reader holds it until its next normal request.
            state->row = {RsiStoredPunches::HexOf(sent), false, serial, false};
            state->hasRow = true;
            state->askedOnDisk = true;
        } else if (kept == Transfer::PunchKept::BadPunch) {
            keptRaw();
        }
        // The reader's next normal request waits for this sync.
        if (PunchFile().Latest()) pending[reader] = PunchFile().Latest();
        // Punches not known to be on the disk: no more are taken from the readers.
        return kept == Transfer::PunchKept::Stored && !Transfer::ImportFailed && PunchFile().SyncFailure().empty();
    } catch (const std::exception& error) {
        return keep(error.what());
    }
}

void RsiSession::EndSession(IMainWindow& window) {
    if (!SyncFailure().empty()) LogNow("{0} Polling ended: the last records did not reach the disk and stay on the readers");
    window.EndButton_Click();
}

void RsiSession::Close(IMainWindow& window) {
    PunchFile().Close();
    pending.clear();
    // A reader that holds its last record taken care of says so in its row: it sends it again first.
    for (auto& [reader, state] : readers)
        if (state.loaded && !state.row.asked && state.askedOnDisk) SayNotAsked(reader, state);
    Quietly("HandPunch close clock data", [] { Transfer::CloseClockData(); });
    LogNow("{0} Closing Port");
    Quietly("HandPunch close serial port", [&] { window.Comm1().SetPortOpen(false); });
}

}  // namespace qv
