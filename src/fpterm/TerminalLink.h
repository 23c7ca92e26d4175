#pragma once
// The link to the one fingerprint terminal of the process: the port (opened
// on first use, kept open between calls), the request frame, the three ways
// of reading a reply, the bulk block, the wait for an idle terminal, and the
// modem dial-up and hang-up. One set of state for the whole process; every
// wait reads the class library's clock. Nothing here throws.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "fpterm/TerminalPort.h"

namespace fpterm {

class TerminalLink {
  public:
    // The length byte carries data + 2 in 8 bits.
    static constexpr size_t kMaxData = 253;
    // A modem line (text and CR) is staged in 40 bytes.
    static constexpr size_t kMaxModemText = 39;
    static constexpr int kModemReplyTimeoutMs = 10000;
    // The line counts as idle once nothing came for kDrainIdleMs; a peer
    // that keeps sending is given up on after kDrainLimitMs.
    static constexpr int kDrainIdleMs = 100;
    static constexpr int kDrainLimitMs = 5000;

    static TerminalLink& Instance();

    // --- the link's own exports ---
    int SelectCommPort(int port);
    int SelectNetworkId(int id);
    int SetBaudRate(int speed);
    int SetXonXoff(int on);
    int CloseComm();
    int CloseComm2();
    int ModemConnect(const char* init, const char* number);
    int ModemDisconnect();

    int NetworkId() const { return networkId_; }
    static bool IsLineSpeed(int speed);

    // --- for the commands ---
    // One request and its fixed reply of `replyLength` bytes (none when
    // `reply` is null). False on any failure; data over kMaxData is refused
    // before anything is sent.
    bool SendCommand(std::string_view command, std::span<const uint8_t> data, uint8_t* reply, size_t replyLength,
                     int timeoutMs);
    // One request whose reply is 4-byte words up to FF FF FF FF (stored);
    // false when `maxWords` words come without it.
    bool SendForWords(std::string_view command, uint8_t* words, size_t maxWords, int timeoutMs);
    // AA 55 00 FF, the data, its sum and the inverse, in one write.
    bool SendBulkBlock(std::span<const uint8_t> data);
    // Asks STAT every 100 ms: true once idle, false after timeoutMs / 100 + 1 busy answers.
    bool WaitNotBusy(int timeoutMs);
    // Discards input until the line has been idle for kDrainIdleMs, at most
    // kDrainLimitMs in all: the rest of a reply that was refused or failed
    // must not be read as the answer to the next request.
    void DrainUntilIdle();
    // Bit 0 of the status byte (1 busy), or -1.
    int Status();
    // The status byte, or -1.
    int StatusByte();

    static void Sleep(int ms);

  private:
    enum class Handle { None, Open, Failed };
    enum class DialAnswer { Nothing, Connected, Refused };

    TerminalLink() = default;
    bool OpenPort(int timeoutMs);
    bool EnsureOpen(int timeoutMs);
    void Close();
    // The port's settings again on the open port: 1, or 0 when none is open or it refuses.
    int ReapplySettings();
    bool Write(const std::string& bytes);
    // Waits up to the port's time-out until `count` bytes came; returns
    // what came (maybe fewer).
    std::string Read(size_t count);
    void Purge(bool input, bool output);
    bool Exchange(std::string_view command, std::span<const uint8_t> data, int timeoutMs,
                  const std::function<bool()>& readReply);
    bool WriteModemLine(const std::string& text);
    std::string ReadModemReply();
    static char AnswerCharacter(const std::string& reply);
    static DialAnswer Classify(const std::string& reply);
    int ModemFailed();

    TerminalPort port_;
    Handle handle_ = Handle::None;
    int portIndex_ = 0;
    int networkId_ = -1;
    int lineSpeed_ = 56000;
    bool xonXoff_ = false;
    int currentTimeoutMs_ = 500;
    int portTimeoutMs_ = 500;
    bool modemUp_ = false;
    int pauseMs_ = 5;
    // The last read waited its whole time-out for nothing: the line is idle.
    bool lastReadEmpty_ = false;
};

}  // namespace fpterm
