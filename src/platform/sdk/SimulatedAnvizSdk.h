#pragma once
// The D-Series SDK with simulated clocks: one reached over USB, others by
// address and port, each with its own id, new and old punches, persons,
// templates and settings. Lists come in batches of BatchSize; memory handed
// out is counted until freed. Any call can be made to fail (result 0), a
// clock can answer late or not at all, and every call is logged with its
// arguments ("CKT_RegisterUSB(0,0)"); person records and templates are
// logged without passwords or template bytes.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdk/IAnvizSdk.h"
#include "platform/sdk/SimulatedRefill.h"

namespace sdk {

class SimulatedAnvizSdk : public IAnvizSdk {
  public:
    struct Punch {
        int32_t personId = 0;
        int32_t status = 0;
        int32_t workCode = 0;
        // As the record carries it, e.g. "2024-03-15 08:00:00".
        std::string dateTime;
    };
    struct Clock {
        int32_t id = 0;
        std::vector<Punch> newPunches;
        std::vector<Punch> oldPunches;
        // By person id; FingerFlags follow the templates.
        std::map<int32_t, AnvizPersonRecord> persons;
        // By person id and finger.
        std::map<std::pair<int32_t, int32_t>, std::string> templates;
        // Last values set; -1 never set.
        int32_t dateFormat = -1, timeFormat = -1, workCodes = -1, repeatMinutes = -1, sleepMinutes = -1,
                autoUpdate = -1;
        std::string date;  // "2024-03-15"
        std::string time;  // "08:30:00"
        // New punches made again for each call once emptied, when its line asks for it.
        SimulatedRefill::Device refill;

        void AddPerson(int32_t id, const std::string& password, int32_t privilege);
    };

    static constexpr int32_t kDefaultPort = 5010;
    static constexpr const char* kClocksFile = "SimulatedAnvizClocks.txt";

    // Clocks from a text file, one a line: "usb <id> <new punches> [refill]"
    // or "<address>[:<port>] <id> <new punches> [refill]"; the punches are
    // badges 1 up, today from 08:00 a minute apart. With "refill" the clock
    // makes that many new ones for each call (SimulatedRefill). A missing file
    // adds nothing; false when a line cannot be read (it is skipped).
    bool LoadFile(const std::string& path);

    Clock& AddUsbClock(int32_t id);
    Clock& AddNetworkClock(const std::string& address, int32_t port, int32_t id);
    // The clock registered under the id; nullptr when none.
    Clock* Registered(int32_t deviceId);

    int32_t BatchSize = 100;
    // Batches handed out ahead of a list's own, with these counts (0 and
    // negative ones too), each with a block of memory to be freed.
    std::deque<int32_t> OddBatches;
    // Empty batches (count 0, result 1) handed out once a list is done before
    // it says so; negative: for ever.
    int EmptyBatchesAtEnd = 0;
    // Names of calls that return 0 ("CKT_SetDeviceDate").
    std::set<std::string> Failing;
    // Each call that asks the clock (all but registering, unregistering and
    // freeing memory) is answered AnswerDelay late; a Silent clock answers
    // none, and each such call fails (0) once the SDK's own time-out,
    // NoAnswerWait, is over. The window runs meanwhile and a stop ends the
    // wait; the call then answers as it would have.
    std::chrono::milliseconds AnswerDelay{0};
    bool Silent = false;
    std::chrono::milliseconds NoAnswerWait{2000};
    std::vector<std::string> Calls;
    // Told of every call as it is logged, before it acts.
    std::function<void(const std::string&)> OnCall;
    // Blocks handed out and not yet freed.
    size_t Outstanding() const { return memory_.size(); }

    int32_t CKT_RegisterUSB(int32_t deviceId, int32_t reserved) override;
    int32_t CKT_RegisterNet(int32_t deviceId, const char* address) override;
    int32_t CKT_RegisterNetWithPort(int32_t deviceId, int32_t port, const char* address) override;
    int32_t CKT_GetDeviceInfo(int32_t deviceId, AnvizDeviceInfo* info) override;
    int32_t CKT_UnregisterDevice(int32_t deviceId) override;
    int32_t CKT_GetClockingNewRecordEx(int32_t deviceId, int32_t* handle) override;
    int32_t CKT_GetClockingRecordProgress(int32_t handle, int32_t* unused, int32_t* count, void** records) override;
    int32_t CKT_FreeMemory(void* memory) override;
    int32_t CKT_ClearClockingRecord(int32_t deviceId, int32_t mode, int32_t count) override;
    int32_t CKT_ListPersonInfoEx(int32_t deviceId, int32_t* handle) override;
    int32_t CKT_ListPersonProgress(int32_t handle, int32_t* unused, int32_t* count, void** records) override;
    int32_t CKT_ModifyPersonInfo(int32_t deviceId, AnvizPersonRecord* person) override;
    int32_t CKT_GetFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, void** data,
                              int32_t* length) override;
    int32_t CKT_PutFPTemplate(int32_t deviceId, int32_t personId, int32_t finger, const void* data,
                              int32_t length) override;
    int32_t CKT_DeleteAllPersonInfo(int32_t deviceId) override;
    int32_t CKT_SetDeviceDate(int32_t deviceId, int16_t year, uint8_t month, uint8_t day) override;
    int32_t CKT_SetDeviceTime(int32_t deviceId, uint8_t hour, uint8_t minute, uint8_t second) override;
    int32_t CKT_SetDateTimeFormat(int32_t deviceId, int32_t dateFormat, int32_t timeFormat) override;
    int32_t CKT_SetWorkCode(int32_t deviceId, int32_t allowed) override;
    int32_t CKT_SetRepeatKQ(int32_t deviceId, int32_t minutes) override;
    int32_t CKT_SetSleepTime(int32_t deviceId, int32_t minutes) override;
    int32_t CKT_SetAutoUpdate(int32_t deviceId, int32_t enabled) override;

  private:
    // Logs the call; false when it is made to fail.
    bool Call(const std::string& name, const std::string& arguments);
    int32_t Register(const std::string& name, const std::string& arguments, int32_t deviceId, Clock* clock);
    // Copies the items into memory handed out, `batch` at a time.
    struct Listing {
        std::vector<char> bytes;
        size_t itemSize = 0;
        size_t next = 0;
    };
    int32_t NextBatch(int32_t handle, int32_t* count, void** records);
    // Adds the clock's `count` new punches, badges 1 up.
    void Fill(Clock& clock, int32_t count);

    std::vector<std::unique_ptr<Clock>> clocks_;
    Clock* usb_ = nullptr;
    std::map<std::string, Clock*> network_;
    std::map<int32_t, Clock*> registered_;
    std::map<int32_t, Listing> listings_;
    int32_t nextHandle_ = 1;
    std::map<void*, std::unique_ptr<char[]>> memory_;
    SimulatedRefill refill_;
};

}  // namespace sdk
