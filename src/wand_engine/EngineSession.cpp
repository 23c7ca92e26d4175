#include "wand_engine/EngineSession.h"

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

EngineSession& Session() {
    static EngineSession session;
    return session;
}

}  // namespace wand
