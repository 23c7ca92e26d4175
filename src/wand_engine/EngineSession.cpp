#include "wand_engine/EngineSession.h"

#include "wand_engine/StatusOutput.h"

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
    return userAbort;
#endif
}

EngineSession& Session() {
    static EngineSession session;
    return session;
}

}  // namespace wand
