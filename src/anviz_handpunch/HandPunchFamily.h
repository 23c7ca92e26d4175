#pragma once
// Plugs the HandPunch session loops into the session control's table of
// family entry points and loads the readers' departments. Called once at
// start-up; a department file that cannot be read leaves the list empty.
namespace qv {

class HandPunchFamily {
  public:
    static void Register();
};

}  // namespace qv
