/*
 * Talks to a USB downloader over four pipes: three-byte command frames go out on pipe 0, status
 * records come in on pipe 1, wand bytes go out on pipe 2 and wand input comes in on pipe 3. Input
 * arrives in units that carry their own length, so ReadByte keeps the unread rest in pending_,
 * with next_ as the cursor; Open and Flush empty that store. SetRate waits on the status before it
 * sends a rate code. The code is built when QV_OLDER_BUILD is defined.
 */
#include "wand_engine/OlderUsbLink.h"

#ifdef QV_OLDER_BUILD

#include <algorithm>
#include <chrono>

#include "platform/classlib/Clock.h"
#include "platform/usb/UsbDevices.h"
#include "wand_engine/DownloaderStatus.h"
#include "wand_engine/EngineSession.h"
#include "wand_engine/StatusOutput.h"
#include "wand_engine/UsbLink.h"

namespace wand {

using S = StatusOutput;
using std::chrono::milliseconds;

namespace {
constexpr int kTimeout = UsbLink::kTransferTimeoutMs;
constexpr size_t kOlderStatusSize = 9;
}  // namespace

bool OlderUsbLink::Open() {
    const auto devices = usb::UsbDevices::Find(UsbLink::kVendor, UsbLink::kProduct);
    // No device is what a missing helper library was: the open fails.
    if (devices.empty()) return false;
    S::Debug(S::Format("devpath=[%s]", devices[0].node.c_str()));
    if (!pipes_.Open(devices[0].node)) return false;
    pending_.clear();
    next_ = 0;
    return true;
}

void OlderUsbLink::Pause(int ms) {
    const int method = Session().dtrMethod;
    if (method == 0 || method == 1) classlib::TheClock().Sleep(milliseconds(ms));
}

// A short write fails at once, without the pause. Polling callers pass a pause of 0.
bool OlderUsbLink::Frame(uint8_t a, uint8_t b, uint8_t c, int pauseMs) {
    const uint8_t frame[3] = {a, b, c};
    if (pipes_.Write(0, frame, sizeof frame, kTimeout) != 3) return false;
    Pause(pauseMs);
    return true;
}

// Asks for a new unit when the stored one is used up. The deadline is tested after an empty unit,
// so a timeoutMs of 0 still makes one full request.
int OlderUsbLink::ReadByte(uint8_t& byte, int timeoutMs) {
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + milliseconds(timeoutMs);
    while (next_ >= pending_.size()) {
        uint8_t unit[64];
        if (!Frame(0x02, 0x00, 0x00, 0)) return kReadTransfer;
        const int n = pipes_.Read(3, unit, sizeof unit, kTimeout);
        if (n <= 0) return kReadTransfer;
        // Byte 0 is the data count, capped at 63 and at what arrived behind it: a count of 10 with
        // n = 6 gives 5 bytes. n is at least 1 here, so n - 1 cannot wrap.
        const size_t count = std::min<size_t>(unit[0], std::min<size_t>(63, static_cast<size_t>(n) - 1));
        if (count > 0) {
            pending_.assign(reinterpret_cast<const char*>(unit + 1), count);
            next_ = 0;
            break;
        }
        if (clock.SteadyNow() >= deadline) return kReadTimeout;
        if (Session().AbortRequested()) return kReadAbort;
        clock.Sleep(milliseconds(1));
    }
    byte = static_cast<uint8_t>(pending_[next_++]);
    return kReadOk;
}

bool OlderUsbLink::Write(const uint8_t* bytes, size_t count) {
    return pipes_.Write(2, bytes, count, kTimeout) == static_cast<int>(count);
}

bool OlderUsbLink::Flush() {
    pending_.clear();
    next_ = 0;
    return Frame(0x08, 0x00, 0x00, 80);
}

bool OlderUsbLink::SetRate(uint32_t rate) {
    const int code = DownloaderStatus::RateCode(rate);
    if (code == 0) return false;
    // Until the downloader has nothing left either way, at most 1000 ms.
    auto& clock = classlib::TheClock();
    const auto deadline = clock.SteadyNow() + milliseconds(1000);
    S::Debug("USB_WaitForBuffers");
    for (;;) {
        uint8_t record[kOlderStatusSize];
        DownloaderStatus status;
        // A failed poll, an undecodable record or the deadline just ends the wait; the result of
        // the rate frame below decides the return value.
        if (!Frame(0x00, 0x00, 0x00, 0) || pipes_.Read(1, record, sizeof record, kTimeout) < 0) break;
        if (!status.Decode(record, sizeof record, kOlderStatusSize) ||
            (status.rxCount == 0 && status.txCount == 0))
            break;
        if (clock.SteadyNow() >= deadline) break;
        clock.Sleep(milliseconds(1));
    }
    return Frame(0x04, static_cast<uint8_t>(code), 0x00, 100);
}

bool OlderUsbLink::HardReset() {
    return Frame(0x01, 0x00, 0x00, 200);
}

// The master number is ignored; the frame carries the station alone.
bool OlderUsbLink::SelectStation(uint8_t, uint8_t station) {
    return Frame(0x10, 0x00, station, 100);
}

bool OlderUsbLink::InfoText(std::string& text) {
    text.clear();
    return true;
}

}  // namespace wand

#endif  // QV_OLDER_BUILD
