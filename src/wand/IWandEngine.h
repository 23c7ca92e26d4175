#pragma once
// The wand engine's exports that the main program calls, behind an
// interface so that the call, the download and the set-up session can be
// driven by a scripted engine. Results are the engine's 16-bit values.
#include <cstdint>
#include <functional>
#include <string>

namespace qv {

class IWandEngine {
  public:
    // Receives every status text the engine would have set as a window's text.
    using TextSink = std::function<void(const std::string& text)>;

    virtual ~IWandEngine() = default;
    virtual int16_t InitWandComm(const std::string& commandLine) = 0;
    virtual int16_t MasterCount() = 0;
    virtual int16_t MiniCount(int master) = 0;
    virtual int16_t SetStation(int master, int station) = 0;
    virtual int16_t WakeResult(int master, int station) = 0;
    virtual int16_t Engine(const std::string& commandLine) = 0;
    // No generic window; `specific` as the specific window (empty removes it).
    virtual int16_t EngineCmd(const std::string& commandLine, TextSink specific) = 0;
    // The specific window alone (empty removes it).
    virtual void RegisterSpecific(TextSink specific) = 0;
    virtual int16_t CloseWandComm() = 0;
    // Asked inside the engine's waits while a call runs: true ends the
    // engine's session as a user abort (the program's End). Empty asks nothing.
    virtual void SetStopQuery(std::function<bool()> stop) = 0;
};

}  // namespace qv
