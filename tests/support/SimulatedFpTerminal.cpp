/*
 * Takes requests from the master side of a pseudo-terminal, optionally through a simulated modem,
 * and queues replies with the time they fall due. Take splits the input into modem lines, request
 * frames and bulk blocks; a good frame for this id goes through Answer, Reply and ApplyFault to
 * Emit. There are two ways to drive it: Attach with repeated Serve calls, or Start, which does
 * everything on its own thread in real time at the line rate. Both work on the same input and
 * output buffers, so an object uses one of them at a time. Stop ends either one.
 */
#include "tests/support/SimulatedFpTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/classlib/Clock.h"
#include "platform/serial/LineRate.h"

namespace qv::test {

namespace {

using namespace std::chrono_literals;

// Small enough that the line discipline takes a whole piece at once.
constexpr size_t kPiece = 2048;
// Upper limit for waits on real time, so that bytes that never arrive delay a turn but cannot hang
// it.
constexpr auto kRealWaitLimit = 5s;

// Most significant byte first: 00 00 01 02 gives 258. The inner cast keeps bytes from 0x80 up from
// being sign-extended. Four bytes must be present from at on.
uint32_t Wire32At(std::string_view bytes, size_t at) {
    auto b = [&](size_t i) { return uint32_t{static_cast<uint8_t>(bytes[at + i])}; };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The same length and seed give the same bytes each time: seed 3 starts 3, 10, 17 and wraps at
// 256.
std::string Pattern(size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
}

// If the ioctl fails, the count stays 0 and the descriptor looks empty.
int Unread(int fd) {
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return count;
}

}  // namespace

SimulatedFpTerminal::SimulatedFpTerminal(int32_t id) : networkId(id) {}

SimulatedFpTerminal::~SimulatedFpTerminal() {
    // The threads hold this and must be joined before the members go.
    Stop();
}

void SimulatedFpTerminal::SetNumber(const std::string& command, int32_t value) {
    values[command] = Wire32(static_cast<uint32_t>(value));
}

// A positive count is used up by one per reply, 0 means no fault and a negative count never runs
// out. A new call replaces the command's earlier fault.
void SimulatedFpTerminal::SetFault(const std::string& command, Fault fault, int times) {
    faults_[command] = {fault, times};
}

// While offline, Take reads the input as modem lines; frames are taken once a dial answer starts
// with "CONNECT".
void SimulatedFpTerminal::UseModem(Modem modem) {
    modem_ = true;
    modemSettings_ = std::move(modem);
}

// Requests for other ids are included, since TakeFrame records them before it looks at the id.
// Frames with a bad sum are not.
std::vector<std::string> SimulatedFpTerminal::Commands() const {
    std::vector<std::string> commands;
    for (const Request& r : requests_) commands.push_back(r.command);
    return commands;
}

size_t SimulatedFpTerminal::CountOf(const std::string& command) const {
    return std::count_if(requests_.begin(), requests_.end(),
                         [&](const Request& r) { return r.command == command; });
}

// --- frames ---

uint8_t SimulatedFpTerminal::Sum(std::string_view bytes) {
    // Wraps at 256: 0xFF and 0x02 add up to 0x01.
    uint8_t sum = 0;
    for (char c : bytes) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

std::string SimulatedFpTerminal::Wire32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The length is that of the whole reply: 4 bytes of id, 8 zero bytes, the payload and 2 sum bytes.
// A length of 18 thus leaves 4 for the payload, which is cut or filled with zeros before it is
// summed. A length below 14 would wrap around.
std::string SimulatedFpTerminal::ValueReply(size_t length, std::string payload) const {
    payload.resize(length - 14, '\0');
    const uint8_t sum = Sum(payload);
    return Wire32(static_cast<uint32_t>(networkId)) + std::string(8, '\0') + payload + static_cast<char>(sum) +
           static_cast<char>(~sum);
}

std::string SimulatedFpTerminal::UploadReply(const std::string& data) {
    const uint8_t sum = Sum(data);
    // The explicit 4 is needed because the marker contains a zero byte, at which the literal would
    // otherwise end. The sum covers the data, not the marker.
    return std::string("\xAA\x55\x00\xFF", 4) + data + static_cast<char>(sum) + static_cast<char>(~sum);
}

// --- taking bytes ---

void SimulatedFpTerminal::Take(std::string_view bytes, Clock::time_point now) {
    received_ += bytes;
    in_ += bytes;
    // A byte takes 10 bits on the wire, so 96 bytes at 9600 take 0.1 s. Starting from the later of
    // the two times makes chunks queue up behind input that is still on its way.
    if (rate_ > 0) {
        // The reply can only start once the request is through the wire.
        inputDoneAt_ = std::max(inputDoneAt_, now) +
                       std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           static_cast<double>(bytes.size()) * 10.0 / rate_));
        now = inputDoneAt_;
    }
    // One chunk can hold several items, and an item can change how the rest is read, as a connect
    // or a bulk command does. An incomplete item stays in in_ for the next call.
    for (;;) {
        if (modem_ && !online_) {
            const size_t cr = in_.find('\r');
            if (cr == std::string::npos) return;
            std::string line = in_.substr(0, cr);
            in_.erase(0, cr + 1);
            // Drops the line feed left over from a CR LF ending. If nothing else is in the line,
            // the search gives npos and the whole line is erased.
            line.erase(0, line.find_first_not_of('\n'));
            if (!line.empty()) TakeModemLine(line, now);
            continue;
        }
        // Recognised only where a new frame or block would start, so the same characters inside a
        // frame that is already complete stay data.
        if (modem_ && in_.rfind("+++", 0) == 0) {
            in_.erase(0, 3);
            modemCommands_.push_back({"+++", now});
            online_ = false;
            Emit("\r\nOK\r\n", now + 1s);
            continue;
        }
        if (!TakeFrame(now)) return;
    }
}

void SimulatedFpTerminal::TakeModemLine(const std::string& line, Clock::time_point now) {
    modemCommands_.push_back({line, now});
    if (line.rfind("ATD", 0) == 0) {
        // An empty dial answer stands for a modem that says nothing; the line stays offline.
        if (modemSettings_.dialAnswer.empty()) return;
        Emit("\r\n" + modemSettings_.dialAnswer + "\r\n", now + modemSettings_.dialDelay);
        // Only the start counts: "CONNECT 9600" goes online, "BUSY" does not.
        online_ = modemSettings_.dialAnswer.rfind("CONNECT", 0) == 0;
    } else if (line == "ATH" || line == "AT&F0") {
        Emit("\r\nOK\r\n", now);
    } else {
        Emit("\r\n" + modemSettings_.initAnswer + "\r\n", now);
    }
}

// Returns false when more bytes are needed, with nothing consumed. True means that a frame or
// block was removed, good or bad, and Take should look again.
bool SimulatedFpTerminal::TakeFrame(Clock::time_point now) {
    // A block announced by the last command comes before any new request. It has 4 marker bytes,
    // the data and 2 sum bytes, so 2112 bytes of data take 2118.
    if (bulkExpected_ > 0) {
        const size_t total = bulkExpected_ + 6;
        if (in_.size() < total) return false;
        const std::string data = in_.substr(4, bulkExpected_);
        const uint8_t sum = Sum(data);
        const bool good = in_.compare(0, 4, "\xAA\x55\x00\xFF", 4) == 0 &&
                          static_cast<uint8_t>(in_[total - 2]) == sum &&
                          static_cast<uint8_t>(in_[total - 1]) == static_cast<uint8_t>(~sum);
        if (good) {
            bulk_.push_back(data);
        } else {
            ++badFrames_;
        }
        // A bad block is removed at its expected length too, so the next request starts in the
        // right place.
        in_.erase(0, total);
        bulkExpected_ = 0;
        return true;
    }
    if (in_.size() < 9) return false;
    // The 9 header bytes are id, command and this length, which counts the data and its two sum
    // bytes. Length 6 means 4 data bytes and a frame of 15; length 0 has no sum at all.
    const size_t length = static_cast<uint8_t>(in_[8]);
    const size_t total = length == 0 ? 9 : 9 + length;
    if (in_.size() < total) return false;
    const std::string frame = in_.substr(0, total);
    in_.erase(0, total);
    Request request{static_cast<int32_t>(Wire32At(frame, 0)), frame.substr(4, 4), ""};
    if (length > 0) {
        // One byte cannot hold the two sum bytes, and length - 2 below would wrap around.
        if (length < 2) {
            ++badFrames_;
            return true;
        }
        request.data = frame.substr(9, length - 2);
        const uint8_t sum = Sum(request.data);
        if (static_cast<uint8_t>(frame[total - 2]) != sum ||
            static_cast<uint8_t>(frame[total - 1]) != static_cast<uint8_t>(~sum)) {
            ++badFrames_;
            return true;
        }
    }
    requests_.push_back(request);
    // An id of -1 reaches the terminal whatever its own id is. Requests for another id are
    // recorded but neither answered nor acted on.
    if (request.id == networkId || request.id == -1) Answer(request, now);
    return true;
}

void SimulatedFpTerminal::Answer(const Request& request, Clock::time_point now) {
    const std::string& c = request.command;
    if (c == "DTEM") bulkExpected_ = 2112;
    if (c == "DAPM") bulkExpected_ = 14272;
    // The size is the one set by the test; with 0 no block is awaited and the next bytes are read
    // as a request.
    if (c == "PROG" || c == "DRAW") bulkExpected_ = bulkSize;
    if (c == "ENRL" || c == "CAND") {
        const int32_t id = static_cast<int32_t>(Wire32At(request.data, 0));
        // These two commands get no direct reply. Their outcome, fixed now, is handed out by DEFQ
        // after queueDelay further reads.
        queueWaits_.push_back({{c, id, c == "ENRL" ? enrolOutcome : verifyOutcome}, queueDelay});
    }
    std::string reply = Reply(request);
    // The new id counts from the next request on, since this one has already passed the id check.
    if (c == "SNET") networkId = static_cast<int32_t>(Wire32At(request.data, 0));
    // A command without a reply returns here and does not use up a fault.
    if (!reply.empty()) Emit(ApplyFault(c, std::move(reply)), now);
}

std::string SimulatedFpTerminal::Reply(const Request& request) {
    const std::string& c = request.command;
    const std::string& d = request.data;
    if (c == "STAT") {
        const bool busy = busyStats > 0;
        // Counts down per read: with busyStats at 2, two reads report busy and the third does not.
        if (busy) --busyStats;
        // Bit 0 is the busy flag and the mode sits above it: mode 3 while busy gives 7.
        return ValueReply(15, std::string(1, static_cast<char>(mode << 1 | (busy ? 1 : 0))));
    }
    for (const char* number : {"USEC", "NTEM", "MTEM", "VTEM", "NQUE", "UPAS", "UPTM", "USER", "WQUE", "RQUE"}) {
        // A value never set is created empty here and goes out as zeros, because ValueReply fills
        // it up.
        if (c == number) return ValueReply(18, values[c]);
    }
    // DTXT is answered only if its first word is 0; otherwise it falls through to the empty reply
    // at the end.
    if (c == "UKEY" || (c == "DTXT" && Wire32At(d, 0) == 0)) return ValueReply(15, values[c]);
    if (c == "TIME" || c == "VERS") return ValueReply(22, values[c]);
    if (c == "UPKY") return ValueReply(30, values[c]);
    if (c == "UPMP") return ValueReply(46, values[c]);
    if (c == "UPTX" || c == "UMIS") return ValueReply(78, values[c]);
    if (c == "DEFQ") {
        // Each DEFQ read ages the waiting outcomes. A delay of 0 is ready in the first read and 1
        // in the second; a negative delay never becomes ready.
        for (auto it = queueWaits_.begin(); it != queueWaits_.end();) {
            if (it->readsLeft == 0) {
                commandQueue.push_back(it->entry);
                it = queueWaits_.erase(it);
            } else {
                if (it->readsLeft > 0) --it->readsLeft;
                ++it;
            }
        }
        // The reply has 8 zero bytes and 12 bytes per entry asked for, with zeros where the queue
        // has run out: asking for 2 gives 32 bytes. Entries handed out are gone from the queue,
        // and no sum follows.
        std::string reply(8, '\0');
        for (uint32_t i = 0; i < Wire32At(d, 0); ++i) {
            if (commandQueue.empty()) {
                reply += std::string(12, '\0');
                continue;
            }
            const QueueEntry e = commandQueue.front();
            commandQueue.pop_front();
            reply += e.command.substr(0, 4) + Wire32(static_cast<uint32_t>(e.number)) +
                     Wire32(static_cast<uint32_t>(e.outcome));
        }
        return reply;
    }
    if (c == "DQUE" || c == "DVQR") {
        // Reads a window without removing anything. With two entries queued, start 1 and count 2
        // give the second entry and then 16 zero bytes.
        const uint32_t start = Wire32At(d, 0);
        const uint32_t count = Wire32At(d, 4);
        std::string entries;
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = start + i;
            entries += at < verifyQueue.size() ? verifyQueue[at] : std::string(16, '\0');
        }
        const uint8_t sum = Sum(entries);
        return std::string(8, '\0') + entries + static_cast<char>(sum) + static_cast<char>(~sum);
    }
    if (c == "TLST") {
        std::string words;
        for (uint32_t w : templateList) words += Wire32(w);
        // The end word is sent even for an empty list, whose reply is just these 4 bytes.
        return words + Wire32(0xFFFFFFFFu);
    }
    if (c == "URAW") {
        // Made up at the first request and kept, so repeated uploads are identical.
        if (image.empty()) image = Pattern(39809, 3);
        return UploadReply(image);
    }
    if (c == "IENR") {
        // The id comes from the request that first finds this empty. Later requests get the same
        // bytes, whatever id they name.
        if (enrolled.empty()) enrolled = Wire32(Wire32At(d, 0)) + Pattern(2116, 5);
        return UploadReply(enrolled);
    }
    if (c == "UTEM" || c == "UTNM") {
        const int32_t id = static_cast<int32_t>(Wire32At(d, 0));
        auto it = templates.find(id);
        if (it == templates.end()) {
            // An unknown id gets a made-up template of 4 + 4 + 4 + 2100 = 2112 bytes, the size
            // DTEM expects. It is stored, so the next request for that id returns the same one.
            it = templates.emplace(id, Wire32(static_cast<uint32_t>(id)) + Wire32(7) + Wire32(9) + Pattern(2100, 1))
                     .first;
        }
        return UploadReply(it->second);
    }
    return "";
}

