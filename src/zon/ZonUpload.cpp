/*
 * Takes a ZON terminal's upload from the serial line, packet by packet. UploadLoop reads a packet,
 * looks for an end marker, verifies the check character, hands the packet to the header or punch
 * step and then sends the ACK. The ACK comes last because the terminal keeps what was not
 * acknowledged: a step that fails for good sets mAbortCall, and the loop leaves without answering.
 * The steps share their state through the statics of ZonSerialCall, Globals and SessionState. The
 * header has to come before the punches, since it sets the clock number and opens the punch file.
 */
#include "zon/ZonUpload.h"

#include <memory>
#include <stdexcept>

#include "comm/PacketReader.h"
#include "comm/ProtocolChar.h"
#include "comm/SerialPortConnection.h"
#include "common/TimeoutException.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainWindow.h"
#include "core/SessionState.h"
#include "core/StepErrors.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"
#include "platform/serial/ISerialPort.h"
#include "records/ITcdWriter.h"
#include "records/TcdRecordStatic.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "zon/ZonError.h"
#include "zon/ZonHeaderPacketStatic.h"
#include "zon/ZonSerialCall.h"
#include "zon/ZonTableFrame.h"

namespace qv {

using S = ZonSerialCall;

namespace {

const std::string kLineEnd = "\r\n";

// A type of its own, so that ReadPacket can tell a stop from a time-out or a failing port.
struct ReadStopped : std::runtime_error {
    ReadStopped() : std::runtime_error("the read was ended by a stop") {}
};

// The terminal's line, whose read ends on a stop whether or not the stop's End
// has closed the port yet.
class StoppableLine : public IConnection {
  public:
    explicit StoppableLine(std::shared_ptr<IConnection> line) : line_(std::move(line)) {}
    // The stop is noticed at the next call; a read already under way on the inner line is not cut
    // short here.
    std::string Read() override {
        if (S::Stopping()) throw ReadStopped();
        return line_->Read();
    }
    void WriteText(const std::string& text) override { line_->WriteText(text); }

