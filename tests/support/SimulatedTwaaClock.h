#pragma once
// An ATS clock that speaks TWAA on a loopback port, seen from the clock's
// side: it waits for " ATS TWY", acknowledges it, sends a throw-away opening
// packet, then pushes its punch packets one per acknowledgement of the host,
// and acknowledges every command and "WDC". Hooks: no acknowledgement of
// commands, a late one, a stale one (every acknowledgement sent twice),
// frames split across arrivals, the opening packet repeated, every answer
// late (a slow clock), no answer at all (a clock that takes the connection
// and says nothing).
//
// Runs on the window thread, on its sockets' events and its timers.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/LoopbackPeer.h"

namespace qv::test {

class SimulatedTwaaClock {
  public:
    struct Options {
        // Packet texts (what follows "\A!" GS; the clock adds RS and EOT).
        std::vector<std::string> punches;
        std::string opening = "TWAA READY";
        // The opening packet sent again after the first punch.
        bool repeatOpening = false;
        bool ackCommands = true;
        // Milliseconds before each acknowledgement goes out.
        int ackDelayMs = 0;
        // Every acknowledgement sent twice (the second one is stale).
        bool doubleAcks = false;
        // Every frame sent in two pieces, 1 ms apart.
        bool splitFrames = false;
    };

    explicit SimulatedTwaaClock(Options options);
    ~SimulatedTwaaClock();
    SimulatedTwaaClock(const SimulatedTwaaClock&) = delete;
    SimulatedTwaaClock& operator=(const SimulatedTwaaClock&) = delete;

    // Listens on a free loopback port for one connection; returns the port.
    int32_t Listen();
    Options& Settings() { return options_; }
    // Everything it sends goes out this long after it was due.
    void SetAnswerDelay(std::chrono::milliseconds delay) { peer_.SetSendDelay(delay); }
    // Takes the frames and answers none of them (or answers again).
    void SetSilent(bool silent) { silent_ = silent; }

    // --- what happened ---
    // The host's frames between GS and the closing RS, in order (" ATS TWY", commands, " ATS ACK", "WDC").
    const std::vector<std::string>& Frames() const { return frames_; }
    std::vector<std::string> Commands() const;
    int HostAcks() const { return hostAcks_; }
    size_t PunchesLeft() const { return punches_.size(); }
    bool Connected() const { return peer_.Connected(); }
    // What the host sent, as it arrived.
    std::vector<Arrival> ReceivedLog() const { return peer_.ReceivedLog(); }
    // When the program connected to it.
    std::vector<std::chrono::steady_clock::time_point> Connects() const { return peer_.Connects(); }

    // "\A!" GS text RS EOT
    static std::string Frame(const std::string& text);

  private:
    void OnData(const std::string& bytes);
    void OnFrame(const std::string& text);
    void SendFrame(const std::string& text);
    void SendAck();
    void SendNextPunch();
    void Write(const std::string& bytes);

    Options options_;
    std::deque<std::string> punches_;
    LoopbackPeer peer_;
    std::string in_;
    // Bytes of split frames not yet written.
    std::string pending_;
    std::vector<std::string> frames_;
    int hostAcks_ = 0;
    bool sentFirstPunch_ = false;
    bool silent_ = false;
    std::vector<std::unique_ptr<events::Timer>> later_;
};

}  // namespace qv::test
