#pragma once
// An in-process serial line for protocol tests. The code under test uses it
// as its serial port (the same ISerialPort as the real one); the test drives
// the far end on the same thread: it sees what the code wrote (and may react
// to each write, as a simulated peer), pushes bytes for the code to read,
// sees DTR and RTS, and sets carrier detect.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/serial/ISerialPort.h"

namespace qv::test {

class FakeSerialLine : public serial::ISerialPort {
  public:
    enum class Line { Open, Dtr, Rts, Carrier };
    // One change of a line as the far end sees it, at clock-service time.
    struct LineEvent {
        Line line;
        bool state;
        std::chrono::steady_clock::time_point at;
        // Line and state only, so that a test can list what it expects.
        friend bool operator==(const LineEvent& a, const LineEvent& b) {
            return a.line == b.line && a.state == b.state;
        }
    };

    // Handle() of an open fake line: not a usable descriptor.
    static constexpr int kFakeHandle = 1 << 30;

    int Handle() const override { return wireOpen_ ? kFakeHandle : -1; }

    // --- far end ---

    // Bytes for the code to read (kept while the port is closed, too).
    void Push(const std::string& bytes) { input_ += bytes; }
    // What the code wrote since the line was made or last taken.
    const std::string& Written() const { return written_; }
    std::string TakeWritten();
    // Each write of the code, with the (real) time it came.
    struct Write {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    const std::vector<Write>& Writes() const { return writes_; }
    // Called after each write of the code with the bytes written; the peer
    // may Push its answer from here.
    void OnWrite(std::function<void(const std::string&)> peer) { onWrite_ = std::move(peer); }
    // Called on each change of Open, DTR or RTS made by the code.
    void OnLineChange(std::function<void(Line, bool)> peer) { onLineChange_ = std::move(peer); }

    // DTR and RTS as on the wire: raised only while open and enabled.
    bool Dtr() const { return wireDtr_; }
    bool Rts() const { return wireRts_; }
    void SetCarrier(bool on);
    bool Carrier() const { return carrier_; }
    // Every change of Open, DTR, RTS and carrier, in order.
    const std::vector<LineEvent>& History() const { return history_; }

    // The settings last applied to the line and how often they were applied.
    const serial::SerialSettings& LineSettings() const { return lineSettings_; }
    int SettingsApplied() const { return settingsApplied_; }
    // The port number of the last open.
    int OpenedPort() const { return openedPort_; }

    // OutBufferCount reads `count` until the code discards the output or
    // the far end sets it back to 0.
    void SetOutputPending(int count) { outputPending_ = count; }
    // While set, opening fails as an invalid port number does.
    void RefuseOpen(bool refuse) { refuseOpen_ = refuse; }

  protected:
    void OpenDevice(int port) override;
    void CloseDevice() override;
    void ApplySettings(const serial::SerialSettings& settings) override;
    void ApplyDtr(bool on) override { SetWire(Line::Dtr, wireDtr_, on); }
    void ApplyRts(bool on) override { SetWire(Line::Rts, wireRts_, on); }
    void WriteBytes(const std::string& bytes) override;
    std::string ReadBytes(int maxCount) override;
    int PendingInput() override { return static_cast<int>(input_.size() - readAt_); }
    int PendingOutput() override { return outputPending_; }
    void DiscardInput() override {
        input_.clear();
        readAt_ = 0;
    }
    void DiscardOutput() override { outputPending_ = 0; }
    bool CarrierDetect() override { return carrier_; }

  private:
    void SetWire(Line line, bool& wire, bool on);

    std::string input_;
    // Bytes of input_ already read: taken from the front without moving the rest each time.
    size_t readAt_ = 0;
    std::string written_;
    std::vector<Write> writes_;
    std::function<void(const std::string&)> onWrite_;
    std::function<void(Line, bool)> onLineChange_;
    bool wireOpen_ = false;
    bool wireDtr_ = false;
    bool wireRts_ = false;
    bool carrier_ = false;
    std::vector<LineEvent> history_;
    serial::SerialSettings lineSettings_;
    int settingsApplied_ = 0;
    int openedPort_ = 0;
    int outputPending_ = 0;
    bool refuseOpen_ = false;
};

}  // namespace qv::test
