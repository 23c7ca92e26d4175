#pragma once
// The D-Series clock maker's SDK (its "CKT_" functions) as the Anviz clock
// driver calls them: 32-bit results, 1 for success; records filled at the
// caller's address; lists and templates returned in memory that the SDK owns
// and that the caller hands back to CKT_FreeMemory. The SDK cannot exist on
// Linux: SimulatedAnvizSdk stands behind this interface. The records keep the
// SDK's byte layout (little-endian, no padding).
#include <cstdint>

namespace sdk {

#pragma pack(push, 1)
// 60 bytes; only the device id is read.
struct AnvizDeviceInfo {
    int32_t DeviceId;
    uint8_t Numbers[48];
    char Text[8];
};
// 40 bytes; a batch is records back to back.
struct AnvizClockingRecord {
    int32_t Reserved0;
    int32_t PersonId;
    int32_t Status;
    int32_t Reserved1;
    int32_t WorkCode;
    // Date and time of the punch, to the first NUL or all 20 characters.
    char DateTime[20];
};
// 48 bytes; a batch is records back to back.
struct AnvizPersonRecord {
    int32_t PersonId;
    char Password[8];
    int32_t Reserved0;
    char Text[12];
    int32_t Reserved1;
    int32_t Reserved2;
    int32_t Reserved3;
    // Listed: bit 0 and bit 1, a template of finger 0 and 1 exists. Written:
    // the finger index of the template that follows.
    int32_t FingerFlags;
    int32_t Privilege;
};
#pragma pack(pop)
static_assert(sizeof(AnvizDeviceInfo) == 60);
static_assert(sizeof(AnvizClockingRecord) == 40);
static_assert(sizeof(AnvizPersonRecord) == 48);

class IAnvizSdk {
  public:
    virtual ~IAnvizSdk() = default;

    virtual int32_t CKT_RegisterUSB(int32_t deviceId, int32_t reserved) = 0;
    virtual int32_t CKT_RegisterNet(int32_t deviceId, const char* address) = 0;
    virtual int32_t CKT_RegisterNetWithPort(int32_t deviceId, int32_t port, const char* address) = 0;
    virtual int32_t CKT_GetDeviceInfo(int32_t deviceId, AnvizDeviceInfo* info) = 0;
    virtual int32_t CKT_UnregisterDevice(int32_t deviceId) = 0;

    virtual int32_t CKT_GetClockingNewRecordEx(int32_t deviceId, int32_t* handle) = 0;
    // 0 ends the list; else `records` points to `count` AnvizClockingRecord.
    virtual int32_t CKT_GetClockingRecordProgress(int32_t handle, int32_t* unused, int32_t* count,
                                                  void** records) = 0;
    virtual int32_t CKT_FreeMemory(void* memory) = 0;
    // Mode 0: clear the punches; 1: mark all new ones old; 2: mark the first `count` old.
    virtual int32_t CKT_ClearClockingRecord(int32_t deviceId, int32_t mode, int32_t count) = 0;

    virtual int32_t CKT_ListPersonInfoEx(int32_t deviceId, int32_t* handle) = 0;
    // 0 ends the list; else `records` points to `count` AnvizPersonRecord.
    virtual int32_t CKT_ListPersonProgress(int32_t handle, int32_t* unused, int32_t* count, void** records) = 0;
    // The SDK may write into the record.
    virtual int32_t CKT_ModifyPersonInfo(int32_t deviceId, AnvizPersonRecord* person) = 0;
    virtual int32_t CKT_GetFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, void** data,
                                      int32_t* length) = 0;
    virtual int32_t CKT_PutFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, const void* data,
                                      int32_t length) = 0;
    virtual int32_t CKT_DeleteAllPersonInfo(int32_t deviceId) = 0;

    virtual int32_t CKT_SetDeviceDate(int32_t deviceId, int16_t year, uint8_t month, uint8_t day) = 0;
    virtual int32_t CKT_SetDeviceTime(int32_t deviceId, uint8_t hour, uint8_t minute, uint8_t second) = 0;
    virtual int32_t CKT_SetDateTimeFormat(int32_t deviceId, int32_t dateFormat, int32_t timeFormat) = 0;
    virtual int32_t CKT_SetWorkCode(int32_t deviceId, int32_t allowed) = 0;
    virtual int32_t CKT_SetRepeatKQ(int32_t deviceId, int32_t minutes) = 0;
    virtual int32_t CKT_SetSleepTime(int32_t deviceId, int32_t minutes) = 0;
    virtual int32_t CKT_SetAutoUpdate(int32_t deviceId, int32_t enabled) = 0;
};

}  // namespace sdk
