#pragma once
// The steps that the HandPunch session loops share: the start of a session
// (flags, history files, transfer schedule), the serial port with its
// invalid-port report, the opening event-log description, the import of one
// record into the day's TCD file, the archive and the clock database, and
// the closing.
#include <functional>
#include <string>
#include <vector>

#include "platform/classlib/Variant.h"

namespace serial {
class ISerialPort;
}

namespace qv {

class IMainWindow;

class RsiSession {
  public:
    // Runs one step the loop goes on past when it fails; the error is traced
    // under the step's name. False when the step failed.
    static bool Quietly(const std::string& step, const std::function<void()>& body);
    // A status line with the current time as {0}.
    static void LogNow(const std::string& format, std::vector<classlib::Variant> values = {});
    // "{time} Reader 7 at 10.0.0.7:3001: holds no punches": what a visit of a
    // host loop found at a reader. A reader that answers as at its last visit
    // of the session is not shown again, so that the rounds do not fill the
    // window; `always` shows it all the same (each punch).
    static void ShowVisit(const std::string& reader, const std::string& outcome, bool always = false);
    // The badge of a record: the packed digits of its 11th to 15th
    // characters, without the leading zeros.
    static std::string Badge(const std::string& record);

    // Clears the session's flags and the visits it showed, finishes the moves
    // of punches to BADPUNCH.TXT that a kill cut short, deletes old history
    // files, reloads the transfer schedule and finishes the imports of punch
    // files left unfinished.
    static void Begin(IMainWindow& window);
    // "{0} Opening Com Port", then CommPort at "9600,N,8,1", emptied. When it
    // cannot open, "Select valid Com Port and then restart." ("Invalid Com
    // Port"): a message box when no session runs, else a status line and an
    // event-log row, for no one may be there to answer; then End. Null then.
    static serial::ISerialPort* OpenCommPort(IMainWindow& window);
    // A failure that ends the session before it began (the same two forms).
    static void ReportAndEnd(IMainWindow& window, const std::string& title, const std::string& text);
    // "Port = 2 (Autostart Poll) End at 17:00".
    static std::string OpenDescription();
    // Imports a HandPunch record that the reader at `address` of `site` (where
    // it is reached: RsiStoredPunches::NetworkSite, ModemSite, kSerialSite)
    // sent, its department (RsiDepartments, by `department`) written in, into
    // the day's "mmdd000A.TCD", "<clock>.ARC" and the clock database; false
    // when a punch was not stored (the transfer kept it in BADPUNCH.TXT or
    // left it on its reader, or it could be kept nowhere): the caller takes no
    // more punches from the reader. A record that cannot be decoded or whose
    // date or time cannot be (month 13, day 0, hour 25) goes to BADPUNCH.TXT as
    // a "Hex: " line with an event-log row, and the session goes on: true;
    // false when BADPUNCH.TXT cannot take it ("Punch not kept"). `resent`: the
    // answer to a repeated request, which may be a record taken care of
    // already (RsiStoredPunches): it is not stored or kept again, and what
    // holds it is put on the disk before the reader's next request. Only a
    // repeat before any normal request since the reader's last record was
    // taken care of is looked at, and the record is that one only when equal
    // to it in every byte the reader sent.
    static bool Import(const std::string& record, const std::string& site, int32_t address, bool resent,
                       const std::string& department);
    // Whether the reader may be asked for a record now: its last record's rows
    // are on the disk (a normal request lets go of it). With `wait`, waits for
    // them, yielding, bounded; a stop ends the wait. False for every reader
    // once a sync of the clock database failed, which the session's first
    // question finds out by a sync of its own.
    static bool MayAsk(const std::string& site, int32_t address, bool wait);
    // The reader at `address` of `site` is sent a normal request now: it lets
    // go of the record it holds, so what it sends next is new. Where its row
    // says that it holds a record, the row says first that it is asked, on the
    // disk; false when that could not be done (a stop, the disk): the reader
    // is not asked then.
    [[nodiscard]] static bool Asking(const std::string& site, int32_t address);
    // A call of the Auto or Call session begins: a sync that failed or took
    // too long in an earlier call is asked for again before a reader is asked.
    static void NewCall();
    // Why the records stored are not known to be on the disk; empty while they are.
    static const std::string& SyncFailure();
    // Why the record's time stamp is impossible; empty when it is a real
    // date and time or the record holds no punch.
    static std::string ImpossibleTime(const std::string& record);
    // End, saying so when the disk did not take the last records ("the last
    // records did not reach the disk and stay on the readers").
    static void EndSession(IMainWindow& window);
    // Closes the transfer's clock data and the serial port.
    static void Close(IMainWindow& window);
};

}  // namespace qv
