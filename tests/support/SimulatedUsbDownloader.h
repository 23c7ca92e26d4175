#pragma once
// A USB download station as the engine finds it: a sysfs folder (idVendor
// 0d1c, idProduct 2010, serial, busnum, devnum) and, at its usbfs node, a
// Unix socket that carries the pipe transfers as messages (see UsbPipes).
// It answers status requests (17 bytes, or 9 for the older build), data
// requests with 64-byte units from the selected station's wand, and takes
// 64-byte data-out units, select, rate, reset and flush frames.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/SimulatedWand.h"

namespace qv::test {

class SimulatedUsbDownloader {
  public:
    struct Options {
        std::string serialNumber = "A7";
        uint16_t version = 0x0203;
        std::vector<SimulatedWand::Options> stations{SimulatedWand::Options{}};
        size_t statusSize = 17;
        // The older build writes wand bytes as they are, not in units.
        bool rawOutput = false;
    };

    // Makes <sysfs>/<name> and listens at <devfs>/001/<devnum>.
    SimulatedUsbDownloader(const std::filesystem::path& sysfs, const std::filesystem::path& devfs,
                           const std::string& name, int devnum, Options options);
    ~SimulatedUsbDownloader();

    SimulatedWand& Wand(size_t station) { return *wands_[station]; }
    // Takes requests and never answers: the wand still gets what is written for it, and so
    // shows what the program sent, but nothing it says comes back.
    void SetSilent(bool silent) { silent_ = silent; }
    // Reports bytes still to send to the wand, for ever (0: none).
    void HoldSendCount(uint16_t count) { sendCount_ = count; }

    bool Serve();

    // --- what happened ---
    // The data count of every unit of every data-out write.
    const std::vector<std::vector<int>>& DataOutWrites() const { return dataOut_; }
    size_t Selected() const { return selected_; }

  private:
    void OnMessage(const std::string& message);
    void Answer(const std::string& reply);

    Options options_;
    int listener_ = -1, client_ = -1;
    std::vector<std::unique_ptr<SimulatedWand>> wands_;
    std::vector<std::string> fromWand_;
    size_t selected_ = 0;
    bool silent_ = false;
    uint16_t sendCount_ = 0;
    std::vector<std::vector<int>> dataOut_;
};

}  // namespace qv::test
