/*
 * Drives one ATS clock over its connection: sends commands, reads data packets and tells the
 * clock's model from them. A command passes through a ready poll, the frame and its
 * acknowledgement, repeated by ATSSendCmd; data passes from ReadDataPacket through the check in
 * ReadPacket to GetPacket, which answers the clock. GetClockType looks at the packets waiting in
 * the clock and asks by command only when there are none. Init must come first, as it sets the
 * unit character used in the frames and the connection. The loops give up on a requested stop with
 * false or an empty packet, so such a result need not mean a fault of the clock.
 */
#include "ats/ATSClassicCommunicator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ats/ATSConnectionStatic.h"
#include "ats/ATSFrames.h"
#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/ClockEntry.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "records/TransferFiles.h"

namespace qv {

namespace {

// Used in two nested loops: ATSSendCmd makes up to 20 rounds and WaitForReady up to 20 polls in
// each, so a silent clock is polled 400 times before it is reported.
constexpr int kRounds = 20;
constexpr int kReadsPerPoll = 20;
constexpr int kPacketTries = 4;
constexpr int kReadsPerPacket = 4;
// A single EOT is not taken as the end of the data; ReadPacket wants three within one attempt.
constexpr int kEotsForEnd = 3;
const std::string kNotReady = "Terminal Not Ready - Command Not Sent";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // bytes above 127 can give.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

void ATSClassicCommunicator::Init(const ClockEntry& clock) {
    Init(ATSConnectionStatic::Create(clock), clock.LocationId());
}

// The connection may be null here; that shows only when Line() is first used.
void ATSClassicCommunicator::Init(std::shared_ptr<IATSConnection> connection, int32_t locationId) {
    unit_ = ATSFrames::UnitChar(locationId);
    connection_ = std::move(connection);
}

// Turns a missing connection into a readable error in place of a null dereference; the sending and
// receiving code goes through here.
IATSConnection& ATSClassicCommunicator::Line() const {
    if (!connection_) throw classlib::RuntimeError(91, "The ATS clock has no connection for this transmission method.");
    return *connection_;
}

bool ATSClassicCommunicator::Connect() { return Line().Connect(); }

// Does not go through Line(), so it can be asked without a connection and then returns an empty
// text.
std::string ATSClassicCommunicator::ConnectFailure() const { return connection_ ? connection_->Failure() : ""; }

void ATSClassicCommunicator::Disconnect() { Line().Disconnect(); }

std::string ATSClassicCommunicator::ATSLRCGen(const std::string& text) { return ATSFrames::Lrc(text); }

std::string ATSClassicCommunicator::BuildCommandFrame(const std::string& cmd) const {
    return ATSFrames::CommandFrame(unit_, cmd);
}

// Polls until the clock answers that it is ready. A refusal ends the reads of that poll and starts
// the next one with an empty reply, so an old refusal is not read twice.
bool ATSClassicCommunicator::WaitForReady() {
    const std::string ack = ATSFrames::Reply(unit_, true);
    const std::string nak = ATSFrames::Reply(unit_, false);
    for (int round = 0; round < kRounds; ++round) {
        // A stop taken before (in the handshake, after a command) asks nothing more of the clock.
        if (AtsSessionSteps::StopRequested()) return false;
        Line().Send(ATSFrames::Poll(unit_, 'S'));
        std::string reply;
        for (int read = 0; read < kReadsPerPoll; ++read) {
            AtsSessionSteps::WaitOnClock(0.01);
            if (AtsSessionSteps::StopRequested()) return false;
            // The reply is gathered over several reads, since the answer may arrive in pieces; it
            // is searched for and need not stand alone.
            reply += Line().Receive();
            if (reply.empty()) continue;
            if (Contains(reply, ack)) return true;
            if (Contains(reply, nak)) break;
        }
    }
    return false;
}

// Sends nothing itself and only reads the answer to the frame just sent. A refusal returns at
// once, and ATSSendCmd then starts again from the ready poll.
bool ATSClassicCommunicator::WaitForAck() {
    const std::string ack = ATSFrames::Reply(unit_, true);
    const std::string nak = ATSFrames::Reply(unit_, false);
    std::string reply;
    for (int read = 0; read < kReadsPerPoll; ++read) {
        reply += Line().Receive();
        if (!reply.empty()) {
            if (Contains(reply, ack)) return true;
            if (Contains(reply, nak)) return false;
        }
        AtsSessionSteps::WaitOnClock(0.1);
        if (AtsSessionSteps::StopRequested()) return false;
    }
    return false;
}

bool ATSClassicCommunicator::ATSSendCmd(const std::string& cmd) {
    // Logged once, before the first attempt, so repeats do not show in the log.
    LogCommand(TakeLogText(cmd));
    for (int round = 0; round < kRounds; ++round) {
        if (WaitForReady()) {
            Line().Send(BuildCommandFrame(cmd));
            if (WaitForAck()) return true;
        } else {
            // Yields, unlike a busy pause: the window stays served.
            AtsSessionSteps::WaitOnClock(0.1);
        }
        // A stopped session gives the command up without calling the clock not ready.
        if (AtsSessionSteps::StopRequested()) return false;
    }
    // Reached only when all the rounds have been used up, not after a stop.
    ReportNotReady();
    return false;
}

void ATSClassicCommunicator::ReportNotReady() {
    if (IMainWindow* window = MainWindow::Get()) window->LogLine("{0} " + kNotReady, {classlib::Now()});
    Globals::WriteEventLog("Terminal Not Ready", kNotReady);
    // The box waits for an answer, so it is shown only if someone is there to give it.
    if (UserPresent()) MessageBox::Show(kNotReady, MessageBox::OKOnly);
}

void ATSClassicCommunicator::LockATSClock() { ATSSendCmd("O00" + ProtocolChar::RS()); }

void ATSClassicCommunicator::UnlockATSClock() { ATSSendCmd("O10" + ProtocolChar::RS()); }

// True means that the clock sent EOT and nothing else. False covers data, silence and a stop
// alike, so the caller must look at the packet and at the stop.
bool ATSClassicCommunicator::ReadDataPacket(std::string& packet) {
    packet.clear();
    if (AtsSessionSteps::StopRequested()) return false;
    Line().Send(ATSFrames::Poll(unit_, 'P'));
    for (int read = 0; read < kReadsPerPacket; ++read) {
        AtsSessionSteps::WaitOnClock(kDataReadWait);
        if (AtsSessionSteps::StopRequested()) return false;
        packet += Line().Receive();
        // Compares all that was gathered, so an EOT behind other characters does not count as the
        // end.
        if (packet == ProtocolChar::EOT()) return true;
    }
    return false;
}

// An empty result and EOT get no answer, since there is no packet to accept or refuse.
std::string ATSClassicCommunicator::GetPacket(bool acknowledge) {
    const std::string packet = ReadPacket();
    if (!packet.empty() && packet != ProtocolChar::EOT()) AnswerPacket(acknowledge);
    return packet;
}

std::string ATSClassicCommunicator::ReadPacket() {
    std::string packet;
    for (int attempt = 0; attempt < kPacketTries; ++attempt) {
        int eots = 0;
        // Each EOT leads to a new poll. If data follows the first or second one, the loop ends and
        // that data is checked below; the count starts at zero again with the next attempt.
        while (ReadDataPacket(packet)) {
            if (++eots == kEotsForEnd) return ProtocolChar::EOT();
        }
        // A stop may close the line before the answer could leave.
        if (AtsSessionSteps::StopRequested()) return "";
        if (ATSFrames::CheckPacket(packet)) return packet;
    }
    return "";
}

void ATSClassicCommunicator::AnswerPacket(bool acknowledge) { Line().Send(ATSFrames::Reply(unit_, acknowledge)); }

std::string ATSClassicCommunicator::GetClockType() {
    // The model is kept once found; while it is still empty, each call tries again.
    if (model_.empty()) DetectClockType();
    return model_;
}

bool ATSClassicCommunicator::DetectClockType() {
    // After too many unknown packets the clock still holds data, which the
    // answer to "S00" could not be told from: no model then.
    if (DrainPackets() == Drained::Empty) QueryClockType();
    return !model_.empty();
}

ATSClassicCommunicator::Drained ATSClassicCommunicator::DrainPackets() {
    // Refused on purpose: the packet is only looked at here and stays in the clock for the real
    // download.
    const std::string packet = GetPacket(false);
    if (packet == ProtocolChar::EOT()) return Drained::Empty;
    return ClassifyPacket(packet);
}

ATSClassicCommunicator::Drained ATSClassicCommunicator::ClassifyPacket(std::string packet) {
    static const std::string kCyber[] = {"PN", "SR", "DS", "TR", "AA", "AG", "DA", "IA", "MB"};
    static const std::string kESeries[] = {"PB", "PK", "BG", "BA", "BT", "BS"};
    for (int unknown = 0;;) {
        // The code is the two characters from offset 8. A packet of 8 characters or fewer gives an
        // empty code, which is in neither list.
        const std::string code = Upper(packet.size() > 8 ? packet.substr(8, 2) : "");
        if (std::find(std::begin(kCyber), std::end(kCyber), code) != std::end(kCyber)) {
            model_ = "CyberSeries";
            return Drained::Classified;
        }
        if (std::find(std::begin(kESeries), std::end(kESeries), code) != std::end(kESeries)) {
            model_ = "ESeries";
            return Drained::Classified;
        }
        // Also catches the empty packet that GetPacket returns when its attempts fail, and
        // protects the access to packet[2] below.
        if (packet.size() < 3) {
            throw classlib::ArgumentException("The ATS clock sent no packet to tell its model by.", "packet");
        }
        // The clock number is the third character less 32: "A", which is 65, gives 33.
        const int clock = static_cast<unsigned char>(packet[2]) - 32;
        Globals::WriteEventLog("Unknown Packet Recieved", "Unknown ATS Packet (Clock " + std::to_string(clock) +
                                                             "):" + (packet.size() > 8 ? packet.substr(8) : ""));
        // Drop it in the clock, then look at the next one.
        GetPacket(true);
        // The clock keeps sending unknown codes: give up rather than read on for ever.
        if (++unknown == kMaxUnknownPackets) return Drained::GaveUp;
        // Refused again, so that a packet with a known code is not lost to the download.
        packet = GetPacket(false);
        if (packet == ProtocolChar::EOT()) return Drained::Empty;
    }
}

// Asked only when the clock holds no data, so what comes back can be read as the answer: EOT means
// the one model, a packet the other. If the command fails, the model stays empty.
void ATSClassicCommunicator::QueryClockType() {
    if (!ATSSendCmd("S00" + ProtocolChar::RS())) return;
    model_ = GetPacket(true) == ProtocolChar::EOT() ? "CyberSeries" : "ESeries";
}

void ATSClassicCommunicator::LogCommand(const std::string& text) {
    Transfer::AppendText(std::filesystem::path(Globals::ProgramDirectory) / "ATSDataSent.log", text + "\r\n");
}

std::shared_ptr<ATSCommunicator> NewATSCommunicator(const ClockEntry& clock) {
    auto communicator = std::make_shared<ATSClassicCommunicator>();
    communicator->Init(clock);
    return communicator;
}

}  // namespace qv
