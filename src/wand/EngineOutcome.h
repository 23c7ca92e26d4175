#pragma once
// What one call of the wand engine came to, read from the trace codes it
// sent to the specific window: the cause of a failure in words, with the
// engine's error codes behind it, for the user's boxes, the communications
// window and the event log.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class EngineOutcome {
  public:
    // Every status text of the call, in order (progress texts are passed over).
    void Add(const std::string& text);
    void Clear() { codes_.clear(); }

    // A failed call's cause: "no wand answered the wake (engine EN130.E40,
    // EN320.E20)"; result -1 is a stop by the user.
    std::string Cause(int16_t result) const;

    // What the engine had last written to the wand when it heard the
    // caller's stop ("program record 3 (21 bytes)", "nothing"); empty when
    // it heard none in the call.
    std::string LastSent() const;

    // The meaning of one error code; empty when it names no cause.
    static std::string Meaning(const std::string& code);

  private:
    std::vector<std::string> codes_;
};

}  // namespace qv
