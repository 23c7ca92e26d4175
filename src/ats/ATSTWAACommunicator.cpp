/*
 * Lets code written for the classic protocol work with a TWAA clock. Commands lose their closing
 * separators and go to the connection, which frames them and waits for the acknowledgement.
 * Received packets are wrapped in a classic frame on the way back. ReadPacket leaves the packet
 * unacknowledged so that the caller can deal with it first and then call AnswerPacket, while
 * GetPacket does both at once. Init must precede every other call that uses the connection.
 */
#include "ats/ATSTWAACommunicator.h"

#include "ats/ATSConnectionStatic.h"
#include "ats/ATSFrames.h"
#include "ats/ATSTWAAConnection.h"
#include "ats/AtsSessionSteps.h"
#include "comm/ProtocolChar.h"
#include "core/ClockEntry.h"
#include "platform/classlib/Exception.h"

namespace qv {

void ATSTWAACommunicator::Init(const std::shared_ptr<const ClockEntry>& clock) {
    if (!clock) throw classlib::ArgumentNullException("Clock", "Clock cannot be Nothing.");
    auto connection = std::dynamic_pointer_cast<ATSTWAAConnection>(ATSConnectionStatic::Create(*clock));
    if (!connection) throw classlib::RuntimeError(13, "The clock's connection is not a TWAA connection.");
    Init(clock, std::move(connection));
}

void ATSTWAACommunicator::Init(const std::shared_ptr<const ClockEntry>& clock,
                               std::shared_ptr<ATSTWAAConnection> connection) {
    if (!clock) throw classlib::ArgumentNullException("Clock", "Clock cannot be Nothing.");
    clock_ = clock;
    connection_ = std::move(connection);
}

bool ATSTWAACommunicator::Connect() { return connection_->Connect(); }

std::string ATSTWAACommunicator::ConnectFailure() const { return connection_->Failure(); }

void ATSTWAACommunicator::Disconnect() { connection_->Disconnect(); }

std::string ATSTWAACommunicator::BuildClassicFrame(const std::string& packet) {
    std::string frame = ProtocolChar::SOH() + "!!" + ProtocolChar::STX() + packet + ProtocolChar::ETX();
    // The check characters cover everything from SOH to ETX; EOT is added afterwards and stays
    // outside them.
    frame += ATSFrames::Lrc(frame);
    return frame + ProtocolChar::EOT();
}

std::string ATSTWAACommunicator::GetPacket() {
    const std::string packet = ReadPacket();
    // Empty text and a lone EOT are no packets, so there is nothing to acknowledge.
    if (!packet.empty() && packet != ProtocolChar::EOT()) AnswerPacket(true);
    return packet;
}

std::string ATSTWAACommunicator::ReadPacket() {
    const std::string packet = connection_->GetPacket(true);
    // Empty: the reading stopped at a limit; nothing to frame or to answer.
    if (packet.empty() || packet == ProtocolChar::EOT()) return packet;
    // The packet is dropped here, but GetPacket sees empty text and does not acknowledge it, so
    // the clock keeps it.
    if (AtsSessionSteps::StopRequested()) return "";
    return BuildClassicFrame(packet);
}

void ATSTWAACommunicator::AnswerPacket(bool acknowledge) {
    if (acknowledge) connection_->SendAcknowledgement();
}

bool ATSTWAACommunicator::SendCommand(const std::string& cmd) {
    TakeLogText(cmd);
    std::string bare = cmd;
    while (!bare.empty() && bare.back() == ProtocolChar::RS()[0]) bare.pop_back();
    // Separators inside the command stay: "JP00" RS "0100A" RS goes out as "JP00" RS "0100A".
    return connection_->SendCommand(bare, true);
}

void ATSTWAACommunicator::LockClock() {
    SendCommand("O00");
    // SendCommand has already used up one acknowledgement; this waits for a second and goes on
    // without it when the time runs out.
    connection_->WaitForAcknowledgement();
}

void ATSTWAACommunicator::UnlockClock() {
    SendCommand("O10");
    connection_->WaitForAcknowledgement();
}

std::shared_ptr<ATSCommunicator> NewATSTWAACommunicator(const std::shared_ptr<const ClockEntry>& clock) {
    auto communicator = std::make_shared<ATSTWAACommunicator>();
    communicator->Init(clock);
    return communicator;
}

}  // namespace qv
