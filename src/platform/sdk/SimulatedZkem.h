#pragma once
// The SDK control simulated: it reaches SimulatedZkemDevice objects keyed
// by how they are reached ("10.0.0.5:4370", "COM2:7", "COM2:7:5551234" for
// a modem and its phone number), serves the members of IZkemSdk from the
// connected device, and notes every call for tests. Readers walk a snapshot
// taken by their start call. All on the window thread.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sdk/IZkemSdk.h"
#include "platform/sdk/SimulatedZkemDevice.h"

namespace sdk {

class SimulatedZkem : public IZkemSdk {
  public:
    // The keys of the three links.
    static std::string NetworkKey(const std::string& address, int32_t port);
    static std::string SerialKey(int32_t port, int32_t device);
    static std::string ModemKey(int32_t port, int32_t device, const std::string& phone);

    // Adds (or replaces) a device; returns it.
    std::shared_ptr<SimulatedZkemDevice> AddDevice(const std::string& key);
    // Adds (or replaces) a device made elsewhere (a clock that outlives a control).
    void AddDevice(const std::string& key, std::shared_ptr<SimulatedZkemDevice> device);
    std::shared_ptr<SimulatedZkemDevice> Device(const std::string& key) const;
    const std::map<std::string, std::shared_ptr<SimulatedZkemDevice>>& Devices() const { return devices_; }
    void RemoveAllDevices();

    // Reads devices from a small text file (see the README): one section per
    // device, "[<key>]", then "TFT=1", "User=<badge>,<name>",
    // "Punch=<badge>,<in/out>,<yyyy-mm-dd hh:mm:ss>", "Refill=<punches>"
    // "Delay=[<member>,]<milliseconds>" (each call, a connect included, or one member,
    // takes that long) and "Silent=1" (nothing answers: SimulatedZkemDevice::silent)
    // lines. Missing file: no devices. Lines it cannot read are skipped.
    //
    // A clock with a refill gets that many new punches at its first connect
    // after its log was cleared: its users' badges in turn, each in the other
    // state than it was last given in, a minute apart after the latest moment
    // the simulator knows, today from 07:00 on. The last moment a cleared log gave is kept in
    // kMomentFile beside the file: a later run drops the loaded punches of
    // such a clock that lie at or before it (given already) and fills the
    // clock anew, so that no restart gives a punch twice.
    void LoadFile(const std::string& path);
    static constexpr const char* kMomentFile = "SimulatedZkemClocks.last";
    // The key of SimulatedZkemDevice::delays that every call without its own takes.
    static constexpr const char* kEveryCall = "*";
    // How long a connect waits for a clock that answers nothing before it gives up.
    static constexpr std::chrono::milliseconds kNoAnswerWait{2000};

    // A punch made at the device now: into its log, and raised as an event
    // while it is the connected device and has RegEvent.
    void Punch(const std::string& key, const ZkAttendance& punch);

    // Every call made, "Name(arguments)", in order; connects included.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // The key of the connected device, empty when none.
    const std::string& ConnectedKey() const { return connectedKey_; }

    bool ConnectSerial(int32_t port, int32_t device, int32_t baud) override;
    bool ConnectModem(int32_t port, int32_t device, int32_t baud, const std::string& phone) override;
    bool ConnectNetwork(const std::string& address, int32_t port) override;
    void Disconnect() override;
    bool ReadLastError(int32_t& code) override;

    bool IsTFTMachine(int32_t device) override;
    bool GetDeviceStatus(int32_t device, int32_t status, int32_t& value) override;
    bool QueryState(int32_t& state) override;
    bool EnableDevice(int32_t device, bool enable) override;
    bool DisableDevice(int32_t device, int32_t seconds) override;
    bool RestartDevice(int32_t device) override;
    bool RefreshData(int32_t device) override;
    bool SetDeviceTime2(int32_t device, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                        int32_t second) override;
    bool ClearAdministrators(int32_t device) override;
    bool SetDeviceInfo(int32_t device, int32_t item, int32_t value) override;
    bool GetSysOption(int32_t device, const std::string& name, std::string& value) override;
    bool SetSysOption(int32_t device, const std::string& name, const std::string& value) override;
    bool GetProductCode(int32_t device, std::string& code) override;

    bool ReadGeneralLogData(int32_t device) override;
    bool SSR_GetGeneralLogData(int32_t device, std::string& badge, int32_t& verifyMode, int32_t& inOut,
                               int32_t& year, int32_t& month, int32_t& day, int32_t& hour, int32_t& minute,
                               int32_t& second, int32_t& workCode) override;
    bool GetGeneralExtLogData(int32_t device, int32_t& badge, int32_t& verifyMode, int32_t& inOut, int32_t& year,
                              int32_t& month, int32_t& day, int32_t& hour, int32_t& minute, int32_t& second,
                              int32_t& workCode, int32_t& reserved) override;
    bool ClearGLog(int32_t device) override;

    bool ReadAllSLogData(int32_t device) override;
    bool SSR_GetSuperLogData(int32_t device, int32_t& number, std::string& admin, std::string& user,
                             int32_t& eventId, std::string& time, int32_t& param2, int32_t& param3,
                             int32_t& param4) override;
    bool GetSuperLogData2(int32_t device, int32_t& number, int32_t& sup, int32_t& param4, int32_t& param1,
                          int32_t& param2, int32_t& eventId, int32_t& param3, int32_t& year, int32_t& month,
                          int32_t& day, int32_t& second, int32_t& minute, int32_t& hour) override;
    bool ClearSLog(int32_t device) override;

