#pragma once
// The engine's one static session record: options of the last parse, the
// link state that outlives a session, and the registered sinks.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "wand_engine/EngineSinks.h"

namespace wand {

enum class WandProtocol : uint8_t { Standard = 0, Master_Mini = 1, Daisy_Chain = 2, USB = 3, Mux_Panel = 4 };

struct EngineStep {
    bool on = false;
    std::string text;
};

struct EngineSession {
    static constexpr uint8_t kVersionMajor = 9;
    static constexpr uint8_t kVersionMinor = 13;
    static constexpr char kVersionLetter = 'a';

    // Options; every parse puts these back first.
    int dialogMode = 2;
    uint32_t baudRate = 38400;
    uint8_t port = 1;
    uint8_t secondPort = 2;
    uint8_t traceLevel = 1;
    std::string outputFile = "DOWNLOAD.TXT";
    std::vector<std::string> dataFiles;
    std::string hexFile;
    bool hasHexFile = false;
    EngineStep reset, install, clock, send, get, clear, identifier, general;
    bool gmt = false;
    WandProtocol protocol = WandProtocol::Standard;
    uint8_t master = 0;
    uint8_t station = 0;
    bool lineHasJ = false;
    bool lineHasN = false;

    // Kept from call to call.
    int32_t dtrOffTime = 2, dtrOnTime = 2, dtrCycles = 100, dtrMethod = 2;
    uint16_t lastAcceptedPacket = 0;
    uint16_t sendPacket = 0;
    uint16_t receivedPacket = 0;
    uint32_t linkRate = 0;
    bool echo = false;
    bool chainInitialised = false;
    std::atomic<bool> userAbort{false};
    // The last write to the wand since the channel opened ("" for none),
    // named when the caller's stop is heard.
    std::string lastSent;
    int32_t errorCode = 0;
    uint16_t monitorVersion = 0;

    EngineWindow* generic = nullptr;
    EngineWindow* specific = nullptr;
    EngineWindow* debug = nullptr;
    EngineDialog* dialogSink = nullptr;
    EngineAbortQuery* abortQuery = nullptr;
    bool dialogOpen = false;

    // Whether the user asked to stop: the abort flag, or the caller's abort
    // query (the older build's ESC key, shown when it is held; in the newer
    // build the caller's End, which then sets the abort flag, and whose
    // first hearing sends "EN150.10:" and the last write to the wand, or
    // "nothing", to the specific window).
    bool AbortRequested();
    // Once the caller's stop was heard nothing more goes to a wand: a loop
    // that retries on the aborted read must not send again (the older
    // engine's abort is the user's key, asked only in its waits).
    bool SendingStopped();
    // Waits ms milliseconds in short slices, asking AbortRequested between
    // them, so that a caller's End is heard during a pause too. False when
    // the pause ended for an abort.
    bool Pause(int ms);

    // The option fields back to their values before the first token.
    void ResetOptions();
    // Packet numbers back to 0 at the start of a session; the last accepted
    // number too, so that a new session's first packet is never taken for a
    // repeat of the previous session's last one.
    void StartSession();
};

EngineSession& Session();

}  // namespace wand
