#pragma once
// The line under an ATS communicator: it only moves text.
#include <string>

namespace qv {

class IATSConnection {
  public:
    virtual ~IATSConnection() = default;
    // Opens the line and runs the status handshake; true only when the clock answered.
    virtual bool Connect() = 0;
    // Why the last Connect gave false, naming the line or address and what
    // failed ("127.0.0.1:3001: no answer to the status poll of unit 2");
    // empty after a success.
    virtual std::string Failure() const = 0;
    // Hands the text to the line; the classic connections return false, and nobody reads it.
    virtual bool Send(const std::string& text) = 0;
    // Everything that arrived since the last call, without waiting.
    virtual std::string Receive() = 0;
    // Closes the line; a second call is harmless.
    virtual void Disconnect() = 0;
};

}  // namespace qv
