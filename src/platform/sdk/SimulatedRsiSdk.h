#pragma once
// The hand-reader SDK simulated: readers with 28-byte data-log elements at
// sites reached as the SDK reaches them (a socket "10.0.0.5:3001", a modem
// number "COM2:5551234", a direct line "COM2"). It serves the calls of
// IRsiSdk and notes them for tests: select results, element failures,
// readers that answer 1 (busy) until a repeated request, a socket layer
// that will not start, silent or slow readers and modems, and the display
// texts shown. All on one thread.
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sdk/IRsiSdk.h"
#include "platform/sdk/SimulatedRefill.h"

namespace sdk {

class SimulatedRsiSdk : public IRsiSdk {
  public:
    struct Reader {
        std::deque<RsiDataLogElement> log;
        // rsiSetHandReader's result.
        int32_t selectResult = 0;
        // The next element requests that fail with 2.
        int elementFailures = 0;
        // Requests answered 1 before one succeeds; negative: for ever. A
        // repeated request (flag -1) is answered at once. A busy or failed
        // normal request has reached the reader: the repeat gets its reply.
        int busyRequests = 0;
        // The front of the log was sent and is kept until the next normal
        // request (flag 0); a repeat (flag -1) gets lastReply again, also
        // after the reader was emptied.
        bool sent = false;
        RsiDataLogElement lastReply;
        std::vector<std::string> displayTexts;
        // Takes every request and answers none: each call to it fails with
        // kNoResponse once the SDK's own time-out (noAnswerWait) is over.
        bool silent = false;
        // Filled again for each call once emptied, when its line asks for it.
        SimulatedRefill::Device refill;
    };
    using Site = std::map<int32_t, Reader>;

    static constexpr const char* kReadersFile = "SimulatedHandReaders.txt";

    static std::string SocketKey(const std::string& address, int32_t port);
    static std::string ModemKey(int32_t portIndex, const std::string& phone);
    static std::string DirectKey(int32_t portIndex);
    // A punch element of `reader`: badge (packed decimal), key byte, tracking bytes.
    static RsiDataLogElement Punch(uint8_t reader, uint32_t badge, uint8_t key, uint32_t trackingBcd = 0);

    // Readers from a text file, one a line: "<site> <address> <punches>
    // [refill]", the site as SocketKey, ModemKey or DirectKey make it
    // ("127.0.0.1:3001", "COM2:5551234", "COM2"); the punches are badges 1
    // up, today from 08:00 a minute apart, in (key 1) and out (key 3) by
    // turns. With "refill" the reader makes that many new ones for each call
    // (SimulatedRefill). A missing file adds nothing; false when a line cannot
    // be read (it is skipped). What a reader sent and still holds, and its
    // last reply, outlive the program: kept in kHeldFile beside the file and
    // put back here, as a reader keeps them while the program restarts.
    bool LoadFile(const std::string& path);
    static constexpr const char* kHeldFile = "SimulatedHandReaders.held";

    Site& AddSite(const std::string& key) { return sites_[key]; }
    Site* FindSite(const std::string& key);
    void Clear();

    int32_t startupResult = 0;

    // A reader or modem that does not answer: the SDK gives up on it after
    // noAnswerWait. Every answer of a reader, and a modem's to the dial, comes
    // answerDelay late. The window runs meanwhile and a stop ends the wait;
    // the call then answers as it would have.
    static constexpr int32_t kNoResponse = 4;
    std::chrono::milliseconds noAnswerWait{2000};
    std::chrono::milliseconds answerDelay{0};
    // Modem sites (ModemKey) whose modem says nothing: the dial fails after noAnswerWait.
    std::set<std::string> silentModems;

    // --- what happened ---
    // The latest kKeptCalls calls: a simulator serving a long run must not grow.
    static constexpr size_t kKeptCalls = 4096;
    const std::deque<std::string>& Calls() const { return calls_; }
    // Told of every call as it is noted, before it acts: what reached the readers, and when.
    std::function<void(const std::string&)> OnCall;
    // How often each channel handle was closed (the latest kKeptCalls handles).
    const std::map<int32_t, int>& Closes() const { return closes_; }
    int32_t OpenChannels() const;

    int32_t rsiStartupWsock() override;
    int32_t rsiInitWsock(const std::string& address, int32_t port) override;
    int32_t rsiCloseWsock(int32_t channel) override;
    int32_t rsiCleanupWsock() override;
    int32_t rsiInstallChannel(int32_t port) override;
    int32_t rsiSetModemInitString(int32_t channel, const std::string& init) override;
    int32_t rsiOpenModemChannel(int32_t channel, int32_t rate, const std::string& phone, int32_t flag) override;
    int32_t rsiOpenDirectChannel(int32_t channel, int32_t rate) override;
    int32_t rsiCloseChannel(int32_t channel) override;
    int32_t rsiSetHandReader(int32_t channel, int32_t address, RsiReaderStatus& status) override;
    int32_t rsiGetDataLogElement(int32_t channel, RsiDataLogElement& element, int32_t flag) override;
    int32_t rsiHereIsDisplayMessage(int32_t channel, const RsiDisplayMessage& message) override;

  private:
    struct Channel {
        int32_t portIndex = -1;
        std::string site;  // empty until opened
        int32_t reader = -1;
    };
    Reader* Current(int32_t channel);
    // Adds the reader's `count` punches: badges 1 up, in and out by turns.
    void Fill(Reader& reader, int32_t address, int32_t count);
    int32_t Close(int32_t channel);
    void Note(std::string call);
    // The time a reader or modem takes on the line.
    static void Await(std::chrono::milliseconds span);
    // A normal request: the record sent goes, the next one is the reply.
    void Advance(Reader& reader);
    void SaveHeld();
    void LoadHeld();

    std::map<std::string, Site> sites_;
    std::map<int32_t, Channel> channels_;
    int32_t nextChannel_ = 1;
    std::deque<std::string> calls_;
    SimulatedRefill refill_;
    std::map<int32_t, int> closes_;
    std::string heldFile_;
};

}  // namespace sdk