std::string SimulatedFpTerminal::ApplyFault(const std::string& command, std::string reply) {
    auto it = faults_.find(command);
    if (it == faults_.end() || it->second.second == 0) return reply;
    if (it->second.second > 0) --it->second.second;
    switch (it->second.first) {
        case Fault::BadSum:
            // The byte before the last is the sum in replies that carry one, so the data stays
            // intact and only the check fails. In DEFQ and TLST replies, which have no sum, a data
            // byte changes instead.
            reply[reply.size() - 2] = static_cast<char>(reply[reply.size() - 2] ^ 0x5A);
            return reply;
        case Fault::Short:
            // A 15-byte reply becomes 11 bytes. One byte is left at the least, so a short reply
            // never turns into a silent one.
            reply.resize(reply.size() > 4 ? reply.size() - 4 : 1);
            return reply;
        case Fault::Long:
            return reply + std::string(8, '\x55');
        case Fault::Silent:
            return "";
    }
    return reply;
}

void SimulatedFpTerminal::Emit(std::string bytes, Clock::time_point at) {
    // Silent faults arrive here as an empty string and leave nothing in the queue.
    if (bytes.empty()) return;
    // In order: nothing overtakes output that is due earlier.
    if (!out_.empty()) at = std::max(at, out_.back().at);
    out_.push_back({at, std::move(bytes)});
}

