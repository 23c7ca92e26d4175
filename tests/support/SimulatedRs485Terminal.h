#pragma once
// ZON terminals on one RS-485 multidrop line, seen from the terminals' side.
// Each station has an id (1 to 32): it answers polls (ENQ, id + 31) with EOT
// or its next data frame (SOH, address, sequence, STX "1" sequence 128 255,
// payload, pad, ETX, CRC-16 low and high), resends a frame until it is
// acknowledged, answers reset requests, confirms hours replies with "HRR",
// and can be told to ask for a reset, fall silent or spoil its next frame.
//
// The host's frames are read when it drops RTS, as a terminal answers only
// once the line is free; frames written while RTS was down are counted. With
// echo set the line returns every byte the host sends, as a two-wire line does.
// On a line without RTS (a pseudo-terminal) Receive takes the host's bytes as
// they come and tells the frames apart by their contents.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeSerialLine.h"

namespace qv::test {

class SimulatedRs485Terminal {
  public:
    // An hours reply as the station read it.
    struct HoursReply {
        std::string hours;  // the text after "Hours: ", without the pad
        char pad = 0;
        bool crcOk = false;
        bool sequenceOk = false;
    };

    class Station {
      public:
        explicit Station(int id) : id_(id) {}
        int Id() const { return id_; }

        // A punch line in the ZON 2.x form, sent when it is the station's turn.
        void QueuePunch(const std::string& zonLine) { queue_.push_back(zonLine); }
        // "HRS" FS badge FS YYMMDDHHMM.
        void QueueHoursRequest(int32_t badge, const std::string& stamp);
        // Any payload as it stands.
        void QueuePayload(const std::string& payload) { queue_.push_back(payload); }
        // The next poll is answered with SOH S FF FF.
        void RequestReset() { wantsReset_ = true; }
        void SetSilent(bool silent) { silent_ = silent; }
        // The next data frame goes out once with a wrong CRC, or once with
        // the sequence after the right one; its resend is good.
        void CorruptNextCrc() { corruptCrc_ = true; }
        void SkipNextSequence() { skipSequence_ = true; }
        // The ACK of the punch that follows the first `delivered` ones never
        // reaches the station: it keeps that punch and sends it again, as
        // after the host died before its ACK went out.
        void LoseAckAfter(size_t delivered) { loseAckAfter_ = delivered; }
        // A punch's ACK was lost.
        bool AckLost() const { return ackLost_; }

        // What the host sent to this station, in order: "poll", "reset",
        // "reset-ack", "ack", "nak", "hours".
        const std::vector<std::string>& Received() const { return received_; }
        // Payloads the host acknowledged, in order.
        const std::vector<std::string>& Delivered() const { return delivered_; }
        const std::vector<HoursReply>& HoursReplies() const { return hoursReplies_; }
        // Data frames sent again after a NAK or a missing acknowledgement.
        int Resends() const { return resends_; }
        bool HasPending() const { return outstanding_.has_value() || !queue_.empty(); }

      private:
        friend class SimulatedRs485Terminal;
        // The answer to one host frame; empty for none.
        std::string Answer(const std::string& frame);
        std::string DataFrame(const std::string& payload);
        void ReadHoursReply(const std::string& frame);

        int id_;
        std::deque<std::string> queue_;
        std::optional<std::string> outstanding_;
        bool sentOnce_ = false;
        int sendSequence_ = 32;
        int replySequence_ = 32;
        bool wantsReset_ = false;
        bool silent_ = false;
        bool corruptCrc_ = false;
        bool skipSequence_ = false;
        std::optional<size_t> loseAckAfter_;
        bool ackLost_ = false;
        std::vector<std::string> received_;
        std::vector<std::string> delivered_;
        std::vector<HoursReply> hoursReplies_;
        int resends_ = 0;
    };

    explicit SimulatedRs485Terminal(FakeSerialLine& line, bool echo = false);
    // Served through Receive only.
    SimulatedRs485Terminal() = default;
    ~SimulatedRs485Terminal();
    SimulatedRs485Terminal(const SimulatedRs485Terminal&) = delete;
    SimulatedRs485Terminal& operator=(const SimulatedRs485Terminal&) = delete;

    Station& AddStation(int id);
    Station& At(int id) { return *stations_.at(id); }
    const std::map<int, std::unique_ptr<Station>>& Stations() const { return stations_; }

    // Frames the host wrote while RTS was down.
    int FramesWithoutRts() const { return framesWithoutRts_; }
    // Host frames that no station could read.
    const std::vector<std::string>& Unreadable() const { return unreadable_; }

    // The host's bytes from a line without RTS; returns the stations' answers.
    std::string Receive(const std::string& bytes);

    // CRC-16/ARC of the bytes, worked bit by bit.
    static uint16_t Crc16(const std::string& bytes);

  private:
    void OnWrite(const std::string& bytes);
    void OnRtsDropped();
    // The answer of the station a whole host frame is for; empty for none.
    std::string Dispatch(const std::string& frame);
    Station* Addressed(uint8_t address, int offset);

    FakeSerialLine* line_ = nullptr;
    bool echo_ = false;
    std::string frame_;
    // What Receive holds of a frame not yet complete.
    std::string stream_;
    std::map<int, std::unique_ptr<Station>> stations_;
    int framesWithoutRts_ = 0;
    std::vector<std::string> unreadable_;
};

}  // namespace qv::test
