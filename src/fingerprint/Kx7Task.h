#pragma once
// One clock task run on a connected clock: 0 "Load All Users" (every active
// employee's users and templates), 1 "Add User", 2 "Remove User", 3
// "Reload User" (remove, then add). Other codes do nothing.
#include <cstdint>
#include <optional>

namespace qv {

class Kx7Clock;
class Kx7EnrollmentList;

class Kx7Task {
  public:
    enum Code : int32_t { LoadAllUsers = 0, AddUser = 1, RemoveUser = 2, ReloadUser = 3 };

    // A missing badge is 0.
    void Init(int32_t taskCode, std::optional<int32_t> badge);
    int32_t TaskCode() const { return taskCode_; }
    int32_t Badge() const { return badge_; }

    // Errors (database, control) reach the caller.
    void ProcessTask(Kx7Clock& clock);

  private:
    void LoadUser(Kx7Clock& clock);

    int32_t taskCode_ = 0;
    int32_t badge_ = 0;
};

}  // namespace qv