std::string SimulatedFpTerminal::Due(Clock::time_point now) {
    std::string due;
    // Stopping at the first piece not yet due misses nothing, because Emit keeps the times in
    // ascending order.
    while (!out_.empty() && out_.front().at <= now) {
        due += out_.front().bytes;
        out_.pop_front();
    }
    return due;
}

// --- served ---

uint64_t SimulatedFpTerminal::ProcessWrites() {
    // Read many thousand times a test: one descriptor, read from the start each time.
    static const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    char text[512];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    // This counts bytes written by the whole process, on all its threads and to any file. Serve
    // subtracts this object's own writes from it.
    const char* at = std::strstr(text, "wchar:");
    return at ? std::strtoull(at + 6, nullptr, 10) : 0;
}

void SimulatedFpTerminal::WriteMaster(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(pty_->MasterFd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            // Counted so that Serve does not wait for these bytes as if the code under test had
            // written them.
            ownWrites_ += static_cast<uint64_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The line is full or the call was interrupted: wait up to 10 ms for room and go on
            // with the rest.
            pollfd p{pty_->MasterFd(), POLLOUT, 0};
            poll(&p, 1, 10);
        }
    }
}

void SimulatedFpTerminal::Attach(PseudoTerminal& pty) {
    pty_ = &pty;
    // Taken before the pump starts, so that writes from here on are the ones Serve expects to see
    // on the line.
    writesBase_ = ProcessWrites();
    stop_ = false;
    pump_ = std::thread([this] {
        char buffer[4096];
        while (!stop_) {
            pollfd p{pty_->MasterFd(), POLLIN, 0};
            // The timeout lets the loop notice stop_ while the line is quiet.
            if (poll(&p, 1, 5) <= 0) continue;
            const ssize_t n = pty_->ReadMaster(buffer, sizeof buffer);
            if (n <= 0) continue;
            // Serve reads the buffer and the total on another thread; both change under one lock
            // so that they always match.
            std::lock_guard lock(pumpMutex_);
            pumped_.append(buffer, static_cast<size_t>(n));
            pumpedTotal_ += static_cast<uint64_t>(n);
        }
    });
}

