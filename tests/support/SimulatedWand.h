#pragma once
// A data wand in its download station, seen from the wand's side, on the
// master side of a pseudo-terminal. Its application answers the wake 'C' or
// 'D' (echoing every byte when asked), says STX when ready to receive,
// acknowledges good packets (CRC-16/XMODEM) and carries out commands 2, 9,
// 17, 25, 26 (keeps the files), 27 (sends its data in packets on the PC's
// STX), 28 and 31; the end-of-session packet gets 0x04. Its monitor answers
// 'A' and takes the version query, the rate, the host CRC, 'S' and the
// program records, each answered 'A', then sends its CRC. A DTR burst (seen
// through the serial layer, unless it is told it sees none) resets it to the
// monitor. Like the PC, it waits at most 2 s for the next byte of a packet
// (or program unit) and drops what it has of it then; a session the PC left
// (silent for 4 s while the wand waits on it) lapses: the application sleeps
// until the next wake, the monitor leaves the program transfer. A header no
// packet can have (payload above 2048, no packet type) is dropped at once.
//
// Serve() handles what arrived and returns at once: a PumpedClock calls it
// inside the engine's waits (virtual time). Start() runs it on its own
// thread in real time, pacing its bytes at the line rate (benchmarks).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LateAnswers.h"

namespace qv::test {

class PseudoTerminal;

class SimulatedWand {
  public:
    struct Options {
        // Runs its application; otherwise it sits in its monitor.
        bool application = true;
        // The monitor's wake answer: 'A' or 'B'.
        char monitorReply = 'A';
        bool echo = false;
        // What command 27 sends (punch lines as the wand stores them).
        std::string data;
        uint16_t monitorVersion = 0x1015;
        size_t packetSize = 2048;
        // Number of the first packet it sends in a session.
        uint16_t firstPacketNumber = 1;
        // Its answer to the end-of-session packet.
        char closingReply = 0x04;
        // A DTR burst on its line resets it; false where no modem line
        // reaches it (a pseudo-terminal to a process of its own).
        bool seesDtr = true;
    };

    struct Command {
        uint8_t code;
        std::string data;
        uint16_t packetNumber;
    };

    SimulatedWand(PseudoTerminal& pty, Options options);
    // A wand behind a station of a downloader or dock: the holder feeds it
    // what reaches it and takes what it sends.
    SimulatedWand(Options options, std::function<void(const std::string&)> output);
    ~SimulatedWand();
    SimulatedWand(const SimulatedWand&) = delete;
    SimulatedWand& operator=(const SimulatedWand&) = delete;

    // --- faults, each once ---
    // The next STX comes 4.5 s late.
    void NoStxOnce() { noStx_ = true; }
    // The next packet it sends carries a wrong CRC.
    void BadCrcOnce() { badCrc_ = true; }
    // The next data packet comes again (same number) after its ACK.
    void RepeatPacketOnce() { repeat_ = true; }
    // The next packet it receives is answered NAK.
    void NakOnce() { nak_ = true; }
    // After the program: no CRC, or a wrong one.
    void NoFinalCrc() { finalCrc_ = FinalCrc::None; }
    void BadFinalCrc() { finalCrc_ = FinalCrc::Wrong; }
    // Answers nothing at all.
    void SetSilent(bool silent) { silent_ = silent; }
    // Each answer goes out this long after the wand gave it, on its next turn (a slow wand).
    void SetAnswerDelay(std::chrono::milliseconds delay) { late_.SetDelay(delay); }
    // After its first data packet it never comes to the end: it sends empty
    // packets, or the same packet again, or one byte per packet each 1.9 s
    // after the PC's STX.
    enum class Babble { None, Empty, Repeat, Slow };
    void SetBabble(Babble babble) { babble_ = babble; }
    // Replaces the data (e.g. after a clear).
    void SetData(std::string data) { options_.data = std::move(data); }

    // Handles what arrived; true when bytes moved.
    bool Serve();
    // A holder's wand: takes bytes, and sends a late STX when it is due.
    void Feed(const std::string& bytes);
    bool Tick();
    void ResetToMonitor();
    void Start();
    void Stop();

