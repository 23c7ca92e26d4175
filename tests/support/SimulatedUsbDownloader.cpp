/*
 * Plays the device end of a download station: the constructor lays out the folder and a listening
 * socket, and the rest happens inside Serve, which the owner has to call again and again. A call
 * ticks the wands, takes a waiting connection and handles the queued messages without blocking.
 * What a wand says is gathered in a buffer of its own and stays there until the client asks for
 * it. The selected station decides which wand and which buffer a message concerns.
 */
#include "tests/support/SimulatedUsbDownloader.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace qv::test {

namespace fs = std::filesystem;

SimulatedUsbDownloader::SimulatedUsbDownloader(const fs::path& sysfs, const fs::path& devfs,
                                               const std::string& name, int devnum, Options options)
    : options_(std::move(options)) {
    const fs::path folder = sysfs / name;
    fs::create_directories(folder);
    std::ofstream(folder / "idVendor") << "0d1c\n";
    std::ofstream(folder / "idProduct") << "2010\n";
    std::ofstream(folder / "serial") << options_.serialNumber << "\n";
    std::ofstream(folder / "busnum") << "1\n";
    std::ofstream(folder / "devnum") << devnum << "\n";
    char node[16];
    // Padded to three digits: devnum 7 listens at 001/007.
    std::snprintf(node, sizeof node, "%03d", devnum);
    fs::create_directories(devfs / "001");
    const std::string path = (devfs / "001" / node).string();
    // SOCK_SEQPACKET keeps message borders, so one recv in Serve never mixes two transfers and no
    // length field is needed.
    listener_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A socket file outlives its socket and bind fails on an existing path, so a leftover goes
    // first.
    unlink(path.c_str());
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 4);
    // Sized before the wands are made, as each wand's output appends to the slot of its station.
    fromWand_.resize(options_.stations.size());
    for (size_t s = 0; s < options_.stations.size(); ++s) {
        wands_.push_back(std::make_unique<SimulatedWand>(
            options_.stations[s], [this, s](const std::string& bytes) { fromWand_[s] += bytes; }));
    }
}

SimulatedUsbDownloader::~SimulatedUsbDownloader() {
    if (client_ >= 0) close(client_);
    if (listener_ >= 0) close(listener_);
}

bool SimulatedUsbDownloader::Serve() {
    bool moved = false;
    // Tick stands left of the || so that it runs for each wand even when moved is already true.
    for (auto& wand : wands_) moved = wand->Tick() || moved;
    const int accepted = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (accepted >= 0) {
        if (client_ >= 0) close(client_);
        client_ = accepted;
    }
    if (client_ < 0) return moved;
    char buffer[8192];
    for (;;) {
        const ssize_t n = recv(client_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        moved = true;
        OnMessage(std::string(buffer, static_cast<size_t>(n)));
    }
    return moved;
}

void SimulatedUsbDownloader::OnMessage(const std::string& message) {
    if (message.empty()) return;
    const uint8_t pipe = static_cast<uint8_t>(message[0]);
    std::string& waiting = fromWand_[selected_];
    if (pipe == 0x81) {
        const bool data = !waiting.empty();
        std::string status = {0,
                              0,
                              static_cast<char>(sendCount_ >> 8),
                              static_cast<char>(sendCount_ & 0xFF),
                              0,
                              static_cast<char>(data ? 0x10 : 0),
                              static_cast<char>(options_.version >> 8),
                              static_cast<char>(options_.version & 0xFF),
                              static_cast<char>(wands_.size())};
        // The nine bytes above plus the serial number, padded with zeros to eight, make 17; a
        // statusSize of 9 cuts the serial number off again.
        std::string serial = options_.serialNumber;
        serial.resize(8, '\0');
        status += serial;
        status.resize(options_.statusSize);
        Answer(status);
    } else if (pipe == 0x83) {
        // A unit is a count byte and up to 63 wand bytes: 100 waiting bytes leave as 63, then 37.
        // With nothing waiting, a unit of count 0 still goes out.
        std::string unit(64, '\0');
        const size_t n = std::min<size_t>(63, waiting.size());
        unit[0] = static_cast<char>(n);
        unit.replace(1, n, waiting.substr(0, n));
        waiting.erase(0, n);
        Answer(unit);
    } else if (pipe == 0 && message.size() >= 4) {
        const uint8_t command = static_cast<uint8_t>(message[1]);
        // A station number out of range leaves the selection as it was, so selected_ stays a valid
        // index.
        if (command == 0x10 && static_cast<uint8_t>(message[3]) < wands_.size())
            selected_ = static_cast<uint8_t>(message[3]);
        if (command == 0x01) wands_[selected_]->ResetToMonitor();
        if (command == 0x08) waiting.clear();
    } else if (pipe == 2 && options_.rawOutput) {
        wands_[selected_]->Feed(message.substr(1));
    } else if (pipe == 2) {
        std::vector<int> counts;
        // Units start behind the pipe byte: a message of 129 bytes holds two, at 1 and 65. A tail
        // shorter than 64 bytes is not taken.
        for (size_t at = 1; at + 64 <= message.size(); at += 64) {
            const size_t n = std::min<size_t>(63, static_cast<uint8_t>(message[at]));
            counts.push_back(static_cast<int>(n));
            wands_[selected_]->Feed(message.substr(at + 1, n));
        }
        dataOut_.push_back(counts);
    }
}

void SimulatedUsbDownloader::Answer(const std::string& reply) {
    // MSG_NOSIGNAL: a client that has gone makes send fail instead of raising SIGPIPE.
    if (!silent_) send(client_, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace qv::test