// One turn of the simulation. The wait compares running totals: with a base of 1000, 50 own bytes
// and a counter now at 1250, 200 bytes should have come through, and with 150 pumped so far it
// waits for 50 more.
void SimulatedFpTerminal::Serve() {
    // Everything the code wrote since the last turn is on its way: wait for it.
    const uint64_t wrote = ProcessWrites() - writesBase_ - ownWrites_;
    const auto deadline = std::chrono::steady_clock::now() + kRealWaitLimit;
    std::string bytes;
    for (;;) {
        {
            std::lock_guard lock(pumpMutex_);
            if (pumpedTotal_ >= wrote || std::chrono::steady_clock::now() > deadline) {
                // Writes that never reached the line (another file) are not waited for again.
                if (pumpedTotal_ < wrote) writesBase_ += wrote - pumpedTotal_;
                bytes.swap(pumped_);
                break;
            }
        }
        std::this_thread::sleep_for(50us);
    }
    // Replies fall due by the library's clock, while the wait above runs on real time. Taking
    // input before collecting due output lets a reply without delay go out in this same turn.
    const auto now = classlib::TheClock().SteadyNow();
    if (!bytes.empty()) Take(bytes, now);
    sending_ += Due(now);
    Deliver();
}

// One piece at a time, once the code has read the last one (or discarded
// it), and visible to the code before the turn ends.
void SimulatedFpTerminal::Deliver() {
    const int slave = pty_->SlaveFd();
    // While the code still has unread bytes, the rest stays in sending_ for a later turn. A reply
    // of 5000 bytes therefore needs three turns: 2048, 2048 and 904.
    if (sending_.empty() || Unread(slave) > 0) return;
    const std::string piece = sending_.substr(0, kPiece);
    sending_.erase(0, piece.size());
    WriteMaster(piece);
    const auto deadline = std::chrono::steady_clock::now() + kRealWaitLimit;
    while (Unread(slave) < static_cast<int>(piece.size()) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{slave, POLLIN, 0};
        poll(&p, 1, 1);
        std::this_thread::sleep_for(20us);
    }
}

