#pragma once
// The frames of the TWAA protocol: "\A!" GS command RS EOT.
#include <optional>
#include <string>

namespace qv {

class ATSTWAAPacketFactory {
  public:
    std::string CreatePacket(const std::string& cmd) const;
    // "O00" and "O10" (the letter O).
    std::string CreateLockClock() const;
    std::string CreateUnlockClock() const;
    // " ATS ACK" and " ATS TWY", with their leading blank.
    std::string CreateAck() const;
    std::string CreateTwoWay() const;
    // "D00" text, and RS second when given; neither framed nor closed by RS.
    std::string CreateDisplayMessage(const std::string& text,
                                     const std::optional<std::string>& second = std::nullopt) const;
    // "\A!" GS
    static std::string Header();
};

}  // namespace qv
