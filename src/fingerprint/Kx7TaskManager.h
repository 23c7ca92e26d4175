#pragma once
// The queue of clock tasks ("ClockTasks" of the current company's clock
// database), addressed by clock id (location id, "_", address). Queued when a
// clock joins the poll list or a user is enrolled on another clock; run and
// deleted at the clock's next visit. Every value is bound, never spliced in.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class Kx7Clock;

class Kx7TaskManager {
  public:
    // Queues "Load All Users" for the clock.
    void CreateAddAllEmployees(const std::string& clockId);
    // Drops every task of the clock.
    void DeleteAllTasks(const std::string& clockId);
    // Queues "Add User" for every poll-list clock but the excluded one.
    void CreateAddEmployee(int32_t badge, const std::string& excludedClockId);
    // Queues "Remove User" for every poll-list clock.
    void CreateRemoveEmployee(int32_t badge);
    // Runs the clock's tasks in queue order, then deletes the rows it loaded
    // (a row queued meanwhile runs at the next visit). An error leaves every
    // row queued; the status window is closed either way.
    void ProcessTasks(Kx7Clock& clock);

  private:
    static std::vector<std::string> GetOtherClockIds(const std::string& excludedClockId);
    static void Queue(int32_t task, int32_t badge, const std::string& excludedClockId);
};

}  // namespace qv