// Moves the base past whatever the process writes during the action. The action must not write to
// the line itself, as Serve would not wait for those bytes.
void SimulatedFpTerminal::ExcludeWrites(const std::function<void()>& action) {
    const uint64_t before = ProcessWrites();
    action();
    writesBase_ += ProcessWrites() - before;
}

// --- threaded ---

void SimulatedFpTerminal::Start(PseudoTerminal& pty) {
    // No write count is taken here: RunThread reads the line itself and uses neither the pump nor
    // Serve.
    pty_ = &pty;
    stop_ = false;
    thread_ = std::thread([this] { RunThread(); });
}

void SimulatedFpTerminal::RunThread() {
    char buffer[4096];
    Clock::time_point paceStart{};
    uint64_t paced = 0;
    while (!stop_) {
        pollfd p{pty_->MasterFd(), POLLIN, 0};
        // Waits 1 ms at most, so that queued output still goes out on time when no input comes.
        poll(&p, 1, 1);
        const ssize_t n = pty_->ReadMaster(buffer, sizeof buffer);
        const auto now = Clock::now();
        if (n > 0) {
            // Read again with each input, so a change of line rate is followed, and before Take,
            // which uses it for timing. The minimum of 1 keeps the division there valid.
            rate_ = std::max(serial::LineRate::Get(pty_->MasterFd()), 1);
            Take(std::string_view(buffer, static_cast<size_t>(n)), now);
        }
        // Pacing restarts only when the previous output is fully sent; anything that falls due
        // meanwhile waits in out_.
        if (sending_.empty()) {
            sending_ = Due(now);
            paceStart = now;
            paced = 0;
        }
        if (sending_.empty()) continue;
        // Bytes the wire has carried since the reply began, 10 bits each.
        const double seconds = std::chrono::duration<double>(now - paceStart).count();
        // At 9600, 0.05 s allow 48 bytes; if 40 have gone out, 8 more may follow now.
        const uint64_t allowed = static_cast<uint64_t>(seconds * rate_ / 10.0);
        if (allowed <= paced) continue;
        const size_t count = std::min<size_t>(allowed - paced, sending_.size());
        const ssize_t written = write(pty_->MasterFd(), sending_.data(), count);
        if (written > 0) {
            sending_.erase(0, static_cast<size_t>(written));
            // Only what the line accepted is counted; the rest is tried again in the next round.
            paced += static_cast<uint64_t>(written);
        }
    }
}

void SimulatedFpTerminal::Stop() {
    // Set before the joins, since both loops end only on this flag. The joinable checks cover a
    // thread that was never started and a second call, such as the destructor's.
    stop_ = true;
    if (pump_.joinable()) pump_.join();
    if (thread_.joinable()) thread_.join();
}

}  // namespace qv::test
