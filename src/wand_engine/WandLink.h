#pragma once
// The primitives that every link kind gives the wand conversation: bytes in
// and out with time-outs the user can interrupt, flush, rate, the hard reset
// and the station selection. Read results: 0 byte read, 3 link error,
// 4 failed transfer, 5 time-out, 7 user abort.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wand {

enum ReadResult : int {
    kReadOk = 0,
    kReadLinkError = 3,
    kReadTransfer = 4,
    kReadTimeout = 5,
    kReadAbort = 7
};

class WandLink {
  public:
    virtual ~WandLink() = default;

    virtual bool Open() = 0;
    // After the open: what the kind does before the first selection
    // (numbering a daisy chain, the docks' broadcast, the panel's count).
    virtual bool Prepare() { return true; }
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    virtual int ReadByte(uint8_t& byte, int timeoutMs) = 0;
    virtual bool Write(const uint8_t* bytes, size_t count) = 0;
    virtual bool Flush() = 0;
    virtual bool SetRate(uint32_t rate) = 0;
    virtual bool HardReset() = 0;
    // False where the hard reset cannot reach the wand: DTR pulses on a line
    // without modem lines (a pseudo-terminal, a device server's virtual port).
    virtual bool HardResetReaches() const { return true; }
    virtual bool SelectStation(uint8_t master, uint8_t station) { return true; }
    virtual bool InfoText(std::string& text) = 0;
    virtual int MasterCount() { return 1; }
    virtual int MiniCount(int master) { return 1; }

    bool WriteByte(uint8_t byte) { return Write(&byte, 1); }
    // Reads n bytes, each within timeoutMs; 0 or the first failing result.
    virtual int ReadBytes(uint8_t* bytes, size_t count, int timeoutMs);
};

}  // namespace wand