    bool ReadAllUserID(int32_t device) override;
    bool ReadAllTemplate(int32_t device) override;
    bool SSR_GetAllUserInfo(int32_t device, std::string& badge, std::string& name, std::string& password,
                            int32_t& privilege, bool& enabled) override;
    bool GetAllUserInfo(int32_t device, int32_t& badge, std::string& name, std::string& password,
                        int32_t& privilege, bool& enabled) override;
    bool SSR_GetUserInfo(int32_t device, const std::string& badge, std::string& name, std::string& password,
                         int32_t& privilege, bool& enabled) override;
    bool GetUserInfo(int32_t device, int32_t badge, std::string& name, std::string& password, int32_t& privilege,
                     bool& enabled) override;
    bool SSR_SetUserInfo(int32_t device, const std::string& badge, const std::string& name,
                         const std::string& password, int32_t privilege, bool enabled) override;
    bool SetUserInfo(int32_t device, int32_t badge, const std::string& name, const std::string& password,
                     int32_t privilege, bool enabled) override;
    int32_t CardNumber(int32_t index) override;
    void SetCardNumber(int32_t index, int32_t card) override;
    bool ReadCardText(std::string& card) override;
    bool WriteCardText(const std::string& card) override;
    bool SetUserVerifyType(int32_t device, int32_t badge, int32_t verifyType, const std::string& reserved) override;
    bool SSR_DeleteEnrollData(int32_t device, const std::string& badge, int32_t backup) override;
    bool DeleteEnrollData(int32_t device, int32_t badge, int32_t machine, int32_t backup) override;

    bool SetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t flag,
                         const std::string& tmpl) override;
    bool SetUserTmpStr(int32_t device, int32_t badge, int32_t finger, const std::string& tmpl) override;
    bool GetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t& flag,
                         std::string& tmpl, int32_t& length) override;
    bool GetUserTmpStr(int32_t device, int32_t badge, int32_t finger, std::string& tmpl,
                       int32_t& length) override;
    bool WriteIndex50Template(int32_t device, const std::string& badge, int32_t index, const std::string& tmpl,
                              int32_t length) override;
    bool ReadIndex50Template(int32_t device, const std::string& badge, int32_t index, std::string& tmpl,
                             int32_t& length) override;

    bool ReadTimeZone(int32_t device, int32_t index, std::string& zone) override;
    bool WriteTimeZone(int32_t device, int32_t index, const std::string& zone) override;
    bool WriteUserTimeZones(int32_t device, int32_t badge, const std::string& zones) override;

    bool RegEvent(int32_t device, int32_t mask) override;

  private:
    // Notes the call; runs the device's delay and failure hooks. The device
    // when the call may go on, nullptr when it fails (last error set).
    SimulatedZkemDevice* Begin(const std::string& member, const std::string& arguments);
    // What the device takes over the member: its own delay, or the one of every call.
    static std::optional<std::chrono::milliseconds> DelayOf(const SimulatedZkemDevice& device,
                                                            const std::string& member);
    bool Link(const std::string& member, const std::string& arguments, const std::string& key);
    bool Fail(int32_t code);
    bool NextRecord(ZkAttendance& record);
    bool NextUser(int32_t& badge, ZkUser& user);
    ZkUser* FindUser(int32_t badge);
    bool WriteUser(int32_t badge, const std::string& name, const std::string& password, int32_t privilege,
                   bool enabled);
    void NoteMoment(const ZkAttendance& punch);
    void Refill(SimulatedZkemDevice& device);
    // A refilled clock's log is about to be cleared: its moments are given.
    void KeepGivenMoments(const SimulatedZkemDevice& device);
    bool GetTemplate(int32_t badge, int32_t finger, std::string& tmpl, int32_t& length);
    bool SetTemplate(int32_t badge, int32_t finger, const std::string& tmpl);

    std::map<std::string, std::shared_ptr<SimulatedZkemDevice>> devices_;
    std::vector<std::string> calls_;
    std::string connectedKey_;
    std::shared_ptr<SimulatedZkemDevice> connected_;
    int32_t lastError_ = 0;
    // The devices whose punches are raised as events.
    std::map<std::string, bool> registered_;
    // Readers: snapshots of their start call.
    std::vector<ZkAttendance> logSnapshot_;
    size_t logPosition_ = 0;
    std::vector<ZkSupervisorRecord> supervisorSnapshot_;
    size_t supervisorPosition_ = 0;
    std::vector<ZkUser> userSnapshot_;
    size_t userPosition_ = 0;
    // CardNumber(0): the card of the user last read, or the one to write.
    int32_t card_ = 0;
    bool cardSet_ = false;
    std::string cardText_;
    bool cardTextSet_ = false;
    int stateTurn_ = 0;
    // The latest punch moment loaded, made or given; where the given one is kept.
    std::optional<std::chrono::system_clock::time_point> lastMoment_;
    std::optional<std::chrono::system_clock::time_point> givenMoment_;
    std::string momentFile_;
};

}  // namespace sdk
