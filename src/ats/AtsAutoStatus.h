#pragma once
// What an ATS Auto session shows between its polls: the status line says
// which entry is polled next and when, after a poll also what that poll gave,
// and the communications window gets a line each time the next poll is known.
#include <string>

#include "core/NextPollStatus.h"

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
    std::string outcome_;
    NextPollStatus next_;
};

}  // namespace qv
