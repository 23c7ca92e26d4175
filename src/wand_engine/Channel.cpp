/*
 * Keeps one wand link for the whole process and opens, re-rates and closes it for the protocol of
 * the session. Open builds a new link, then prepares and flushes it, asks for 9600, selects the
 * station and shows the information text. SetLinkRate notes a rate in the session once the link
 * has taken it, and Close goes back to 9600 while the link is still open.
 */
#include "wand_engine/Channel.h"

#include <sys/utsname.h>

#include <memory>

#include "wand_engine/DaisyChainLink.h"
#include "wand_engine/DockLink.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/MuxPanelLink.h"
#include "wand_engine/SerialLink.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/UsbLink.h"

namespace wand {

using S = StatusOutput;

namespace {

// Built at the first call, so it does not depend on the order in which static objects are
// initialised.
std::unique_ptr<WandLink>& Current() {
    static std::unique_ptr<WandLink> link;
    return link;
}

void PlatformLines() {
    if (Session().traceLevel < 2) return;
    utsname name{};
    uname(&name);
    S::Debug(S::Format("Platform: %s on %s\r\n", "Linux", name.machine));
    S::Debug(S::Format("Version: %s %s\r\n", name.release, name.version));
}

// The link of a kind; kinds without a link here fail the open.
std::unique_ptr<WandLink> MakeLink(WandProtocol kind) {
    switch (kind) {
        case WandProtocol::Standard:
            return std::make_unique<SerialLink>(Session().port);
        case WandProtocol::Daisy_Chain:
            return std::make_unique<DaisyChainLink>();
        case WandProtocol::Master_Mini:
            return std::make_unique<DockLink>();
        case WandProtocol::Mux_Panel:
            return std::make_unique<MuxPanelLink>();
        case WandProtocol::USB:
            return std::make_unique<UsbLink>();
        default:
            return nullptr;
    }
}

}  // namespace

WandLink* Channel::Link() {
    return Current().get();
}

void Channel::Adopt(std::unique_ptr<WandLink> link) {
    Current() = std::move(link);
}

bool Channel::IsOpen() {
    return Current() && Current()->IsOpen();
}

bool Channel::Open() {
    EngineSession& s = Session();
    S::Trace(2, "EC520");
    s.userAbort = false;
    s.lastSent.clear();
    PlatformLines();
    // The old link has to release its port first, as the new one may need the same port.
    if (Current()) Current()->Close();
    Current() = MakeLink(s.protocol);
    if (s.protocol == WandProtocol::USB) S::Generic("Opening Connection to USB Drivers\r\n");
    if (!Current() || !Current()->Open()) {
        S::Trace(1, "EC520.E10");
        Close();
        return false;
    }
    WandLink& link = *Current();
    // Prepare runs for each kind of link, but its failure ends the open for a daisy chain alone.
    if (!link.Prepare() && s.protocol == WandProtocol::Daisy_Chain) {
        S::Trace(1, "EC520.E30");
        return false;
    }
    link.Flush();
    SetLinkRate(9600);
    if (!link.SelectStation(s.master, s.station)) {
        S::Trace(1, "EC520.E40");
        return false;
    }
    std::string info;
    if (!link.InfoText(info)) {
        S::Trace(1, "EC520.E50");
        return false;
    }
    S::Generic(info);
    return true;
}

bool Channel::SetLinkRate(uint32_t rate) {
    EngineSession& s = Session();
    // The shortcut covers 9600 only; asking twice for 38400 sets the link twice.
    if (rate == 9600 && s.linkRate == 9600) {
        S::Trace(4, "EC160.10");
        return true;
    }
    S::Trace(2, S::Format("EC160:%u", rate));
    if (!Current() || !Current()->SetRate(rate)) {
        S::Trace(1, "EC160.E10");
        return false;
    }
    // Noted after success, so a refused change leaves the old rate on record.
    s.linkRate = rate;
    return true;
}

void Channel::Close() {
    EngineSession& s = Session();
    S::Trace(2, "EC220");
    if (Current()) {
        if (!SetLinkRate(9600)) S::Trace(1, "EC220.E10");
        Current()->Close();
    } else if (s.linkRate != 9600) {
        S::Trace(1, "EC220.E10");
    }
    s.userAbort = false;
}

}  // namespace wand
