#pragma once
// Plugs the TC100/TC200 (type 10) and D-Series (type 11) session loops into
// the session control's table of family entry points. Called once by the
// program's entry.
namespace qv {

class AnvizFamily {
  public:
    static void Register();
};

}  // namespace qv
