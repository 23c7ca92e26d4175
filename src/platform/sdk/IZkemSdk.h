#pragma once
// The fingerprint clock maker's SDK control, one object for every clock of
// the program, as the fingerprint family calls it. Members take the clock's
// device number first; most return true on success, and the record readers
// return false at the end, after their start call (ReadGeneralLogData,
// ReadAllSLogData, ReadAllUserID). Out arguments are references. The control
// cannot exist on Linux: SimulatedZkem stands behind this interface.
#include <cstdint>
#include <string>

#include "platform/events/Event.h"

namespace sdk {

// One punch as the control reports it after RegEvent: the badge as text, the
// in/out state, the verify mode, the time stamp and the work code.
struct ZkAttendance {
    std::string badge;
    int32_t isInvalid = 0;
    int32_t inOut = 0;
    int32_t verifyMode = 0;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int32_t workCode = 0;
};

class IZkemSdk {
  public:
    virtual ~IZkemSdk() = default;

    // --- links ---
    virtual bool ConnectSerial(int32_t port, int32_t device, int32_t baud) = 0;
    virtual bool ConnectModem(int32_t port, int32_t device, int32_t baud, const std::string& phone) = 0;
    virtual bool ConnectNetwork(const std::string& address, int32_t port) = 0;
    virtual void Disconnect() = 0;
    virtual bool ReadLastError(int32_t& code) = 0;
    // The last error of a connect that failed because nothing answered at
    // the address in time, or because the address refused the link.
    static constexpr int32_t kNoAnswer = -20;
    static constexpr int32_t kLinkRefused = -21;

    // --- device ---
    virtual bool IsTFTMachine(int32_t device) = 0;
    // 6: attendance records; 22: nonzero means the supervisor log is not kept.
    virtual bool GetDeviceStatus(int32_t device, int32_t status, int32_t& value) = 0;
    // 0 or 2: idle.
    virtual bool QueryState(int32_t& state) = 0;
    virtual bool EnableDevice(int32_t device, bool enable) = 0;
    virtual bool DisableDevice(int32_t device, int32_t seconds) = 0;
    virtual bool RestartDevice(int32_t device) = 0;
    virtual bool RefreshData(int32_t device) = 0;
    virtual bool SetDeviceTime2(int32_t device, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute, int32_t second) = 0;
    virtual bool ClearAdministrators(int32_t device) = 0;
    virtual bool SetDeviceInfo(int32_t device, int32_t item, int32_t value) = 0;
    virtual bool GetSysOption(int32_t device, const std::string& name, std::string& value) = 0;
    virtual bool SetSysOption(int32_t device, const std::string& name, const std::string& value) = 0;
    virtual bool GetProductCode(int32_t device, std::string& code) = 0;

    // --- attendance log ---
    virtual bool ReadGeneralLogData(int32_t device) = 0;
    virtual bool SSR_GetGeneralLogData(int32_t device, std::string& badge, int32_t& verifyMode, int32_t& inOut,
                                       int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                                       int32_t& minute, int32_t& second, int32_t& workCode) = 0;
    virtual bool GetGeneralExtLogData(int32_t device, int32_t& badge, int32_t& verifyMode, int32_t& inOut,
                                      int32_t& year, int32_t& month, int32_t& day, int32_t& hour,
                                      int32_t& minute, int32_t& second, int32_t& workCode,
                                      int32_t& reserved) = 0;
    virtual bool ClearGLog(int32_t device) = 0;

    // --- supervisor log ---
    virtual bool ReadAllSLogData(int32_t device) = 0;
    virtual bool SSR_GetSuperLogData(int32_t device, int32_t& number, std::string& admin, std::string& user,
                                     int32_t& eventId, std::string& time, int32_t& param2, int32_t& param3,
                                     int32_t& param4) = 0;
    virtual bool GetSuperLogData2(int32_t device, int32_t& number, int32_t& sup, int32_t& param4,
                                  int32_t& param1, int32_t& param2, int32_t& eventId, int32_t& param3,
                                  int32_t& year, int32_t& month, int32_t& day, int32_t& second,
                                  int32_t& minute, int32_t& hour) = 0;
    virtual bool ClearSLog(int32_t device) = 0;

    // --- users ---
    virtual bool ReadAllUserID(int32_t device) = 0;
    virtual bool ReadAllTemplate(int32_t device) = 0;
    virtual bool SSR_GetAllUserInfo(int32_t device, std::string& badge, std::string& name, std::string& password,
                                    int32_t& privilege, bool& enabled) = 0;
    virtual bool GetAllUserInfo(int32_t device, int32_t& badge, std::string& name, std::string& password,
                                int32_t& privilege, bool& enabled) = 0;
    virtual bool SSR_GetUserInfo(int32_t device, const std::string& badge, std::string& name,
                                 std::string& password, int32_t& privilege, bool& enabled) = 0;
    virtual bool GetUserInfo(int32_t device, int32_t badge, std::string& name, std::string& password,
                             int32_t& privilege, bool& enabled) = 0;
    virtual bool SSR_SetUserInfo(int32_t device, const std::string& badge, const std::string& name,
                                 const std::string& password, int32_t privilege, bool enabled) = 0;
    virtual bool SetUserInfo(int32_t device, int32_t badge, const std::string& name, const std::string& password,
                             int32_t privilege, bool enabled) = 0;
    // The card of the user last read; set before a user is written.
    virtual int32_t CardNumber(int32_t index) = 0;
    virtual void SetCardNumber(int32_t index, int32_t card) = 0;
    // The same card as text.
    virtual bool ReadCardText(std::string& card) = 0;
    virtual bool WriteCardText(const std::string& card) = 0;
    virtual bool SetUserVerifyType(int32_t device, int32_t badge, int32_t verifyType, const std::string& reserved) = 0;
    virtual bool SSR_DeleteEnrollData(int32_t device, const std::string& badge, int32_t backup) = 0;
    virtual bool DeleteEnrollData(int32_t device, int32_t badge, int32_t machine, int32_t backup) = 0;

    // --- templates: fingers 0 to 9; index 50 has its own pair ---
    virtual bool SetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t flag,
                                 const std::string& tmpl) = 0;
    virtual bool SetUserTmpStr(int32_t device, int32_t badge, int32_t finger, const std::string& tmpl) = 0;
    virtual bool GetUserTmpExStr(int32_t device, const std::string& badge, int32_t finger, int32_t& flag,
                                 std::string& tmpl, int32_t& length) = 0;
    virtual bool GetUserTmpStr(int32_t device, int32_t badge, int32_t finger, std::string& tmpl,
                               int32_t& length) = 0;
    virtual bool WriteIndex50Template(int32_t device, const std::string& badge, int32_t index,
                                    const std::string& tmpl, int32_t length) = 0;
    virtual bool ReadIndex50Template(int32_t device, const std::string& badge, int32_t index, std::string& tmpl,
                                    int32_t& length) = 0;

    // --- time zones: 1 to 50 per clock ---
    virtual bool ReadTimeZone(int32_t device, int32_t index, std::string& zone) = 0;
    virtual bool WriteTimeZone(int32_t device, int32_t index, const std::string& zone) = 0;
    virtual bool WriteUserTimeZones(int32_t device, int32_t badge, const std::string& zones) = 0;

    // --- live punches ---
    virtual bool RegEvent(int32_t device, int32_t mask) = 0;
    // Raised on the window thread for every punch of a clock registered with RegEvent.
    events::Event<const ZkAttendance&> AttendanceEvent;
};

}  // namespace sdk
