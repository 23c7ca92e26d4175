#pragma once
// Builds simulated fingerprint clocks on a SimulatedZkem for the tests: the
// clock's kind, its attendance log, users and templates.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/classlib/Variant.h"
#include "platform/sdk/SimulatedZkem.h"

namespace qv::test {

// One attendance record as the clock keeps it.
sdk::ZkAttendance ZkPunch(int32_t badge, int32_t inOut, classlib::OleDate when, int32_t workCode = 0);

class ZkemDeviceBuilder {
  public:
    // A new device under the key ("10.0.0.5:4370", "COM2:7", ...).
    ZkemDeviceBuilder(sdk::SimulatedZkem& control, const std::string& key);

    ZkemDeviceBuilder& Tft(bool tft = true);
    ZkemDeviceBuilder& Punch(int32_t badge, int32_t inOut, classlib::OleDate when, int32_t workCode = 0);
    ZkemDeviceBuilder& User(int32_t badge, const std::string& name, const std::string& password = "",
                            int32_t privilege = 0, int32_t card = 0);
    ZkemDeviceBuilder& Template(int32_t badge, int32_t finger, const std::string& text);

    const std::shared_ptr<sdk::SimulatedZkemDevice>& Device() const { return device_; }
    sdk::SimulatedZkemDevice* operator->() const { return device_.get(); }

  private:
    std::shared_ptr<sdk::SimulatedZkemDevice> device_;
};

}  // namespace qv::test
