/*
 * Builds a header packet in one go: the factory makes an empty one and Init fills it. A bad upload
 * type leaves through the exception, so the caller gets no half-filled packet.
 */
#include "zon/ZonHeaderPacket.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"

namespace qv {

bool ZonHeaderPacket::HasPlainClockName() const {
    return classlib::Paths::IsPlainName(clockName_);
}

void ZonHeaderPacket::Init(const std::string& clockName, int32_t clockNumber,
                           const std::string& applicationName, const std::string& uploadType) {
    clockName_ = clockName;
    clockNumber_ = clockNumber;
    applicationName_ = applicationName;
    ValidateUploadType(uploadType);
    uploadType_ = uploadType;
}

void ZonHeaderPacket::ValidateUploadType(const std::string& uploadType) {
    // The dots rule out partial matches: "WP" is sought as ".WP." and "" as "..", neither of which
    // occurs, while "W.P" becomes ".W.P." and is found.
    if (std::string(".W.P.F.").find("." + uploadType + ".") == std::string::npos) {
        throw classlib::ArgumentException("Invalid upload type.", "UploadType");
    }
}

ZonHeaderPacket NewZonHeaderPacket(const std::string& clockName, int32_t clockNumber,
                                   const std::string& applicationName, const std::string& uploadType) {
    ZonHeaderPacket packet;
    packet.Init(clockName, clockNumber, applicationName, uploadType);
    return packet;
}

}  // namespace qv