    // --- what happened ---
    const std::vector<Command>& Commands() const { return commands_; }
    std::vector<uint8_t> CommandCodes() const;
    const std::map<std::string, std::string>& Files() const { return files_; }
    const std::string& Data() const { return options_.data; }
    bool Cleared() const { return cleared_; }
    int Wakes() const { return wakes_; }
    // Resets to the monitor (DTR bursts and command 31).
    int Resets() const { return resets_; }
    int DataPacketsSent() const { return dataPacketsSent_; }
    bool InMonitor() const { return state_ == State::Monitor || state_ == State::Program; }
    bool Installed() const { return installed_; }
    // Program units as received (count + 5 bytes each).
    const std::vector<std::string>& ProgramUnits() const { return units_; }
    uint16_t AnnouncedHostCrc() const { return hostCrc_; }
    // The loader lines an old monitor took (0x01 0x14, then HEX text).
    const std::string& FastLoader() const { return fastLoader_; }
    // The line rate (slave termios) when the first program unit came.
    int RateAtProgram() const { return rateAtProgram_; }
    // The line rate (slave termios) when the end-of-session packet came.
    int RateAtEnd() const { return rateAtEnd_; }
    // Every run of bytes it received, with the time of the clock service it came at.
    struct Received {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    const std::vector<Received>& ReceivedLog() const { return received_; }
    // The bytes received after the first `runs` runs of the log.
    std::string ReceivedAfter(size_t runs) const;
    // Bytes each way, for the wire time.
    uint64_t BytesIn() const { return bytesIn_; }
    uint64_t BytesOut() const { return bytesOut_; }
    // Time the paced bytes took on the line, both ways (thread mode).
    std::chrono::nanoseconds WireTime() const { return std::chrono::nanoseconds(wireNs_.load()); }

    static uint16_t Crc(const std::string& bytes);
    static std::string Packet(uint8_t type, uint16_t number, const std::string& payload);

  private:
    enum class State { Asleep, Receive, Sending, Monitor, Program, FastLoad };
    enum class FinalCrc { Good, None, Wrong };

    void Take(uint8_t byte);
    // Sends now, or when a slow wand's delay has passed.
    void Emit(const std::string& bytes);
    void Write(const std::string& bytes);
    void Ready();
    void OnPacket(uint8_t type, uint16_t number, const std::string& payload);
    void OnCommand(uint8_t code, const std::string& data);
    void OnMonitor(uint8_t byte);
    void OnProgram(uint8_t byte);
    void OnFastLoad(uint8_t byte);
    void PrepareData();
    void SendCurrent();
    // Drops a partial packet, or the whole session, the PC has left.
    void Lapse(std::chrono::steady_clock::time_point now);

    PseudoTerminal* pty_ = nullptr;
    std::function<void(const std::string&)> output_;
    Options options_;
    State state_;
    std::string frame_;
    // Sending: the packets of command 27 and the one waiting for its answer.
    std::vector<std::string> outgoing_;
    size_t current_ = 0;
    bool repeatNext_ = false;
    // Receiving a file of command 26.
    bool inFile_ = false;
    std::string fileName_, fileData_;
    uint16_t programCrc_ = 0;
    uint16_t hostCrc_ = 0;
    std::chrono::steady_clock::time_point stxDue_{};
    bool stxPending_ = false;
    // The last byte either way.
    std::chrono::steady_clock::time_point lastByte_{};

    bool noStx_ = false, badCrc_ = false, repeat_ = false, nak_ = false, silent_ = false;
    Babble babble_ = Babble::None;
    // A packet held back until its time (slow babble).
    std::string latePacket_;
    std::chrono::steady_clock::time_point lateDue_{};
    FinalCrc finalCrc_ = FinalCrc::Good;
    LateAnswers late_;

    std::vector<Received> received_;
    std::vector<Command> commands_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> units_;
    bool cleared_ = false, installed_ = false;
    std::string fastLoader_, loaderLine_;
    int rateAtProgram_ = 0;
    int wakes_ = 0, resets_ = 0, dataPacketsSent_ = 0, rateAtEnd_ = 0;
    std::atomic<uint64_t> bytesIn_{0}, bytesOut_{0};
    std::atomic<int64_t> wireNs_{0};
    std::chrono::steady_clock::time_point dtrRaised_{}, lastPulse_{};
    int pulses_ = 0;

    // Thread mode.
    std::thread thread_;
    std::atomic<bool> running_{false};
    bool paced_ = false;
    int rate_ = 9600;
    std::chrono::steady_clock::time_point lineFree_{};
    std::chrono::steady_clock::time_point rxFree_{};
};

}  // namespace qv::test
