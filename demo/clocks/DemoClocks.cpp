#include "demo/clocks/DemoClocks.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <system_error>

#include "comm/CSocketMaster.h"
#include "platform/classlib/Variant.h"
#include "platform/events/MessageLoop.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedAtsClock.h"
#include "tests/support/SimulatedTcpZonTerminal.h"
#include "tests/support/SimulatedWand.h"

namespace qv::demo {

namespace {

void NoDelay(CSocketMaster& socket) {
    const int on = 1;
    setsockopt(socket.SocketHandle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

std::string Take(CSocketMaster& socket) {
    std::string bytes;
    socket.GetData(bytes);
    return bytes;
}

}  // namespace

// One call of the program on one of the ports, answered by the clock the
// terminal type asks for. A ZON terminal listens on a port of its own, so
// its bytes are relayed; an ATS clock answers each arrival directly.
class DemoClocks::Conversation {
  public:
    Conversation(std::unique_ptr<CSocketMaster> host, std::unique_ptr<test::SimulatedTcpZonTerminal> zon)
        : host_(std::move(host)), zon_(std::move(zon)) {
        const int32_t port = zon_->AnswerPoll();
        inner_ = std::make_unique<CSocketMaster>();
        inner_->ConnectEvent.Connect([this] {
            NoDelay(*inner_);
            innerUp_ = true;
            if (!pending_.empty()) inner_->SendData(pending_);
            pending_.clear();
        });
        inner_->DataArrivalEvent.Connect([this](int32_t) {
            if (!over_) host_->SendData(Take(*inner_));
        });
        inner_->CloseSckEvent.Connect([this] { End(); });
        host_->DataArrivalEvent.Connect([this](int32_t) {
            const std::string bytes = Take(*host_);
            if (innerUp_) inner_->SendData(bytes); else pending_ += bytes;
        });
        host_->CloseSckEvent.Connect([this] { End(); });
        inner_->Connect(std::string("127.0.0.1"), port);
    }

    Conversation(std::unique_ptr<CSocketMaster> host, std::unique_ptr<test::SimulatedAtsClock> ats)
        : host_(std::move(host)), ats_(std::move(ats)) {
        host_->DataArrivalEvent.Connect([this](int32_t) {
            const std::string answer = ats_->Receive(Take(*host_));
            if (!answer.empty() && !over_) host_->SendData(answer);
        });
        host_->CloseSckEvent.Connect([this] { End(); });
    }

    bool Over() const { return over_; }

    int32_t PunchesHandedOver() const {
        if (zon_) return zon_->AcknowledgedPunches();
        return static_cast<int32_t>(atsPunches_ - ats_->PacketsLeft());
    }
    void SetAtsPunches(size_t count) { atsPunches_ = count; }

  private:
    // Either side hung up: the other is hung up too; the objects go at the next Serve.
    void End() { over_ = true; }

    std::unique_ptr<CSocketMaster> host_;
    std::unique_ptr<CSocketMaster> inner_;
    std::unique_ptr<test::SimulatedTcpZonTerminal> zon_;
    std::unique_ptr<test::SimulatedAtsClock> ats_;
    size_t atsPunches_ = 0;
    std::string pending_;
    bool innerUp_ = false;
    bool over_ = false;
};

// A wand in its cradle on the line: once cleared it is filled again.
class DemoClocks::Wand {
  public:
    Wand(const std::filesystem::path& link, std::function<std::string()> nextData) : nextData_(std::move(nextData)) {
        std::error_code ignored;
        std::filesystem::remove(link, ignored);
        std::filesystem::create_symlink(pty_.SlavePath(), link);
        Fill();
    }
    bool Serve() {
        const bool moved = wand_->Serve();
        const auto now = std::chrono::steady_clock::now();
        if (moved) lastTraffic_ = now;
        if (wand_->Cleared() && !counted_) {
            handedOver_ += lines_;
            counted_ = true;
        }
        // Filled again once the line has rested, never in the middle of a session that cleared it.
        if (counted_ && now - lastTraffic_ > std::chrono::seconds(3)) Fill();
        return moved;
    }
    int Line() const { return pty_.MasterFd(); }
    size_t ProgramRecords() const { return wand_->Installed() ? wand_->ProgramUnits().size() : 0; }
    int32_t HandedOver() const { return handedOver_; }

  private:
    void Fill() {
        const std::string data = nextData_();
        lines_ = 0;
        counted_ = false;
        for (char c : data) lines_ += c == '\n';
        test::SimulatedWand::Options options;
        options.data = data;
        // The program runs in a process of its own: no modem line crosses the
        // pseudo-terminal, so its DTR never reaches the wand.
        options.seesDtr = false;
        wand_.reset();
        wand_ = std::make_unique<test::SimulatedWand>(pty_, options);
    }

    test::PseudoTerminal pty_;
    std::function<std::string()> nextData_;
    std::unique_ptr<test::SimulatedWand> wand_;
    int32_t lines_ = 0;
    int32_t handedOver_ = 0;
    bool counted_ = false;
    std::chrono::steady_clock::time_point lastTraffic_ = std::chrono::steady_clock::now();
};

DemoClocks::DemoClocks(Options options) : options_(std::move(options)) {
    events::EnsureApplication();
    for (size_t i = 0; i < options_.ports.size(); ++i) {
        const int32_t port = options_.ports[i];
        // The poll list numbers its entries in the order of the ports: an ATS
        // clock answers as the unit its entry addresses.
        const int32_t unit = static_cast<int32_t>(i) + 1;
        auto listener = std::make_unique<CSocketMaster>();
        listener->ConnectionRequestEvent.Connect(
            [this, port, unit](int32_t requestId) { Accept(port, unit, requestId); });
        listener->Bind(classlib::Variant(port), std::string("127.0.0.1"));
        listener->Listen();
        listeners_.push_back(std::move(listener));
    }
    if (!options_.wandLink.empty()) {
        wand_ = std::make_unique<Wand>(options_.wandLink, [this] {
            std::string data;
            for (const int32_t badge : options_.badges) {
                // Level count, date, time, a field passed over, serial, key 1 (in), badge, department.
                const std::tm moment = NextMoment();
                data += "\"3\",\"" + Format(moment, "%m/%d/%y") + "\",\"" + Format(moment, "%H:%M:00") +
                        "\",\"\",\"00012101\",\"1\",\"E" + std::to_string(badge) + "\",\"D10\"\r\n";
            }
            return data;
        });
    }
}

DemoClocks::~DemoClocks() = default;

bool DemoClocks::Serve() {
    const bool moved = wand_ && wand_->Serve();
    for (auto it = conversations_.begin(); it != conversations_.end();) {
        if ((*it)->Over()) {
            handedOverBefore_ += (*it)->PunchesHandedOver();
            it = conversations_.erase(it);
        } else {
            ++it;
        }
    }
    return moved;
}

std::vector<int32_t> DemoClocks::Ports() const {
    std::vector<int32_t> ports;
    for (const auto& listener : listeners_) ports.push_back(listener->LocalPort());
    return ports;
}

int DemoClocks::WandLine() const { return wand_ ? wand_->Line() : -1; }

size_t DemoClocks::WandProgramRecords() const { return wand_ ? wand_->ProgramRecords() : 0; }

int32_t DemoClocks::PunchesHandedOver() const {
    int32_t count = handedOverBefore_ + (wand_ ? wand_->HandedOver() : 0);
    for (const auto& conversation : conversations_) count += conversation->PunchesHandedOver();
    return count;
}

int DemoClocks::TerminalType() const {
    // "port,method,...": the twelfth field is the terminal type.
    std::ifstream file(options_.programFolder / "qvcomm.dta");
    std::string line;
    std::getline(file, line);
    std::stringstream fields(line);
    std::string field;
    for (int i = 0; i < 12 && std::getline(fields, field, ','); ++i) {
    }
    try {
        return std::stoi(field);
    } catch (const std::exception&) {
        return 0;
    }
}

std::tm DemoClocks::NextMoment() {
    // Today from 06:00 on, a minute after the last one handed out, by this run
    // or an earlier one, so that no restart hands out a punch the demo holds.
    const std::time_t now = std::time(nullptr);
    std::tm moment = *std::localtime(&now);
    moment.tm_hour = 6;
    moment.tm_min = 0;
    moment.tm_sec = 0;
    const std::time_t dayStart = std::mktime(&moment);
    if (!last_) last_ = ReadLastMoment();
    last_ = std::max(dayStart, *last_ + 60);
    std::ofstream(LastMomentFile(), std::ios::trunc) << *last_ << '\n';
    return *std::localtime(&*last_);
}

std::filesystem::path DemoClocks::LastMomentFile() const {
    return options_.programFolder / kLastMomentFile;
}

std::time_t DemoClocks::ReadLastMoment() const {
    std::ifstream file(LastMomentFile());
    long long seconds = 0;
    if (!(file >> seconds)) return 0;
    return static_cast<std::time_t>(seconds);
}

std::string DemoClocks::Format(const std::tm& moment, const char* format) {
    char text[32];
    std::strftime(text, sizeof text, format, &moment);
    return text;
}

void DemoClocks::Accept(int32_t port, int32_t unit, int32_t requestId) {
    auto host = std::make_unique<CSocketMaster>();
    host->Accept(requestId);
    NoDelay(*host);
    ++calls_;
    const int type = TerminalType();
    const std::string number = std::to_string(port % 1000);
    if (type == 1) {
        test::SimulatedTcpZonTerminal::Options zon;
        zon.clockName = options_.clockName;
        zon.clockNumber = number;
        int sequence = 0;
        for (const int32_t badge : options_.badges) {
            // Sequence, badge, department, four fields passed over, "PI", yymmdd, hhmm, ..., a count.
            const std::tm moment = NextMoment();
            zon.punches.push_back(std::to_string(++sequence) + "," + std::to_string(badge) + ",10,,,,PI," +
                                  Format(moment, "%y%m%d") + "," + Format(moment, "%H%M") + ",,,,1");
        }
        conversations_.push_back(std::make_unique<Conversation>(
            std::move(host), std::make_unique<test::SimulatedTcpZonTerminal>(std::move(zon))));
    } else if (type == 2 || type == 6 || type == 7) {
        test::SimulatedAtsClock::Options ats;
        ats.unit = unit;
        for (const int32_t badge : options_.badges) {
            const std::string when = Format(NextMoment(), "%y%m%d%H%M");
            ats.packets.push_back(test::SimulatedAtsClock::ESeriesPunch(1, std::to_string(badge), when, "10"));
        }
        const size_t punches = ats.packets.size();
        auto conversation =
            std::make_unique<Conversation>(std::move(host), std::make_unique<test::SimulatedAtsClock>(std::move(ats)));
        conversation->SetAtsPunches(punches);
        conversations_.push_back(std::move(conversation));
    } else {
        // No clock of this type listens here: the call is refused as a network would.
        host->CloseSck();
    }
}

}  // namespace qv::demo
