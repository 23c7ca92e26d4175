/*
 * Carries the wand conversation over USB downloaders: three-byte frames on the command pipe ask
 * for something, and the answer is read from the status or the data pipe. Open fills devices_ in
 * serial number order, and the session's master is the index that picks the device for sending and
 * reading. Received units are buffered in pending_, with next_ as the read position, so one
 * transfer serves many ReadByte calls. Once the session has stopped sending, frames, status
 * requests and data writes are refused. Failures are traced under a code of their own and
 * returned, not thrown.
 */
#include "wand_engine/UsbLink.h"

#include <algorithm>
#include <chrono>

#include "platform/classlib/Clock.h"
#include "platform/classlib/WaitCount.h"
#include "platform/usb/UsbDevices.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"

namespace wand {

using S = StatusOutput;
using std::chrono::milliseconds;

namespace {

constexpr int kCommandPipe = 0, kStatusPipe = 1, kOutPipe = 2, kInPipe = 3;
// One count byte followed by up to 63 data bytes.
constexpr size_t kUnit = 64;

// Hears the caller's End while it waits.
void Pause(int ms) {
    Session().Pause(ms);
}

}  // namespace

// Succeeds with no downloader found as well; IsOpen is then still false. If one device fails to
// open, Close drops those opened before it, so the list is never left partly filled.
bool UsbLink::Open() {
    S::Trace(2, "US140");
    Close();
    std::vector<usb::UsbDevice> found = usb::UsbDevices::Find(kVendor, kProduct);
    // The cut comes before the sorting, so the order of the search decides which devices are kept.
    if (found.size() > kMostDevices) found.resize(kMostDevices);
    for (size_t i = 0; i < found.size(); ++i) {
        if (Session().traceLevel >= 4)
            S::Debug(S::Format("DevicePath[%u]: [%s]\r\n", static_cast<unsigned>(i), found[i].node.c_str()));
        auto pipes = std::make_unique<usb::UsbPipes>();
        // A read waiting for the station asks the caller's stop, which runs its
        // window; a stop heard there gives the read up.
        pipes->SetPump([] { return !Session().AbortRequested(); });
        if (!pipes->Open(found[i].node)) {
            S::Trace(1, "US140.E20");
            Close();
            S::Trace(1, "US140.E60");
            return false;
        }
        // Only the first eight characters count: serials that differ later on are treated as equal
        // below.
        Device device{found[i].serialNumber.substr(0, 8), std::move(pipes)};
        // upper_bound lands behind equal serials, so a duplicate can only be the entry just
        // before. It is reported but still inserted. "B2" found first and "A7" second end up as A7
        // = 0, B2 = 1.
        auto at = std::upper_bound(
            devices_.begin(), devices_.end(), device.serialNumber,
            [](const std::string& serial, const Device& d) { return serial < d.serialNumber; });
        if (at != devices_.begin() && (at - 1)->serialNumber == device.serialNumber) {
            S::Trace(1, "US110.E10");
            S::Generic("Warning: Two Units detected with same Serial Number!!\r\n");
        }
        devices_.insert(at, std::move(device));
    }
    S::Generic(S::Format("USB-Downloaders Detected: %u\r\n", static_cast<unsigned>(devices_.size())));
    for (size_t i = 0; i < devices_.size(); ++i) {
        S::Generic(S::Format("SerialNumber[%u] = %s\r\n", static_cast<unsigned>(i),
                             devices_[i].serialNumber.c_str()));
    }
    // The downloaders' wand side runs at a rate not known yet.
    Session().linkRate = 0;
    return true;
}

// Each device owns its pipes, so clearing the list releases them. The buffered bytes go too, or
// the next open would hand out old data.
void UsbLink::Close() {
    S::Trace(2, "US100");
    devices_.clear();
    pending_.clear();
    next_ = 0;
}

// Null when the session's master is outside the list. The pointer goes stale when Open or Close
// changes devices_.
UsbLink::Device* UsbLink::Selected() {
    const size_t master = Session().master;
    return master < devices_.size() ? &devices_[master] : nullptr;
}

// The two texts are the trace codes for a failed and a short write, so each caller's failure can
// be told apart. No selected device counts as a failed write.
bool UsbLink::Frame(uint8_t a, uint8_t b, uint8_t c, const char* writeFailed, const char* shortWrite) {
    // After a stop the downloader is told nothing more, the rate back to 9600 included:
    // the next open sets it, the rate being unknown then.
    if (Session().SendingStopped()) {
        S::Trace(1, writeFailed);
        return false;
    }
    Device* device = Selected();
    const uint8_t frame[3] = {a, b, c};
    const int n = device ? device->pipes->Write(kCommandPipe, frame, sizeof frame, kTransferTimeoutMs) : -1;
    if (n < 0) {
        S::Trace(1, writeFailed);
        return false;
    }
    if (n < 3) {
        S::Trace(1, shortWrite);
        return false;
    }
    return true;
}

// Asks with an all-zero frame and reads the record from the status pipe. It takes the master as an
// argument, so MiniCount can ask a device that is not selected.
bool UsbLink::Status(int master, DownloaderStatus& status) {
    const size_t index = static_cast<size_t>(master);
    if (master < 0 || index >= devices_.size()) {
        S::Trace(1, "US150.E10");
        return false;
    }
    if (Session().SendingStopped()) {
        S::Trace(1, "US150.E10");
        return false;
    }
    usb::UsbPipes& pipes = *devices_[index].pipes;
    const uint8_t request[3] = {0, 0, 0};
    const int written = pipes.Write(kCommandPipe, request, sizeof request, kTransferTimeoutMs);
    if (written < 0) {
        S::Trace(1, "US150.E10");
        return false;
    }
    if (written < 3) {
        S::Trace(1, "US150.E20");
        return false;
    }
    uint8_t record[DownloaderStatus::kSize];
    const int n = pipes.Read(kStatusPipe, record, sizeof record, kTransferTimeoutMs);
    if (n < 0) {
        S::Trace(1, "US150.E30");
        return false;
    }
    if (!status.Decode(record, static_cast<size_t>(n))) {
        S::Trace(1, "US150.E40");
        return false;
    }
    if (Session().traceLevel >= 4) S::Debug(status.DebugLine("US150: "));
    return true;
}

// Serves buffered bytes first and polls the downloader only when they run out. The deadline is
// looked at only after an empty unit, so at least one request goes out even with a time-out of 0,
// and a slow transfer can outlast timeoutMs.
int UsbLink::ReadByte(uint8_t& byte, int timeoutMs) {
    classlib::WaitScope wait;
    if (next_ >= pending_.size()) wait.Begin("UsbLink::ReadByte");
    EngineSession& s = Session();
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + milliseconds(timeoutMs);
    while (next_ >= pending_.size()) {
        pending_.clear();
        next_ = 0;
        // Asked before every unit: a downloader that always has data must not keep a stop out.
        if (s.AbortRequested()) {
            S::Trace(1, "US210.E50");
            return kReadAbort;
        }
        if (!Frame(0x02, 0x00, 0x00, "US210.E10", "US210.E20")) return kReadTransfer;
        uint8_t unit[kUnit];
        const int n = Selected()->pipes->Read(kInPipe, unit, sizeof unit, kTransferTimeoutMs);
        if (n < 0) {
            S::Trace(1, "US210.E30");
            return kReadTransfer;
        }
        // Must come before the count below: with n at 0, n - 1 would wrap to a huge size and
        // unit[0] would not have been filled.
        if (n == 0) {
            S::Trace(1, "US210.E40");
            return kReadTransfer;
        }
        // The announced count is held to what really arrived: unit[0] = 10 in a transfer of 6
        // bytes gives 5.
        const size_t count = std::min<size_t>(unit[0], std::min<size_t>(63, static_cast<size_t>(n) - 1));
        if (count > 0) {
            S::Trace(7, S::Format("US210.10:%u", static_cast<unsigned>(count)));
            pending_.assign(reinterpret_cast<const char*>(unit + 1), count);
            break;
        }
        if (clock.SteadyNow() >= deadline) {
            S::Trace(3, "US210.20");
            return kReadTimeout;
        }
        clock.Sleep(milliseconds(1));
    }
    byte = static_cast<uint8_t>(pending_[next_++]);
    if (s.traceLevel >= 9) S::Trace(9, S::Format("US210:0x%02X", byte));
    return kReadOk;
}

int UsbLink::ReadBytes(uint8_t* bytes, size_t count, int timeoutMs) {
    // Let the bytes cross the wand's line before asking for them.
    const uint64_t wireMs = count * 10000ull / std::max<uint32_t>(Session().baudRate, 1);
    // At 9600, 24 bytes (25 ms) are read at once and 25 bytes (26 ms) wait first.
    if (wireMs > 25) {
        S::Trace(3, S::Format("US220.10:%u", static_cast<unsigned>(wireMs)));
        Pause(static_cast<int>(wireMs));
    }
    // The time-out applies to each byte, not to the whole block; bytes read before a failure stay
    // in the buffer.
    for (size_t i = 0; i < count; ++i) {
        const int result = ReadByte(bytes[i], timeoutMs);
        if (result != kReadOk) {
            S::Trace(1, "US220.E10");
            return result;
        }
    }
    S::Dump("US220: ", bytes, count);
    return kReadOk;
}

// Packs the bytes into full 64-byte units and sends them in one transfer: 100 bytes become units
// of 63 and 37, 128 bytes on the pipe. The limit of 4032 is 64 units of 63.
bool UsbLink::Write(const uint8_t* bytes, size_t count) {
    if (Session().SendingStopped()) {
        S::Trace(1, "US190.E20");
        return false;
    }
    if (count > 4032) {
        S::Trace(1, "US190.E10");
        return false;
    }
    std::vector<uint8_t> units;
    for (size_t at = 0; at < count; at += 63) {
        const size_t n = std::min<size_t>(63, count - at);
        // The rest of the unit starts as zero, so a short last unit is padded with zeros.
        uint8_t unit[kUnit] = {static_cast<uint8_t>(n)};
        std::copy(bytes + at, bytes + at + n, unit + 1);
        units.insert(units.end(), unit, unit + kUnit);
    }
    S::Dump("US190: ", units.data(), units.size());
    Device* device = Selected();
    const int n =
        device ? device->pipes->Write(kOutPipe, units.data(), units.size(), kTransferTimeoutMs) : -1;
    if (n < 0) {
        // Single bytes, as from WriteByte, have trace codes of their own.
        S::Trace(1, count == 1 ? "US200.E10" : "US190.E20");
        return false;
    }
    if (static_cast<size_t>(n) < units.size()) {
        S::Trace(1, count == 1 ? "US200.E20" : "US190.E30");
        return false;
    }
    return true;
}

// Empties both sides: the local buffer first, then the downloader by command. A unit still
// reported in the status is read and thrown away, so that the next ReadByte does not return it.
bool UsbLink::Flush() {
    pending_.clear();
    next_ = 0;
    if (!Frame(0x08, 0x00, 0x00, "US240.E10", "US240.E20")) return false;
    DownloaderStatus status;
    if (!Status(Session().master, status)) {
        S::Trace(1, "US240.E30");
        return false;
    }
    if (status.endpoint5 & 0x10) {
        uint8_t unit[kUnit];
        if (Selected()->pipes->Read(kInPipe, unit, sizeof unit, kTransferTimeoutMs) < 0) {
            S::Trace(1, "US240.E40");
            return false;
        }
    }
    Pause(80);
    return true;
}

bool UsbLink::SetRate(uint32_t rate) {
    const int code = DownloaderStatus::RateCode(rate);
    // A rate without a code is refused before anything is sent.
    if (code == 0) {
        S::Trace(1, "US230.E30");
        return false;
    }
    // Bytes still queued in the downloader belong to the old rate, so they get up to a second to
    // leave first.
    WaitUntilSent(1000, 1, "US180.E20", "US180.E10");
    if (!Frame(0x04, static_cast<uint8_t>(code), 0x00, "US230.E10", "US230.E20")) return false;
    Pause(100);
    return true;
}

bool UsbLink::HardReset() {
    if (!Frame(0x01, 0x00, 0x00, "US250.E10", "US250.E20")) return false;
    Pause(200);
    return true;
}

// The device and the station in the frame both come from the session, which must hold the new
// selection before this call; the arguments only reach the trace.
bool UsbLink::SelectStation(uint8_t master, uint8_t station) {
    S::Trace(2, S::Format("US260:%u %u", master, station));
    WaitUntilSent(1000, 1, "US180.E20", "US180.E10");
    return Frame(0x10, 0x00, Session().station, "US260.E10", "US260.E20");
}

bool UsbLink::InfoText(std::string& text) {
    DownloaderStatus status;
    if (!Status(Session().master, status)) {
        S::Trace(1, "US270.E10");
        return false;
    }
    // The version is shown as four hex digits: 0x0102 reads "0102".
    text = S::Format("FirmwareA[%u] = Ver %04X\r\n", Session().master, status.version);
    return true;
}

int UsbLink::MasterCount() {
    S::Trace(2, S::Format("US160:%u", static_cast<unsigned>(devices_.size())));
    return static_cast<int>(devices_.size());
}

// A failed status counts as no stations, so a walk over the stations skips that master.
int UsbLink::MiniCount(int master) {
    DownloaderStatus status;
    if (!Status(master, status)) {
        S::Trace(1, "US170.E10");
        return 0;
    }
    return status.stations;
}

// An index past the end is traced and gives an empty text, not an error.
std::string UsbLink::SerialNumber(size_t index) const {
    if (index >= devices_.size()) {
        S::Trace(1, "US120.E10");
        return "";
    }
    S::Trace(2, S::Format("US120:%u %s", static_cast<unsigned>(index), devices_[index].serialNumber.c_str()));
    return devices_[index].serialNumber;
}

}  // namespace wand
