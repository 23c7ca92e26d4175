/*
 * Polls one terminal per iteration and sorts the answer by length and leading letters into a
 * reset, an hours exchange or a punch. Initialize must come first; without a port an iteration
 * does nothing. Two sequence numbers restart at 32 with a reset: the one expected from the
 * terminal and the one sent with hours replies. A punch passes the CRC, sequence, resend, listener
 * and format checks, then goes to the day file, the archive and the database, and is acknowledged
 * once kept. The payload committed last is remembered in the database so that a resend after a
 * reset can be recognised.
 */
#include "zon/Zon540Communicator.h"

#include <filesystem>
#include <utility>

#include "comm/ProtocolChar.h"
#include "core/DebugLog.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/CommittedLines.h"
#include "records/DatabaseWriter.h"
#include "records/TcdRecordStatic.h"
#include "records/Zon2xToTcdFormatter.h"
#include "zon/HoursRequestPacket.h"
#include "zon/Zon540CommunicatorEvents.h"
#include "zon/ZonError.h"
#include "zon/ZonUpload.h"

namespace qv {

namespace {

const std::string kSoh = ProtocolChar::SOH();
const std::string kEot = ProtocolChar::EOT();

// One shared listener used while none is set, so that events can be raised without a null test.
Zon540CommunicatorEvents& Silent() {
    static Zon540CommunicatorEvents none;
    return none;
}

std::string SelectFrame(int16_t terminalId, const std::string& tail) {
    return ProtocolChar::ENQ() + Zon540Communicator::SelectAddress(terminalId) + tail;
}

// Appends one line (CR LF) to the file, creating it when missing.
void AppendLine(const std::string& path, const std::string& line) {
    const int number = classlib::TextFile::FreeFile();
    classlib::TextFile::Open(path, classlib::OpenMode::Append, number);
    // The file number is given back on failure too; otherwise the file would stay open and the
    // next append would meet it.
    try {
        classlib::TextFile::PrintLine(number, line);
    } catch (...) {
        classlib::TextFile::Close(number);
        throw;
    }
    classlib::TextFile::Close(number);
}

std::string LogDescription(const std::exception& error, const std::string& target) {
    std::string text = "Error Number: " + std::to_string(ZonError::Number(error)) +
                       ", Description: " + ZonError::Description(error);
    if (!target.empty()) text += " (" + target + ")";
    return text;
}

}  // namespace

// --- frames ---

std::string Zon540Communicator::PollFrame(int16_t terminalId) {
    return ProtocolChar::ENQ() + PollAddress(terminalId);
}
std::string Zon540Communicator::ResetRequestFrame(int16_t terminalId) {
    return SelectFrame(terminalId, ProtocolChar::FF() + ProtocolChar::FF());
}
std::string Zon540Communicator::ResetAcknowledgeFrame(int16_t terminalId) {
    return SelectFrame(terminalId, "\r\r");
}
std::string Zon540Communicator::AckFrame(int16_t terminalId) {
    return SelectFrame(terminalId, ProtocolChar::ACK() + ProtocolChar::ACK());
}
std::string Zon540Communicator::NakFrame(int16_t terminalId) {
    return SelectFrame(terminalId, ProtocolChar::NAK() + ProtocolChar::NAK());
}

// The sequence character goes in twice, and the CRC covers the poll address through ETX but not
// the SOH, which is the range IsValidPacket checks. Changing the pad from 0x20 to 0x21 flips the
// lowest bit of the CRC's low byte, so 5 becomes 4. The CRC sent is calculated after that change.
std::string Zon540Communicator::BuildHoursReply(int16_t terminalId, int16_t sequence, double hours) {
    static const VerifoneCrc16 crc;
    const char q = static_cast<char>(sequence);
    std::string data = std::string(1, PollAddress(terminalId)) + q + ProtocolChar::STX() + "1" + q +
                       "\x80\xFF" + "Hours: " + classlib::CStr(classlib::Variant(hours)) + " " +
                       ProtocolChar::ETX();
    // A low byte that reads as ENQ would look like the start of a frame.
    if ((crc.CalculateCrc16(data) & 0xFF) == 5) data[data.size() - 2] = '!';
    return SelectFrame(terminalId, kSoh + data + crc.CrcCharacters(data));
}

int16_t Zon540Communicator::NextSequence(int16_t sequence) {
    return sequence >= kLastSequence ? kFirstSequence : static_cast<int16_t>(sequence + 1);
}

// Drops 8 leading and 4 trailing characters, so a 20-character frame yields 8. The size test also
// keeps the unsigned subtraction from wrapping.
std::string Zon540Communicator::Payload(const std::string& frame) {
    return frame.size() > 12 ? frame.substr(8, frame.size() - 12) : std::string();
}

// --- set-up ---

Zon540Communicator::Zon540Communicator() = default;
// Defined here, where CommittedLines is complete: the unique_ptr member cannot delete a type that
// the header only forward-declares.
Zon540Communicator::~Zon540Communicator() = default;

// Sets the clock number and the company itself, so SetClockNumber and SetCompany must be called
// afterwards to have an effect. The bookkeeping of committed payloads belongs to the previous
// database and is dropped, to be opened again on first use.
void Zon540Communicator::Initialize(serial::ISerialPort* device, int16_t terminalId,
                                    std::shared_ptr<dao::Database> database) {
    if (!device) throw classlib::RuntimeError(5, "Invalid CommDevice");
    device_ = device;
    line_.SetCommControl(device);
    if (terminalId < 1 || terminalId > kMaxTerminalId) throw classlib::RuntimeError(5, "Invalid clock ID");
    terminalId_ = terminalId;
    resetNeeded_ = true;
    database_ = std::move(database);
    committed_.reset();
    committedTried_ = false;
    mayRemember_ = true;
    expectedSequence_ = kFirstSequence;
    clockNumber_ = terminalId;
    company_ = Globals::CurrentCompany;
}

// --- one iteration ---

std::string Zon540Communicator::Transact(const std::string& frame, int16_t* length) {
    std::string reply;
    // The count is handed out apart from the reply because callers branch on it, and it can be
    // negative.
    const int16_t n = line_.Z485ProcessTrans(frame, reply);
    if (length) *length = n;
    return reply;
}

void Zon540Communicator::DoIteration() {
    if (!device_) return;
    Zon540CommunicatorEvents& events = listener_ ? *listener_ : Silent();
    // Until the reset exchange succeeds an iteration does nothing else, as the two sides have not
    // yet agreed on a sequence number.
    if (resetNeeded_) {
        resetNeeded_ = !ResetProtocol();
        return;
    }

    int16_t n = 0;
    const std::string r = Transact(PollFrame(terminalId_), &n);
    // A stop cut the answer: nothing of it is taken.
    if (n < 0 && ::events::StopDue()) return;
    const std::string payload = Payload(r);

    // The lengths 1, 4 and 12 have meanings of their own and must be tested before the general
    // case of 3 or more.
    if (n == 1) {
        if (r == kEot) {
            ClearRetries();
            ForgetCommitted();
        } else {
            events.UnknownPacketReceived(terminalId_, r);
        }
    } else if (n == 4) {
        // The terminal itself asks for a reset. Both counters go back to 32 before the
        // acknowledgement, so the next frame is judged by the new numbering.
        if (r == kSoh + SelectAddress(terminalId_) + ProtocolChar::FF() + ProtocolChar::FF()) {
            ClearRetries();
            events.ProtocolResetRequested(terminalId_);
            expectedSequence_ = sendSequence_ = kFirstSequence;
            resendPossible_ = true;
            Transact(ResetAcknowledgeFrame(terminalId_));
            resetNeeded_ = false;
        } else {
            CountRetry(Transact(NakFrame(terminalId_)));
        }
    } else if (n == 12) {
        // Payload is empty at this length, so the frame is known by its length alone. It still
        // uses up a sequence number.
        ClearRetries();
        events.SpecialInitializePacket(terminalId_);
        expectedSequence_ = NextSequence(expectedSequence_);
        Transact(AckFrame(terminalId_));
    } else if (n >= 3) {
        // For a frame too short to have a payload this is the empty text, which matches no keyword
        // and goes to HandlePunch, where the CRC decides.
        const std::string kind = classlib::Strings::UCase(payload.substr(0, 3));
        if (kind == "HRS") {
            HandleHoursRequest(payload);
        } else if (kind == "HRR") {
            HandleHoursConfirmation();
        } else if (kind == "RST") {
            ResetProtocol();
        } else {
            HandlePunch(r, payload);
        }
    } else {
        // Reached with a count of 0, 2 or below zero when no stop is due.
        CountRetry(r);
    }
}

// Bad answers 1 to 9 in a row are only reported; the tenth runs the reset exchange, which also
// sets the count back to 0. Any answer that calls ClearRetries breaks the row.
void Zon540Communicator::CountRetry(const std::string& answer) {
    ++retries_;
    if (retries_ < kRetryLimit) {
        (listener_ ? *listener_ : Silent()).UnknownPacketReceived(terminalId_, answer);
    } else {
        ResetProtocol();
    }
}

bool Zon540Communicator::ResetProtocol() {
    if (!device_) return false;
    Zon540CommunicatorEvents& events = listener_ ? *listener_ : Silent();
    ClearRetries();
    events.ResettingTerminalProtocol(terminalId_);
    int16_t n = 0;
    const std::string answer = Transact(ResetRequestFrame(terminalId_), &n);
    // A stop is no failure of the terminal, so no failure event is raised; a reset still needed
    // stays needed.
    if (n < 0 && ::events::StopDue()) return false;
    const std::string head = kSoh + SelectAddress(terminalId_);
    // Both sides may ask at the same moment. The terminal's own request counts as success once it
    // is acknowledged, just like its CR CR reply to ours.
    if (answer == head + ProtocolChar::FF() + ProtocolChar::FF()) {
        events.ProtocolResetRequested(terminalId_);
        Transact(ResetAcknowledgeFrame(terminalId_));
    } else if (answer == head + "\r\r") {
        events.ProtocolResetReply(terminalId_);
    } else {
        events.FailedProtocolResetReply(terminalId_);
        return false;
    }
    expectedSequence_ = sendSequence_ = kFirstSequence;
    resendPossible_ = true;
    return true;
}

// --- hours ---

void Zon540Communicator::HandleHoursRequest(const std::string& payload) {
    // The request is acknowledged before it is read, so a malformed one also uses up its sequence
    // number but gets no hours reply. A good one stays pending until the terminal confirms the
    // reply.
    ClearRetries();
    Transact(AckFrame(terminalId_));
    expectedSequence_ = NextSequence(expectedSequence_);
    pendingHours_ = HoursRequest{Employee(), 0};
    HoursRequestPacket request;
    try {
        if (!request.Parse(payload)) {
            pendingHours_.reset();
            return;
        }
    } catch (const std::exception&) {
        pendingHours_.reset();
        return;
    }
    pendingHours_->employee.Init(request.BadgeNumber(), company_);
    try {
        pendingHours_->hours = pendingHours_->employee.GetHours(request.Timestamp());
    } catch (const std::exception& error) {
        // Never another badge's hours: this one gets 0, as with no punches.
        pendingHours_->hours = 0;
        Globals::WriteEventLog("Zon540Communicator.GetHours",
                               LogDescription(error, "Badge " + std::to_string(request.BadgeNumber())));
    }
    // The send sequence moves on only at the confirmation, so a request repeated before that is
    // answered under the same number.
    Transact(BuildHoursReply(terminalId_, sendSequence_, pendingHours_->hours));
}

void Zon540Communicator::HandleHoursConfirmation() {
    ClearRetries();
    // A confirmation with nothing pending, such as a repeated one, gets no ACK and moves neither
    // counter.
    if (!pendingHours_) return;
    sendSequence_ = NextSequence(sendSequence_);
    expectedSequence_ = NextSequence(expectedSequence_);
    Transact(AckFrame(terminalId_));
    // Copied because the reset destroys the original, and the event comes last, when nothing is
    // pending any more.
    const HoursRequest request = *pendingHours_;
    pendingHours_.reset();
    (listener_ ? *listener_ : Silent())
        .HoursRequested(terminalId_, request.employee.BadgeNumber(), request.hours);
}

// --- punches ---

void Zon540Communicator::HandlePunch(const std::string& frame, const std::string& payload) {
    // The order of the checks matters: the sequence character means nothing until the CRC holds,
    // and the resend flag must not be used up by a frame with the wrong number. Each refusal
    // leaves the expected sequence as it was, so the same frame can come again.
    Zon540CommunicatorEvents& events = listener_ ? *listener_ : Silent();
    if (!crc_.IsValidPacket(frame)) {
        CountRetry(Transact(NakFrame(terminalId_)));
        return;
    }
    ClearRetries();
    // The CRC check has ensured at least 3 characters. The cast keeps numbers above 127 positive:
    // character 0xFF is 255, not -1.
    const int16_t received = static_cast<uint8_t>(frame[2]);
    if (received != expectedSequence_) {
        events.SequenceFailure(terminalId_, expectedSequence_, received);
        Transact(NakFrame(terminalId_));
        return;
    }
    // Only the first punch after a reset can be a resend under a new number:
    // before a reset the terminal repeats a frame under its old number.
    if (std::exchange(resendPossible_, false) && IsResend(payload)) {
        StepErrors::Quietly("Debug log of terminal " + std::to_string(terminalId_), [&] {
            DebugLog::WriteClockDebugLog("Terminal " + std::to_string(terminalId_),
                                         "Punch already stored, its ACK was lost; acknowledged again: " + payload);
        });
        // The punch is already in the database, so only the numbering and the ACK are made up for;
        // the listener hears nothing of it.
        expectedSequence_ = NextSequence(expectedSequence_);
        Transact(AckFrame(terminalId_));
        return;
    }
    bool cancel = false;
    events.PackedReceived(terminalId_, payload, cancel);
    if (cancel) {
        Transact(NakFrame(terminalId_));
        return;
    }
    if (!IsValidPunch(payload)) {
        // Acknowledged only once kept: the terminal lets go of it at the ACK.
        if (!ZonUpload::KeepInBadPunch(payload, "Terminal " + std::to_string(terminalId_) +
                                                    ": the punch line does not read: " + payload)) {
            // Not acknowledged: the terminal keeps it and sends it again.
            events.PacketWriteFailure(terminalId_, payload);
            return;
        }
        expectedSequence_ = NextSequence(expectedSequence_);
        Transact(AckFrame(terminalId_));
        events.InvalidPacketFormat(terminalId_, payload);
        return;
    }
    if (ProcessPacket(payload)) {
        events.PacketWriteSuccess(terminalId_, payload);
        expectedSequence_ = NextSequence(expectedSequence_);
        Transact(AckFrame(terminalId_));
    } else {
        // Not acknowledged: the terminal sends it again.
        events.PacketWriteFailure(terminalId_, payload);
    }
}

// A dry run of parsing and formatting that writes nothing; the caller keeps the refused line. Both
// steps report a bad line by raising.
bool Zon540Communicator::IsValidPunch(const std::string& payload) const {
    try {
        TcdRecordStatic::Parse(PunchLine(payload));
        // A line the formatter refuses could never be stored, and the
        // terminal would send it for ever.
        Zon2xToTcdFormatter().format(payload);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool Zon540Communicator::ProcessPacket(const std::string& payload) {
    // A resend is known by payload and sequence together; the same payload under the next number
    // is a new punch with fresh flags. If both files were written and the database then failed,
    // the resend skips the files and tries only the database.
    if (!punchInHand_ || punchInHand_->payload != payload || punchInHand_->sequence != expectedSequence_) {
        punchInHand_ = PunchInHand{payload, expectedSequence_};
    }
    std::string source = "ProcessPacket";
    std::string target;
    try {
        // Before each step source and target are set, so the log entry in the handler names the
        // step that failed. Without a database DayFilePath raises first and nothing is written.
        const std::string formatted = Zon2xToTcdFormatter().format(payload);
        // A resent punch goes once into each file.
        if (!punchInHand_->inDayFile) {
            source = "AppendPacketToTCD";
            target = DayFilePath();
            const auto folder = std::filesystem::path(target).parent_path().string();
            Tools::EnsureFolderExists(folder);
            AppendLine(target, formatted);
            // Set only after the append succeeded. It also keeps a resend that arrives after
            // midnight out of the next day's file.
            punchInHand_->inDayFile = true;
        }
        if (!punchInHand_->inArchive) {
            source = "AppendPacketToARC";
            target = ArchivePath();
            AppendLine(target, formatted);
            punchInHand_->inArchive = true;
        }
        source = "WritePacketToDatabase";
        target = database_ ? database_->Name().string() : "";
        const TcdRecord record = TcdRecordStatic::Parse(PunchLine(formatted));
        // A false result is turned into an exception so that it is logged and left unacknowledged
        // like any other failure.
        if (!Commit(record, payload)) throw classlib::RuntimeError(0, "Punch not appended");
        punchInHand_.reset();
        return true;
    } catch (const std::exception& error) {
        Globals::WriteEventLog("Zon540Communicator." + source, LogDescription(error, target));
        return false;
    }
}

CommittedLines* Zon540Communicator::Committed() {
    if (!committedTried_ && database_) {
        // Set before the attempt, so a table that cannot be prepared is tried once per Initialize
        // and not again for each punch.
        committedTried_ = true;
        auto committed = std::make_unique<CommittedLines>(database_, kCommittedTable);
        // Without the table every punch is stored: a resend may then be
        // stored twice, but no punch is ever taken for one.
        if (StepErrors::Quietly("Resend check of terminal " + std::to_string(terminalId_),
                                [&] { committed->Prepare(); }))
            committed_ = std::move(committed);
    }
    return committed_.get();
}

// A lookup that fails leaves the text empty, which counts as no resend: the punch is then stored,
// not dropped.
bool Zon540Communicator::IsResend(const std::string& payload) {
    CommittedLines* committed = Committed();
    if (!committed || !mayRemember_) return false;
    std::string last;
    StepErrors::Quietly("Resend check of terminal " + std::to_string(terminalId_),
                        [&] { last = committed->Last(std::to_string(terminalId_)); });
    return !last.empty() && last == payload;
}

bool Zon540Communicator::Commit(const TcdRecord& record, const std::string& payload) {
    CommittedLines* committed = Committed();
    if (!committed) return databaseWriter_.WriteTcd(record, database_);
    // The writer's own transaction nests inside this one, which the payload shares.
    database_->BeginTrans();
    // The row and the payload must stand or fall together. A row without its payload could be
    // stored twice after a lost ACK; a payload without its row would get an unstored punch
    // acknowledged.
    try {
        if (!databaseWriter_.WriteTcd(record, database_)) throw classlib::RuntimeError(0, "Punch not appended");
        committed->Committed(std::to_string(terminalId_), payload);
        database_->CommitTrans();
    } catch (const std::exception&) {
        // Trouble in the rollback is kept apart so that the caller receives the error that caused
        // it.
        StepErrors::Quietly("Rollback of a punch of terminal " + std::to_string(terminalId_),
                            [&] { database_->Rollback(); });
        throw;
    }
    mayRemember_ = true;
    return true;
}

// Runs at each EOT, but the flag limits the table access to the first one after a commit. If
// forgetting fails the flag stays set and the next EOT tries again.
void Zon540Communicator::ForgetCommitted() {
    if (!mayRemember_) return;
    CommittedLines* committed = Committed();
    if (!committed) return;
    if (StepErrors::Quietly("Resend check of terminal " + std::to_string(terminalId_),
                            [&] { committed->Forget(std::to_string(terminalId_)); }))
        mayRemember_ = false;
}

std::filesystem::path Zon540Communicator::DayFileFolder(const std::filesystem::path& databaseName) {
    return std::filesystem::path(Globals::ProgramDirectory) / databaseName.stem();
}

// On 15 March the name is 0315000A.TCD. The folder comes from the database's name, so without a
// database there is no path and 91 is raised.
std::string Zon540Communicator::DayFilePath() const {
    if (!database_) throw classlib::RuntimeError(91);
    const std::string mmdd = classlib::Format(classlib::Variant(classlib::Date()), "mmdd");
    return (DayFileFolder(database_->Name()) / (mmdd + "000A.TCD")).string();
}

// The archive has the database's path with the extension .ARC, so it too needs a database.
std::string Zon540Communicator::ArchivePath() const {
    if (!database_) throw classlib::RuntimeError(91);
    return classlib::Paths::ResolveExisting(classlib::Paths::ChangeExtension(database_->Name(), ".ARC"))
        .string();
}

}  // namespace qv
