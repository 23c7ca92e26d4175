#pragma once
// Downloaders in a daisy chain on the master side of a pseudo-terminal, each
// with a SimulatedWand per station: they take the engine's frames (0xAA x5,
// 0x00, length, unit, command, data, CRC), number themselves on command,
// acknowledge data-out commands and answer data-in commands from their
// status (endpoint 2) and the selected wand's bytes (endpoint 5).
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SimulatedWand.h"

namespace qv::test {

class PseudoTerminal;

class SimulatedDaisyChain {
  public:
    struct Downloader {
        uint16_t version = 0x0102;
        std::string serialNumber = "DC000001";
        std::vector<SimulatedWand::Options> stations{SimulatedWand::Options{}};
    };

    SimulatedDaisyChain(PseudoTerminal& pty, std::vector<Downloader> downloaders);
    ~SimulatedDaisyChain();

    // The wand in a station (downloader in chain order).
    SimulatedWand& Wand(size_t downloader, size_t station) { return *units_[downloader].wands[station]; }

    // Acknowledges every synchronising command (a chain that never settles).
    void AckEverySync(bool on) { ackEverySync_ = on; }

    bool Serve();
    // Own thread, real time, bytes paced at the line rate (benchmarks).
    void Start();
    void Stop();

    // --- what happened ---
    // The address of each downloader, in chain order (0: none).
    std::vector<int> Addresses() const;
    int Numberings() const { return numberings_; }
    int SyncCommands() const { return syncs_; }
    // Wand bytes per data-out command, and every packet number received.
    const std::vector<size_t>& DataOutSizes() const { return dataOut_; }
    const std::vector<uint8_t>& PacketNumbers() const { return packetNumbers_; }
    std::chrono::nanoseconds WireTime() const { return std::chrono::nanoseconds(wireNs_.load()); }

    static std::string Frame(uint8_t unit, uint8_t command, const std::string& data);

  private:
    struct Unit {
        int address = 0;
        uint16_t version = 0;
        std::string serialNumber;
        size_t selected = 0;
        size_t resetStation = 0;
        std::vector<std::unique_ptr<SimulatedWand>> wands;
        std::vector<std::string> fromWand;
        // A command repeated with its packet number is answered as before.
        int lastNumber = -1;
        std::string lastAnswer;
    };

    void OnFrame(uint8_t unit, uint8_t command, const std::string& data);
    void Send(const std::string& bytes);
    Unit* Addressed(uint8_t unit);
    std::string Status(const Unit& unit) const;

    PseudoTerminal& pty_;
    std::vector<Unit> units_;
    std::string in_;
    bool ackEverySync_ = false;
    int numberings_ = 0, syncs_ = 0;
    std::vector<size_t> dataOut_;
    std::vector<uint8_t> packetNumbers_;

    std::thread thread_;
    std::atomic<bool> running_{false};
    bool paced_ = false;
    int rate_ = 9600;
    std::chrono::steady_clock::time_point lineFree_{}, rxFree_{};
    std::atomic<int64_t> wireNs_{0};
};

}  // namespace qv::test
