#pragma once
// HandPunch readers at several addresses on one line, seen from the readers'
// side of the serial frame FF 0A address command length data checksum FF.
// They answer ";", "P", "M" (the next data-log record, or an empty reply)
// and "m" (the last reply again) with FF 0A address command length data
// checksum, and one trailing byte more on a direct line (not on RS-485). A
// reader keeps the record it sent, first in its log, until its next "M": "m"
// sends it again, also on a later connection; an emptied reader answers "m"
// with its last reply.
// They react inside each write of the code on a FakeSerialLine, or from a
// timer of the window thread that serves the master side of a PseudoTerminal.
// Hooks: bad checksums, silence, a reply from another address, a short reply,
// late replies (on a PseudoTerminal).
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/events/Timer.h"
#include "tests/support/LateAnswers.h"

namespace qv::test {

class FakeSerialLine;
class PseudoTerminal;
class PseudoTerminalPeer;

class SimulatedHandReader {
  public:
    struct Reader {
        // Data fields of the punch records still in the log ("8" replies),
        // the one sent and not yet let go of first.
        std::deque<std::string> records;
        // The front of records was sent; the next "M" lets go of it.
        bool sent = false;
        // The data of the last reply to "M", which "m" sends again (empty: an empty reply).
        std::string lastReply;
        // The next replies to "M" and "m" sent with a wrong checksum; negative: all of them.
        int badChecksums = 0;
        bool silent = false;
        // Replies carry this address instead (0: its own).
        int otherAddress = 0;
        bool shortReply = false;
    };

    // trailingByte: a direct serial line, where one byte follows the checksum.
    SimulatedHandReader(std::vector<int> addresses, bool trailingByte);
    ~SimulatedHandReader();

    void Attach(FakeSerialLine& line);
    // Served every millisecond by a timer of the window thread (it runs inside the code's waits).
    void Attach(PseudoTerminal& pty);
    // Takes what the program sent; returns the readers' answer.
    std::string Receive(std::string_view bytes);

    std::map<int, Reader> readers;
    // Each answer on a PseudoTerminal goes out this long after its request.
    void SetAnswerDelay(std::chrono::milliseconds delay) { late_.SetDelay(delay); }

    // --- what happened: (address, command) of every good frame, and the data of "P" ---
    const std::vector<std::pair<int, char>>& Frames() const { return frames_; }
    int CountOf(int address, char command) const;
    const std::string& StartText() const { return startText_; }
    int BadFrames() const { return badFrames_; }

    // A punch's data field: reader byte, 0, minute, hour, day, month, year,
    // 7, five badge bytes (packed decimal), key, four tracking bytes.
    static std::string PunchData(uint8_t reader, uint32_t badge, uint8_t key, std::string tracking = std::string(4, '\0'));
    static uint8_t Checksum(std::string_view bytes);

  private:
    std::string Answer(int address, char command, const std::string& data);
    std::string Frame(int address, char command, const std::string& data, bool goodChecksum) const;

    bool trailingByte_;
    std::unique_ptr<PseudoTerminalPeer> ptyPeer_;
    LateAnswers late_;
    events::Timer lateTimer_{1};
    std::string in_;
    std::vector<std::pair<int, char>> frames_;
    std::string startText_;
    int badFrames_ = 0;
};

}  // namespace qv::test
