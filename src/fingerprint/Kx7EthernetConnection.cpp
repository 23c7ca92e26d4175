/*
 * Splits a clock's address into host and port and opens or closes the link through the control
 * that frmCZKEM hands out.
 */
#include "fingerprint/Kx7EthernetConnection.h"

#include "fingerprint/frmCZKEM.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/sdk/IZkemSdk.h"

namespace qv {

using classlib::Strings;

void Kx7EthernetConnection::Init(const std::string& address) {
    // An empty text has no piece at all.
    if (address.empty()) throw classlib::RuntimeError(9);
    const std::vector<std::string> pieces = Strings::Split(address, ':');
    host_ = Strings::Trim(pieces[0]);
    // For "clock1: 4371" the port is 4371; it stays a double here and becomes a whole number only
    // in Connect and Target.
    port_ = pieces.size() > 1 ? classlib::Val(Strings::Trim(pieces[1])) : kDefaultPort;
}

bool Kx7EthernetConnection::Connect() {
    connected_ = CZKEM().ConnectNetwork(host_, classlib::CLng(classlib::Variant(port_)));
    return connected_;
}

void Kx7EthernetConnection::Disconnect() {
    // Without an open link the control is not reached at all.
    if (!connected_) return;
    CZKEM().Disconnect();
    connected_ = false;
}

std::string Kx7EthernetConnection::Target() const {
    return host_ + ":" + std::to_string(classlib::CLng(classlib::Variant(port_)));
}

sdk::IZkemSdk& Kx7EthernetConnection::CZKEM() { return frmCZKEM::CZKEM1(); }

}  // namespace qv
