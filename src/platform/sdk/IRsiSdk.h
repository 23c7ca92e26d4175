#pragma once
// The hand-reader SDK as the HandPunch family calls it: a socket layer,
// serial and modem channels, reader selection, data-log elements and display
// messages. Every call returns a 32-bit result; channels are handles (0 none).
// The library cannot exist on Linux: SimulatedRsiSdk stands behind this
// interface.
#include <cstdint>
#include <cstring>
#include <string>

namespace sdk {

// Filled by SetHandReader; the program reads none of it.
struct RsiReaderStatus {
    uint8_t bytes[96] = {};
};

// One data-log element, 28 bytes: 0 the reader that made the entry, 1-6 the
// time bytes, 8-11 the entry type (7 punch, 0 empty log), 12-16 the badge,
// 20 the code byte, 24-27 the tracking code.
struct RsiDataLogElement {
    static constexpr int32_t kPunch = 7;
    static constexpr int32_t kEmpty = 0;
    uint8_t bytes[28] = {};

    int32_t Type() const {
        int32_t type;
        std::memcpy(&type, bytes + 8, 4);
        return type;
    }
    void SetType(int32_t type) { std::memcpy(bytes + 8, &type, 4); }
};

// 44 bytes: 4 the display parameter, 9-40 the text, zero-filled.
struct RsiDisplayMessage {
    uint8_t bytes[44] = {};
};

class IRsiSdk {
  public:
    virtual ~IRsiSdk() = default;

    // --- socket layer ---
    // 0 when ready.
    virtual int32_t rsiStartupWsock() = 0;
    // A channel to the reader at that IP address and TCP port; 0 when none.
    virtual int32_t rsiInitWsock(const std::string& address, int32_t port) = 0;
    virtual int32_t rsiCloseWsock(int32_t channel) = 0;
    virtual int32_t rsiCleanupWsock() = 0;

    // --- serial and modem channels ---
    // A channel on serial port index `port` (COM1 is 0).
    virtual int32_t rsiInstallChannel(int32_t port) = 0;
    virtual int32_t rsiSetModemInitString(int32_t channel, const std::string& init) = 0;
    // 0 when connected; otherwise an error code.
    virtual int32_t rsiOpenModemChannel(int32_t channel, int32_t rate, const std::string& phone, int32_t flag) = 0;
    virtual int32_t rsiOpenDirectChannel(int32_t channel, int32_t rate) = 0;
    virtual int32_t rsiCloseChannel(int32_t channel) = 0;

    // --- readers ---
    // 0 selected; 1 invalid address, 2 no reader there, 4 no response.
    virtual int32_t rsiSetHandReader(int32_t channel, int32_t address, RsiReaderStatus& status) = 0;
    // 0 filled; 1 the reader is busy; other values fail. Flag 0 asks anew,
    // -1 repeats a request that failed.
    virtual int32_t rsiGetDataLogElement(int32_t channel, RsiDataLogElement& element, int32_t flag) = 0;
    virtual int32_t rsiHereIsDisplayMessage(int32_t channel, const RsiDisplayMessage& message) = 0;
};

// The SDK in force: the one installed, else the process's simulator.
IRsiSdk& RsiSdk();
// Installs an SDK (tests); nullptr puts the simulator back. Not owned.
void SetRsiSdk(IRsiSdk* sdk);

}  // namespace sdk
