/*
 * Each getter reads its Globals variable at the call and keeps nothing, so a changed global shows
 * in the next read without a reload.
 */
#include "core/MySettings.h"

#include "core/Globals.h"

namespace qv {

int32_t MySettings::ConnectionType() const {
    return Globals::ConnectionType;
}

int32_t MySettings::TerminalType() const {
    return Globals::TerminalType;
}

int32_t MySettings::CommPort() const {
    return Globals::CommPort;
}

int32_t MySettings::TerminalCount() const {
    return Globals::TerminalCount;
}

int32_t MySettings::AutoStartMode() const {
    return Globals::AutoStartMode;
}

}  // namespace qv