  private:
    std::shared_ptr<IConnection> line_;
};

// Runs before the read and so speaks of the packet being waited for. PacketFlag is 0 until
// TakeHeader sets it to 1; the first wait after that writes the heading and sets 2, and later ones
// add a dot.
void Progress() {
    switch (S::PacketFlag) {
        case 0:
            S::LogNow("{0} Reading Header Packet");
            break;
        case 1:
            S::Window().WriteScreen("{0} Uploading Packets ", {classlib::Now()});
            S::PacketFlag = 2;
            break;
        default:
            S::Window().WriteScreen(".", {});
    }
}

// The end marker, if the packet holds one: the upload is over.
bool TookEndMarker() {
    // Reports the end and which kind it was. mTablesRequested is written for both markers, so a
    // value from an earlier call does not survive. The marker is looked for before CheckPacket
    // runs, so its check character is not verified.
    const bool tables = ZonUpload::IsEndOfUpload(S::CurrentPacket);
    if (!tables && !ZonUpload::IsEndOfTransmission(S::CurrentPacket)) return false;
    S::Quietly([] { S::Log("", {}); });
    S::Quietly([&] { S::LogNow(tables ? "{0} End of upload" : "{0} End of transmission"); });
    SessionState::mUploadEnded = true;
    S::mTablesRequested = tables;
    return true;
}

}  // namespace

// Ends on an end marker, a stop, an abort or one of the two packet limits, and reaches EndCall by
// each of these ways.
void ZonUpload::UploadLoop() {
    S::LastBadPunch.clear();
    S::Quietly([] {
        Globals::RecordsInBatch = 0;
        S::Window().Comm1().SetInputLen(1);
    });
    int badInARow = 0;
    for (int packets = 0; !SessionState::mAbortCall && !S::Stopping(); ++packets) {
        // Both limits are tested before the next read. Rejected packets count towards the total
        // too, so a terminal that keeps sending cannot hold the line for ever.
        if (packets >= MaxPacketsPerCall() || badInARow >= kMaxBadPacketsInARow) {
            const std::string text =
                badInARow >= kMaxBadPacketsInARow
                    ? std::to_string(badInARow) + " packets in a row failed their check"
                    : "the terminal sent " + std::to_string(packets) +
                          " packets without ending its upload; the call is ended and the terminal keeps "
                          "what was not acknowledged";
            S::Quietly([&] { S::Log("{0}{1} Upload aborted: {2}.", {kLineEnd, classlib::Now(), text}); });
            S::Quietly([&] { Globals::WriteEventLog("Upload aborted", text); });
            SessionState::mAbortCall = true;
            break;
        }
        S::Quietly(Progress);
        S::Quietly([] { S::CurrentPacket = ReadPacket(); });
        // The abort is tested first: a failed read returns an empty packet, which must not go on
        // to the check and the parser.
        if (SessionState::mAbortCall || TookEndMarker()) break;
        bool accepted = true;
        S::Quietly([&] { accepted = CheckPacket(); });
        // One accepted packet sets the count back to 0, so scattered line noise does not add up to
        // an abort.
        badInARow = accepted ? 0 : badInARow + 1;
        if (accepted) {
            S::Quietly([] { ParseVQ51(S::CurrentPacket); });
            // Leaves before the ACK, so the terminal does not take this packet as delivered.
            if (SessionState::mAbortCall) break;
            S::Quietly(
                [] { S::Window().CommPut(S::OnModem() ? ProtocolChar::ACK4() : ProtocolChar::ACK()); });
            // Lets waiting events run between two packets; a stop they bring is seen by the loop's
            // condition.
            events::DoEvents();
        }
        // A read that assigns nothing must leave an empty packet and not the previous one.
        S::CurrentPacket.clear();
    }
    S::Quietly([] { S::Window().EndCall(); });
}

// Waits for one packet and returns it with a line end. The time-out, the lost carrier, the stop
// and the closed port set mAbortCall and give "", so the caller has to test the flag before it
// uses the result. Any other runtime error is passed on.
std::string ZonUpload::ReadPacket() {
    auto reader = NewPacketReader(std::make_shared<StoppableLine>(NewSerialPortConnection()));
    reader->SetTimeout(kInactivityMs);
    std::string packet;
    try {
        packet = reader->ReadPacket();
    } catch (const TimeoutException&) {
        S::Log("{0}{1} Time out in BuildRecord. Upload aborted.", {kLineEnd, classlib::Now()});
        Globals::WriteEventLog("Error", "Time out in BuildRecord. Upload aborted.");
        // The reader gives nothing back on a time-out.
        Globals::WriteEventLog("TimeOut Record Length", "0");
        SessionState::mAbortCall = true;
        return "";
    } catch (const classlib::InvalidOperationException&) {
        // The connection found the modem's carrier gone.
        S::Log("{0}{1} Error - Carrier detect timeout.", {kLineEnd, classlib::Now()});
        Globals::WriteEventLog("Carrier Detect Timeout -", "resetting modem.");
        SessionState::mAbortCall = true;
        return "";
    } catch (const ReadStopped&) {
        Globals::WriteDebugLog("ZON upload: the read ended with the stop");
        SessionState::mAbortCall = true;
        return "";
    } catch (const classlib::RuntimeError& error) {
        // End closed the port beneath the wait: the call is over, nothing failed.
        if (error.Number() != serial::ISerialPort::kPortNotOpen) throw;
        Globals::WriteDebugLog("ZON upload: the read ended with the port End closed");
        SessionState::mAbortCall = true;
        return "";
    }
    // The log gets the packet without the line end. It is added for the caller, because the end
    // markers, CheckPacket and TakePunch count on it.
    Globals::WriteEventLog("Buffer (Len:" + std::to_string(packet.size()) + ")", "[" + packet + "]");
    return packet + kLineEnd;
}

// Found anywhere in the packet, so leading text does not matter, but the line end must follow the
// EOT directly.
bool ZonUpload::IsEndOfTransmission(const std::string& packet) {
    return packet.find("00" + ProtocolChar::FS() + ProtocolChar::EOT() + kLineEnd) != std::string::npos;
}

// Differs from the end of transmission in one character, ENQ for EOT. TookEndMarker takes it as a
// request for tables.
bool ZonUpload::IsEndOfUpload(const std::string& packet) {
    return packet.find("00" + ProtocolChar::FS() + ProtocolChar::ENQ() + kLineEnd) != std::string::npos;
}

// The first three characters may be anything: "abc[" followed by FS is a header. The size test
// keeps the two index reads inside the packet.
bool ZonUpload::IsHeaderPacket(const std::string& packet) {
    return packet.size() >= 5 && packet[3] == '[' && packet.substr(4, 1) == ProtocolChar::FS();
}

// The last three characters are the check character, CR and LF. In a packet of 20 the check covers
// the first 17 and is compared at position 17. A mismatch sends a NAK and the loop reads again. A
// bare line end, size 2, passes here and is refused by ParseVQ51.
bool ZonUpload::CheckPacket() {
    const std::string& packet = S::CurrentPacket;
    if (packet.size() < 3) return true;
    const size_t payload = packet.size() - 3;
    if (packet.compare(payload, 3, ZonTableFrame::Lrc(packet.substr(0, payload)) + kLineEnd) == 0)
        return true;
    S::Window().WriteScreen("*", {});
    S::Window().CommPut(S::OnModem() ? ProtocolChar::NAK4() : ProtocolChar::NAK());
    Globals::WriteEventLog("Packet resent: ", packet);
    return false;
}

// Turns errors into an abort. TakePunch deals with a punch that cannot be parsed or written; a
// refused header or a packet too short for its check character is caught here.
void ZonUpload::ParseVQ51(const std::string& packet) {
    if (packet.empty()) return;
    try {
        if (!IsHeaderPacket(packet)) {
            // Not even room for the check character and the line end.
            if (packet.size() < 3) throw classlib::RuntimeError(5);
            TakePunch(packet);
        } else {
            TakeHeader(packet);
        }
    } catch (const std::exception& error) {
        S::Quietly([&] {
            S::Log("ParseVQ51 error: {0}, {1}", {ZonError::Number(error), std::string(error.what())});
        });
        S::Quietly([&] { Globals::WriteEventLog("ParseVQ51 error", error.what()); });
        SessionState::mAbortCall = true;
    }
}

void ZonUpload::TakeHeader(const std::string& packet) {
    // A header sent again after the first counted punch must not reopen the file. It returns
    // normally, so the loop still acknowledges it and the terminal moves on.
    if (Globals::RecordsInBatch != 0) {
        S::Log("", {});
        S::Window().WriteScreen("{0} Duplicate Header Packet Ignored ", {classlib::Now()});
        return;
    }
    S::PacketFlag = 1;
    const ZonHeaderPacket header = ZonHeaderPacketStatic::Parse(packet);
    // The clock name names the punch-file folder and the clock's database.
    if (!header.HasPlainClockName()) {
        throw classlib::RuntimeError(75, "The clock name \"" + header.ClockName() +
                                             "\" cannot be used as a folder name; the call is refused.");
    }
    // In place before OpenFile, because the punch file's folder goes by the clock name. TakePunch
    // puts the number in front of the punches that follow.
    Globals::ClockName = header.ClockName();
    Globals::CurrentCompany = CompanyFactory::Instance().GetCompanyByClockName(header.ClockName());
    Globals::ClockNumber = header.ClockNumber();
    Globals::UploadType = header.UploadType();
    S::Window().OpenFile();
    if (Globals::FileOpened) {
        // Until the final EOT the terminal keeps these punches and sends them again.
        Transfer::DeferPunchFile(Globals::ClockName, Globals::TcdFileName);
        S::PunchFileDeferred = true;
    }
    Globals::WriteEventLog("Start of call", "Terminal Upload Type = " + header.UploadType());
}

void ZonUpload::TakePunch(const std::string& packet) {
    try {
        // The terminal does not send its number with a punch, so it is put in front, and the check
        // character and line end are cut off: with clock 101, "1,357,..." is parsed as
        // "101,1,357,...".
        const TcdRecord record = TcdRecordStatic::Parse(std::to_string(Globals::ClockNumber) + "," +
                                                        packet.substr(0, packet.size() - 3));
        S::LastBadPunch.clear();
        // The same sequence number again: the terminal missed our ACK and resent it.
        if (record.SequenceNumber() == S::LastSequenceNumber) return;
        // Noted before the write. If the write fails and the punch goes to BADPUNCH.TXT, a resend
        // is recognised by its number and not kept a second time.
        S::LastSequenceNumber = record.SequenceNumber();
        ++Globals::RecordsInBatch;
        // Without a writer the punch goes the same way as one that failed to be written, to
        // BADPUNCH.TXT.
        if (!Globals::TcdWriter) throw classlib::RuntimeError(91);
        Globals::TcdWriter->WriteRecord(record);
    } catch (const std::exception& error) {
        // Sent again because our ACK was missed: BADPUNCH.TXT holds it already.
        if (!S::LastBadPunch.empty() && packet == S::LastBadPunch) return;
        // The terminal is answered all the same (it would resend for ever); the punch is kept.
        if (KeepBadPunch(packet, error)) {
            // Kept whole, with check character and line end, because a resend is compared as a
            // whole packet. A punch that does not parse has no sequence number to know it by.
            S::LastBadPunch = packet;
            return;
        }
        // Kept nowhere: unanswered, the call ends incomplete and the terminal keeps its punches.
        S::Quietly([&] {
            Globals::WriteEventLog("Punch not kept", "The call is ended; the terminal keeps its punches: " +
                                                         std::string(error.what()));
        });
        // The flag makes UploadLoop leave before its ACK.
        SessionState::mAbortCall = true;
    }
}

// Cuts off the line end alone, so the check character stays in the kept line. The error is shown
// whether or not the line could be kept.
bool ZonUpload::KeepBadPunch(const std::string& packet, const std::exception& error) {
    const bool kept = KeepInBadPunch(packet.substr(0, packet.size() - kLineEnd.size()), error.what());
    S::Quietly([] { S::Window().ShowError(); });
    return kept;
}

// The result tells whether the line was appended. A failing event log does not change it, or a
// punch already kept would end the call.
bool ZonUpload::KeepInBadPunch(const std::string& line, const std::string& cause) {
    if (!StepErrors::Quietly("ZON punch to BADPUNCH.TXT", [&] { Transfer::AppendBadPunchLine(line); })) return false;
    StepErrors::Quietly("ZON event log", [&] {
        Globals::WriteEventLog("Punch not appended (transferred to file BADPUNCH.TXT)", cause);
    });
    return true;
}

}  // namespace qv
