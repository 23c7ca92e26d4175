// The exports that register the caller's sinks, the same in both builds.
#include "wand_engine/EngineSession.h"
#include "wand_engine/EngineSinks.h"

using wand::Session;

extern "C" {

EngineWindow* Engine_RegisterGenericHWND(EngineWindow* window) {
    return Session().generic = window;
}
EngineWindow* Engine_RegisterSpecificHWND(EngineWindow* window) {
    return Session().specific = window;
}
EngineWindow* Engine_RegisterDebugHWND(EngineWindow* window) {
    return Session().debug = window;
}
EngineDialog* Engine_RegisterStatusDialog(EngineDialog* dialog) {
    return Session().dialogSink = dialog;
}
EngineAbortQuery* Engine_RegisterAbortQuery(EngineAbortQuery* query) {
    return Session().abortQuery = query;
}

}  // extern "C"
