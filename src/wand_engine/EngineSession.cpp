/*
 * Keeps the one record that the engine's steps share and answers whether the user wants to stop.
 * ResetOptions and StartSession reset separate groups of fields, and neither touches the
 * registered sinks, the link state or userAbort. Pause and SendingStopped both build on
 * AbortRequested, so in the newer build a stop heard in one place holds in the others.
 */
#include "wand_engine/EngineSession.h"

#include <algorithm>
#include <chrono>

#include "platform/classlib/Clock.h"
#include "wand_engine/StatusOutput.h"
#include "platform/classlib/WaitCount.h"

namespace wand {

void EngineSession::ResetOptions() {
    dialogMode = 2;
    baudRate = 38400;
    port = 1;
    secondPort = 2;
    traceLevel = 1;
    outputFile = "DOWNLOAD.TXT";
    dataFiles.clear();
    hexFile.clear();
    hasHexFile = false;
    // An empty step clears both the switch and its text, so no text of an earlier parse remains.
    for (EngineStep* step : {&reset, &install, &clock, &send, &get, &clear, &identifier, &general})
        *step = {};
    gmt = false;
    protocol = WandProtocol::Standard;
    master = 0;
    station = 0;
    lineHasJ = false;
    lineHasN = false;
}

void EngineSession::StartSession() {
    sendPacket = 0;
    receivedPacket = 0;
    lastAcceptedPacket = 0;
}

bool EngineSession::AbortRequested() {
#ifdef QV_OLDER_BUILD
    if (!abortQuery || !abortQuery->escapeHeld || !abortQuery->escapeHeld(abortQuery->context)) return false;
    StatusOutput::Generic("\r\nTransfer terminated by user.\r\n");
    return true;
#else
    if (userAbort) return true;
    // The caller's End latches: every later wait of the session ends too.
    if (abortQuery && abortQuery->escapeHeld && abortQuery->escapeHeld(abortQuery->context)) {
        // Set before the trace, so a later or nested call returns at the top and the line is sent
        // once per stop.
        userAbort = true;
        StatusOutput::Trace(0, "EN150.10:" + (lastSent.empty() ? std::string("nothing") : lastSent));
    }
    return userAbort;
#endif
}

bool EngineSession::SendingStopped() {
#ifdef QV_OLDER_BUILD
    return false;
#else
    return AbortRequested();
#endif
}

bool EngineSession::Pause(int ms) {
    const classlib::WaitScope wait("EngineSession::Pause");
    auto& clock = classlib::TheClock();
    const auto end = clock.SteadyNow() + std::chrono::milliseconds(ms);
    for (auto now = clock.SteadyNow(); now < end; now = clock.SteadyNow()) {
        if (AbortRequested()) return false;
        // The last slice is cut to the time left: Pause(25) sleeps about 10, 10 and 5 ms.
        clock.Sleep(std::min<std::chrono::nanoseconds>(end - now, std::chrono::milliseconds(10)));
    }
    return true;
}

EngineSession& Session() {
    static EngineSession session;
    return session;
}

}  // namespace wand
