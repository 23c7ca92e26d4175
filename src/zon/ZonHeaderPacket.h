#pragma once
// The header of a ZON upload: the terminal application, the clock and the
// kind of upload that follows. Immutable; made by NewZonHeaderPacket or
// ZonHeaderPacketStatic::Parse.
#include <cstdint>
#include <string>

namespace qv {

class ZonHeaderPacket {
  public:
    const std::string& ClockName() const { return clockName_; }
    int32_t ClockNumber() const { return clockNumber_; }
    const std::string& ApplicationName() const { return applicationName_; }
    // "W", "P" or "F"; "W" is a who-is-in upload.
    const std::string& UploadType() const { return uploadType_; }

    // The clock name comes from the caller: it may name a folder or a file
    // only when it is a plain name (not empty, no "/" or "\", not "." or "..").
    bool HasPlainClockName() const;

  private:
    friend ZonHeaderPacket NewZonHeaderPacket(const std::string& clockName, int32_t clockNumber,
                                              const std::string& applicationName,
                                              const std::string& uploadType);
    ZonHeaderPacket() = default;
    void Init(const std::string& clockName, int32_t clockNumber, const std::string& applicationName,
              const std::string& uploadType);
    // Valid when "." & t & "." occurs in ".W.P.F." (case counts); otherwise
    // classlib::ArgumentException "Invalid upload type." for "UploadType".
    static void ValidateUploadType(const std::string& uploadType);

    std::string clockName_;
    int32_t clockNumber_ = 0;
    std::string applicationName_;
    std::string uploadType_;
};

// Raises the upload-type error of ZonHeaderPacket; then no packet is made.
ZonHeaderPacket NewZonHeaderPacket(const std::string& clockName, int32_t clockNumber,
                                   const std::string& applicationName, const std::string& uploadType);

}  // namespace qv
