#pragma once
// What an ATS Auto session shows between its polls: the status line says
// which entry is polled next and when, after a poll also what that poll gave,
// and the communications window gets a line each time the next poll is known.
#include <string>

#include "platform/classlib/Variant.h"

namespace qv {

class IPollList;

class AtsAutoStatus {
  public:
    // The poll list's next entry is not due yet (the grid stands on it, its
    // due time in SessionState::mNextEntryTime).
    void Waiting(IPollList& grid);
    // What the poll of an entry gave ("2 record(s) taken"), kept in the status
    // line until the poll after.
    void Polled(const std::string& name, const std::string& outcome);

  private:
    void Show() const;

    std::string outcome_;
    std::string next_;
    // The entry and due time shown last: each is announced once.
    std::string shownKey_;
    classlib::OleDate shownDue_;
};

}  // namespace qv
