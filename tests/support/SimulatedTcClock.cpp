/*
 * Plays a time clock that takes requests in parentheses, keeps staff, templates, settings and
 * punches in memory, and queues its output in outbox_. Take cuts requests out of inbox_ and hands
 * each to Answer. Output leaves through Receive, which applies the reply delay, line pacing, chunk
 * size and endless output, or through TakeOutput alone. A caller can use Send and Receive directly
 * or have a PseudoTerminal served: the timer goes through Receive, while the thread calls
 * TakeOutput and can pace by wire time instead.
 */
#include "tests/support/SimulatedTcClock.h"

#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/Timer.h"
#include "tests/support/PseudoTerminal.h"

namespace qv::test {

namespace {

const std::string kStartMark = "\xC0\xC0";

}  // namespace

SimulatedTcClock::SimulatedTcClock() = default;

SimulatedTcClock::~SimulatedTcClock() {
    StopServing();
}

// Badge 7 on 1 March 2009 at 08:05:00 with type 1 becomes (1,7,090301,080500,1).
void SimulatedTcClock::AddPunch(int32_t badge, classlib::OleDate when, int32_t type) {
    AddPunchLine(classlib::CompositeFormat("(1,{0},{1:yyMMdd},{1:HHmmss},{2})", badge, when, type));
}

void SimulatedTcClock::AddPunchLine(const std::string& line) {
    punches_.push_back(line);
}

void SimulatedTcClock::AddPunches(int count) {
    // With made_ at 4 the punch has badge 5, 08:04 and type 0; the count runs on across calls, so
    // a later batch gets new badges.
    for (int i = 0; i < count; ++i, ++made_)
        AddPunch(made_ + 1, classlib::DateTimeSerial(2009, 3, 1, 8, made_, 0), made_ % 2);
}

void SimulatedTcClock::AddTemplate(int32_t badge, int32_t number, const std::string& body) {
    templates[{badge, number}] = kStartMark + body + "\xC0";
}

// Changes only the flag and the count: queued output and half a request stay across a reconnect.
void SimulatedTcClock::Connect() {
    connected_ = true;
    ++connects_;
}

void SimulatedTcClock::Disconnect() {
    connected_ = false;
    ++disconnects_;
}

void SimulatedTcClock::Send(const std::string& data) {
    Take(data);
}

std::string SimulatedTcClock::Receive() {
    const auto now = classlib::TheClock().SteadyNow();
    if (endless_ && endlessEvery.count() == 0) return std::string(512, 'x');
    if (endless_) {
        if (now < nextTrickle_) return {};
        nextTrickle_ = now + endlessEvery;
        return "x";
    }
    if (now < readyAt_) return {};
    if (lineEvery.count() > 0 && !outbox_.empty()) {
        // One line leaves per call and the next waits lineEvery; without CR LF the rest goes out
        // whole.
        readyAt_ = now + lineEvery;
        const size_t end = outbox_.find("\r\n");
        return TakeOutput(end == std::string::npos ? outbox_.size() : end + 2);
    }
    return TakeOutput(chunkSize == 0 ? outbox_.size() : chunkSize);
}

std::string SimulatedTcClock::TakeOutput(size_t maxCount) {
    std::string out = outbox_.substr(0, maxCount);
    outbox_.erase(0, out.size());
    bytesOut_ += out.size();
    return out;
}

void SimulatedTcClock::Take(const std::string& bytes) {
    bytesIn_ += bytes.size();
    inbox_ += bytes;
    for (;;) {
        // Template bytes are binary and may contain parentheses, so while one is due nothing is
        // read as a request.
        if (awaitingTemplate_) {
            const size_t mark = inbox_.find(kStartMark);
            // Searching from mark + 2 keeps the start mark's own bytes from passing as the end
            // mark. The template is stored with its marks, as AddTemplate stores it.
            const size_t end = mark == std::string::npos ? mark : inbox_.find('\xC0', mark + 2);
            if (end == std::string::npos) return;
            templates[incomingTemplate_] = inbox_.substr(mark, end + 1 - mark);
            inbox_.erase(0, end + 1);
            awaitingTemplate_ = false;
            Reply("(1,sendtemplet,ok)");
            continue;
        }
        const size_t open = inbox_.find('(');
        const size_t close = open == std::string::npos ? open : inbox_.find(')', open);
        if (close == std::string::npos) return;
        std::string request = inbox_.substr(open, close + 1 - open);
        inbox_.erase(0, close + 1);
        requests_.push_back(request);
        Answer(request);
    }
}

void SimulatedTcClock::Answer(const std::string& request) {
    const auto fields = classlib::Strings::Split(classlib::Strings::Trim(request, "()"), ',');
    const std::string keyword = fields.size() > 1 ? fields[1] : fields[0];
    // Arguments count from the third field: (1,ygdel,5) gives the keyword ygdel and arg(0) 5. A
    // missing one is empty, which atoi turns into 0.
    auto arg = [&](size_t i) { return i + 2 < fields.size() ? fields[i + 2] : std::string(); };
    if (onRequest) onRequest(keyword);
    // A new request also makes Receive hold back output still queued from the last one. With
    // replyDelay 50 ms and lineEvery 10 ms, the first line leaves after 60 ms at the earliest and
    // the second after 70 ms.
    readyAt_ = classlib::TheClock().SteadyNow() + replyDelay + lineEvery;
    if (keyword == "commclose" || silentOn.count(keyword)) return;
    if (keyword == endlessOn) {
        endless_ = true;
        nextTrickle_ = classlib::TheClock().SteadyNow() + endlessEvery;
        return;
    }
    const bool refused = refuse.count(keyword) != 0;
    if (refused) {
        Reply("(1," + keyword + ",err)");
    } else if (keyword == "kqnewcount") {
        Reply("(1," + std::to_string(punches_.size() + countExtra) + ")");
    } else if (keyword == "kqnewdata") {
        SendBatch(std::atoi(arg(0).c_str()));
    } else if (keyword == "sysinfo") {
        Reply(classlib::CompositeFormat("(1,{0},{1},{2},{3})", serialNumber, terminalPassword, matchPrecision,
                                        sleepMinutes));
    } else if (keyword == "dbdata") {
        Reply(classlib::CompositeFormat("(1,{0},{1},{2},{3})", static_cast<int>(staff.size()),
                                        static_cast<int>(templates.size()), static_cast<int>(punches_.size()), 0));
    } else if (keyword == "anviz?") {
        Reply("(1,0,0," + std::to_string(flags) + ")");
    } else if (keyword == "gettemplet") {
        auto found = templates.find({std::atoi(arg(0).c_str()), std::atoi(arg(1).c_str())});
        if (found == templates.end()) {
            Reply("(1,gettemplet,err)");
        } else {
            Reply("(cmd,gettemplet,start)");
            // Dropping the last byte leaves out the closing C0, so a reader waiting for it finds
            // no end.
            outbox_ += templateWithoutEndMark ? found->second.substr(0, found->second.size() - 1) : found->second;
        }
    } else if (keyword == "sendtemplet") {
        incomingTemplate_ = {std::atoi(arg(0).c_str()), std::atoi(arg(1).c_str())};
        // Take tests this flag on its next pass, so template bytes that came together with the
        // request are stored too.
        awaitingTemplate_ = true;
        Reply("(cmd,sendtemplet,ready)");
    } else {
        if (keyword == "ygadd") staff[std::atoi(arg(0).c_str())] = {arg(1), arg(2)};
        if (keyword == "ygdel") staff.erase(std::atoi(arg(0).c_str()));
        if (keyword == "ygdelall") staff.clear();
        if (keyword == "setpassword") terminalPassword = arg(0);
        if (keyword == "setomjd") matchPrecision = std::atoi(arg(0).c_str());
        if (keyword == "setsleepclock") sleepMinutes = std::atoi(arg(0).c_str());
        if (keyword == "anviz") flags = std::atoi(arg(0).c_str());
        if (keyword == "setdate") dateFields = arg(0) + "," + arg(1) + "," + arg(2);
        if (keyword == "settime") timeFields = arg(0) + "," + arg(1) + "," + arg(2);
        // Keywords not named above are confirmed as well, without effect.
        Reply("(1," + keyword + ",ok)");
    }
}

// Moves up to the requested number of punches from punches_ to sent_, so a later batch starts
// after them. With five lines in the batch numbered shortBatch and shortBy 2, the header announces
// 7. With nothing to send, the header and the end line still go out.
void SimulatedTcClock::SendBatch(int requested) {
    ++batches_;
    std::vector<std::string> lines;
    while (static_cast<int>(lines.size()) < requested && (!punches_.empty() || bottomless)) {
        if (punches_.empty()) AddPunches(1);
        lines.push_back(punches_.front());
        punches_.pop_front();
    }
    sent_.insert(sent_.end(), lines.begin(), lines.end());
    const size_t announced = lines.size() + (batches_ == shortBatch ? shortBy : 0);
    Reply("(1,kqnewdata,ok," + std::to_string(announced) + ")");
    for (const auto& line : lines) Reply(line);
    Reply("(1,kqnewdata,end)");
}

void SimulatedTcClock::ServeOnTimer(PseudoTerminal& pty) {
    timer_ = std::make_unique<events::Timer>(1);
    timer_->Elapsed.Connect([this, &pty] {
        const std::string bytes = pty.ReadAvailable();
        if (!bytes.empty()) Take(bytes);
        const std::string out = Receive();
        if (!out.empty()) pty.Write(out);
    });
    timer_->Start();
}

void SimulatedTcClock::ServeOnThread(PseudoTerminal& pty, bool paceAtWireTime) {
    // Joins an earlier thread before stop_ is cleared, which would otherwise keep that thread
    // running.
    StopServing();
    stop_ = false;
    thread_ = std::thread([this, &pty, paceAtWireTime] {
        using clock = std::chrono::steady_clock;
        auto lineFree = clock::now();
        while (!stop_) {
            const std::string bytes = pty.Read(1, std::chrono::milliseconds(1));
            if (bytes.empty()) continue;
            if (paceAtWireTime) {
                // The request reaches the clock only after its last character's wire time.
                lineFree = std::max(lineFree, clock::now()) + kCharacterTime * bytes.size();
                std::this_thread::sleep_until(lineFree);
            }
            Take(bytes);
            // Eight characters at a time, each chunk once its wire time has
            // passed; a late wake-up does not delay the chunks after it.
            lineFree = std::max(lineFree, clock::now());
            // Unpaced, one pass takes all of outbox_ and the next gets an empty string, which ends
            // the loop.
            for (std::string out; !(out = TakeOutput(paceAtWireTime ? 8 : outbox_.size())).empty();) {
                if (paceAtWireTime) {
                    lineFree += kCharacterTime * out.size();
                    std::this_thread::sleep_until(lineFree);
                }
                pty.Write(out);
            }
        }
    });
}

void SimulatedTcClock::StopServing() {
    timer_.reset();
    if (thread_.joinable()) {
        // Set before join, or the serving loop would never end. The join matters too: destroying a
        // joinable std::thread ends the process.
        stop_ = true;
        thread_.join();
    }
}

}  // namespace qv::test
