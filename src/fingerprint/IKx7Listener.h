#pragma once
// What a fingerprint clock reports to its owner (the host manager): a punch
// just delivered (the clock's current punch describes it), and the end of a
// live-event check.
namespace qv {

class Kx7Clock;

class IKx7Listener {
  public:
    virtual ~IKx7Listener() = default;
    virtual void ReceivedPunch(Kx7Clock& clock) = 0;
    virtual void AutoPolled(Kx7Clock& clock) = 0;
};

}  // namespace qv
