#pragma once
// Settings that "SettingsOverride.txt" in the working folder can override,
// each with its default and bounds. Every user makes its own object, so an
// edited file takes effect at the next creation.
#include <cstdint>
#include <map>
#include <string>

namespace qv {

class ParameterOverride {
  public:
    static constexpr const char* kFileName = "SettingsOverride.txt";

    // Reads the file of the working folder.
    ParameterOverride();
    // Reads the file of the given folder.
    explicit ParameterOverride(const std::string& folder);

    // Bits per second of direct serial ZON sessions: 300 to 19200, else 9600.
    int32_t SerialPortRate() const;
    // Milliseconds of the fingerprint host cycle: 30000 to 86400000.
    int32_t HostCycleInterval() const;
    // Times the end of a ZON call is signalled: 1 to 100, else 1. A value
    // that is no number raises RuntimeError 13.
    int32_t EOTQuantity() const;
    // Seconds between those signals: up to 30, else 0.1. A value that is no
    // number raises RuntimeError 13.
    double EOTInterval() const;
    bool AssignHomeDept() const;
    bool AssignDefaultJob() const;
    // Further places for the TCD file of a ZON call, separated by "+".
    std::string DuplicateTCD() const;
    // A value that is neither a truth word nor a number raises RuntimeError 13.
    bool ATSUpdate() const;
    // Calls that ZON host mode serves at once: 1 to 100000, else 256.
    int32_t MaxHostSessions() const;
    // Seconds an outbound TCP connect may take: 1 to 3600, else 10.
    int32_t ConnectTimeout() const;

    // Replaces the settings with those of the file in folder. A missing or
    // empty file leaves none; a file that cannot be opened fails.
    void Load(const std::string& folder);

  private:
    std::string GetValue(const std::string& key, const std::string& defaultValue) const;
    // The key's leading number rounded, when within [low, high]; else the default.
    int32_t BoundedWholeNumber(const std::string& key, int32_t defaultValue, int32_t low, int32_t high) const;

    std::map<std::string, std::string> values_;  // by lower-case key
};

}  // namespace qv
