#pragma once
// The HandPunch readers on an RS-485 line (transmission method 3) or a
// direct serial line (method 2), hosted by the main window: the serial frame
// FF 0A address command length data checksum FF, and the loop that greets
// every reader, shows the start text on reader 1 and polls the readers round
// after round until End, importing each punch record with its reader's
// department. Each visit says in the communications window what the reader
// gave (RsiSession::ShowVisit).
#include <cstdint>
#include <string>

namespace qv {

class RsiLanLoop {
  public:
    // Retransmissions one poll may ask for.
    static constexpr int kMaxResends = 10;
    // The frame's address is one byte.
    static constexpr int32_t kMaxAddress = 255;

    struct Exchange {
        // The reply command, length byte and data; empty without a reply.
        std::string data;
        bool noReply = true;
        bool checksumOk = false;
        // The address the reply carries (the polled one, unless the line mixes them up).
        int32_t replyAddress = -1;
    };

    // One exchange with one reader: sends the frame, waits PauseSec(0)
    // seconds (yielding) and reads what came. Each exchange starts empty: a
    // reply too short for its frame is none. Only the reply's own checksum
    // decides: it answered the poll of this address, whatever address it carries.
    static Exchange SendRsiCommand(int32_t address, const std::string& command, const std::string& data);
    // The two's complement of the byte sum.
    static uint8_t RsiChecksum(const std::string& text);
    // The raw text of the last reply (for its hex dump).
    static const std::string& LastReply();

    // The session loop; returns when End stopped it.
    static void LANLoopRSI();
};

}  // namespace qv
