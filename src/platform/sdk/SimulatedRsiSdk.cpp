/*
 * Serves the hand-reader calls from memory. A caller opens a channel to a site, selects a reader
 * on it and then asks for data-log elements; the channel table ties the handle to a site key and a
 * reader address, which are looked up anew for each request. A normal element request moves the
 * reader's log on and writes the held state to disk. Loading fills the logs first and then merges
 * that held state back in.
 */
#include "platform/sdk/SimulatedRsiSdk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/classlib/DurableFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/events/MessageLoop.h"

namespace sdk {

namespace {

SimulatedRsiSdk& Simulator() {
    static SimulatedRsiSdk simulator;
    return simulator;
}

IRsiSdk* installed = nullptr;

}  // namespace

IRsiSdk& RsiSdk() {
    return installed ? *installed : Simulator();
}

// The pointer is not owned, so the object must outlive its use here. Null brings the built-in
// simulator back with the state it had.
void SetRsiSdk(IRsiSdk* sdk) {
    installed = sdk;
}

std::string SimulatedRsiSdk::SocketKey(const std::string& address, int32_t port) {
    return address + ":" + std::to_string(port);
}

std::string SimulatedRsiSdk::ModemKey(int32_t portIndex, const std::string& phone) {
    return DirectKey(portIndex) + ":" + phone;
}

// The index counts from 0 and the name from 1: index 1 gives "COM2".
std::string SimulatedRsiSdk::DirectKey(int32_t portIndex) {
    return "COM" + std::to_string(portIndex + 1);
}

RsiDataLogElement SimulatedRsiSdk::Punch(uint8_t reader, uint32_t badge, uint8_t key, uint32_t trackingBcd) {
    RsiDataLogElement e;
    e.bytes[0] = reader;
    // 20 October 2009, 12:24: minute, hour, day, month, year at 2 to 6.
    const uint8_t when[6] = {0, 24, 12, 20, 10, 9};
    // Fill overwrites these six bytes with the moment it works out, so the fixed date stays only
    // in elements made directly.
    std::memcpy(e.bytes + 1, when, 6);
    e.SetType(RsiDataLogElement::kPunch);
    std::string digits = std::to_string(badge);
    // Ten digits hold the largest 32-bit badge, so the padding count never goes below zero. Badge
    // 1234 becomes 0000001234 and is packed as 00 00 00 12 34 in bytes 12 to 16.
    digits.insert(0, 10 - digits.size(), '0');
    for (int i = 0; i < 5; ++i) e.bytes[12 + i] = static_cast<uint8_t>((digits[2 * i] - '0') * 16 + digits[2 * i + 1] - '0');
    e.bytes[20] = key;
    // Highest byte first: 0x12345678 is stored as 12 34 56 78.
    for (int i = 0; i < 4; ++i) e.bytes[24 + i] = static_cast<uint8_t>(trackingBcd >> (24 - 8 * i));
    return e;
}

bool SimulatedRsiSdk::LoadFile(const std::string& path) {
    std::ifstream in(path);
    bool ok = true;
    // Must come before the loop, because Fill draws moments for refill lines from the kept
    // sequence.
    refill_.KeepMomentsIn(std::filesystem::path(path).parent_path());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string site;
        int32_t address = 0, punches = 0;
        bool refill = false;
        if (!(fields >> site)) continue;
        if (!(fields >> address >> punches) || address < 0 || address > 255 || punches < 0 ||
            !SimulatedRefill::ReadSetting(fields, refill)) {
            ok = false;
            continue;
        }
        // A second line for the same site and address adds its punches to the same log, and its
        // refill setting replaces the earlier one.
        Reader& reader = AddSite(site)[address];
        reader.refill.on = refill;
        reader.refill.punches = punches;
        Fill(reader, address, punches);
    }
    // The held state comes last: LoadHeld passes over readers that do not exist yet and looks for
    // the sent record in the filled log.
    heldFile_ = (std::filesystem::path(path).parent_path() / kHeldFile).string();
    LoadHeld();
    return ok;
}

// Rewrites the state of all readers, one line each: key, address, sent flag and the last reply in
// hex. LoadHeld splits at white space, so a site key must contain none.
void SimulatedRsiSdk::SaveHeld() {
    if (heldFile_.empty()) return;
    std::string text;
    static const char* digits = "0123456789ABCDEF";
    for (const auto& [key, site] : sites_) {
        for (const auto& [address, reader] : site) {
            text += key + " " + std::to_string(address) + " " + (reader.sent ? "1 " : "0 ");
            for (uint8_t b : reader.lastReply.bytes) text += {digits[b >> 4], digits[b & 15]};
            text += "\n";
        }
    }
    // The reader's own memory: it outlives a kill and a power cut of the program's computer. A
    // folder gone (a test's, removed after loading) leaves the readers in this process alone.
    try {
        classlib::ReplaceWhole(heldFile_, text);
    } catch (const std::exception& error) {
        Note(std::string("held state not saved: ") + error.what());
    }
}

void SimulatedRsiSdk::LoadHeld() {
    std::ifstream in(heldFile_);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string key, hex;
        int32_t address = 0;
        int sent = 0;
        if (!(fields >> key >> address >> sent >> hex) || hex.size() != 2 * sizeof(RsiDataLogElement::bytes)) continue;
        Site* site = FindSite(key);
        // Checked before the lookup by index, which would otherwise create a reader that the
        // readers' file no longer names.
        if (!site || !site->count(address)) continue;
        Reader& reader = (*site)[address];
        for (size_t i = 0; i < sizeof reader.lastReply.bytes; ++i)
            reader.lastReply.bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        // The last reply is restored even when nothing is held, so an emptied reader can still
        // repeat its empty reply after a restart.
        if (!sent) continue;
        // The record it sent is still its next, once in its log.
        const auto same = std::find_if(reader.log.begin(), reader.log.end(), [&](const RsiDataLogElement& e) {
            return std::memcmp(e.bytes, reader.lastReply.bytes, sizeof e.bytes) == 0;
        });
        // Moves the record to the front: with badges 1, 2, 3 loaded and 2 sent, the log becomes 2,
        // 1, 3. If none is equal, as when a new day changed the moments, the record is simply
        // added.
        if (same != reader.log.end()) reader.log.erase(same);
        reader.log.push_front(reader.lastReply);
        reader.sent = true;
    }
}

void SimulatedRsiSdk::Fill(Reader& reader, int32_t address, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t key = i % 2 == 0 ? 0x01 : 0x03;
        RsiDataLogElement e = Punch(static_cast<uint8_t>(address), static_cast<uint32_t>(i + 1), key);
        // Refill readers share one sequence, so their punches never fall on the same minute; for
        // the others punch i is at 08:00 plus i minutes.
        const classlib::OleDate when =
            reader.refill.on ? refill_.NextMoment() : SimulatedRefill::FirstDayMoment(i);
        const int values[6] = {classlib::Second(when), classlib::Minute(when), classlib::Hour(when),
                               classlib::Day(when),    classlib::Month(when),  classlib::Year(when) % 100};
        for (int b = 0; b < 6; ++b) e.bytes[1 + b] = static_cast<uint8_t>(values[b]);
        reader.log.push_back(e);
    }
}

SimulatedRsiSdk::Site* SimulatedRsiSdk::FindSite(const std::string& key) {
    auto it = sites_.find(key);
    return it == sites_.end() ? nullptr : &it->second;
}

// Resets the settings, the hook, the handle counter and the held file's path as well, so nothing
// is saved until the next load. The files on disk stay.
void SimulatedRsiSdk::Clear() {
    *this = SimulatedRsiSdk();
}

int32_t SimulatedRsiSdk::OpenChannels() const {
    int32_t open = 0;
    // A channel that was installed but not yet opened has an empty site and does not count.
    for (const auto& [handle, channel] : channels_) open += !channel.site.empty();
    return open;
}

// Null for an unknown handle, a site that is not found, or an address the site lacks, such as the
// -1 before a selection.
SimulatedRsiSdk::Reader* SimulatedRsiSdk::Current(int32_t channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return nullptr;
    Site* site = FindSite(it->second.site);
    if (!site) return nullptr;
    auto reader = site->find(it->second.reader);
    return reader == site->end() ? nullptr : &reader->second;
}

// Counts closes of unknown handles too. Handles rise, so trimming from the front of the map drops
// the oldest ones.
int32_t SimulatedRsiSdk::Close(int32_t channel) {
    ++closes_[channel];
    while (closes_.size() > kKeptCalls) closes_.erase(closes_.begin());
    // A closed channel is gone: one per socket of a long run would pile up.
    channels_.erase(channel);
    return 0;
}

void SimulatedRsiSdk::Await(std::chrono::milliseconds span) {
    if (span.count() > 0) events::Rest([] { return false; }, span);
}

void SimulatedRsiSdk::Note(std::string call) {
    // The hook runs before the text is moved into the list, which would leave it nothing to read.
    if (OnCall) OnCall(call);
    calls_.push_back(std::move(call));
    while (calls_.size() > kKeptCalls) calls_.pop_front();
}

int32_t SimulatedRsiSdk::rsiStartupWsock() {
    Note("rsiStartupWsock");
    return startupResult;
}

int32_t SimulatedRsiSdk::rsiInitWsock(const std::string& address, int32_t port) {
    Note("rsiInitWsock " + SocketKey(address, port));
    // 0 means no connection; handles start at 1, so the two cannot be confused.
    if (!FindSite(SocketKey(address, port))) return 0;
    channels_[nextChannel_] = Channel{-1, SocketKey(address, port)};
    return nextChannel_++;
}

int32_t SimulatedRsiSdk::rsiCloseWsock(int32_t channel) {
    Note("rsiCloseWsock " + std::to_string(channel));
    return Close(channel);
}

int32_t SimulatedRsiSdk::rsiCleanupWsock() {
    Note("rsiCleanupWsock");
    return 0;
}

int32_t SimulatedRsiSdk::rsiInstallChannel(int32_t port) {
    Note("rsiInstallChannel " + std::to_string(port));
    // The empty site marks the channel as unopened until one of the two open calls sets it.
    channels_[nextChannel_] = Channel{port, ""};
    return nextChannel_++;
}

int32_t SimulatedRsiSdk::rsiSetModemInitString(int32_t channel, const std::string& init) {
    Note("rsiSetModemInitString " + init);
    return 0;
}

int32_t SimulatedRsiSdk::rsiOpenModemChannel(int32_t channel, int32_t rate, const std::string& phone, int32_t) {
    Note("rsiOpenModemChannel " + phone);
    auto it = channels_.find(channel);
    if (it == channels_.end()) return 3;
    const std::string key = ModemKey(it->second.portIndex, phone);
    if (!FindSite(key)) return 3;
    if (silentModems.count(key)) {
        Await(noAnswerWait);
        return kNoResponse;
    }
    Await(answerDelay);
    it->second.site = key;
    return 0;
}

int32_t SimulatedRsiSdk::rsiOpenDirectChannel(int32_t channel, int32_t rate) {
    Note("rsiOpenDirectChannel");
    auto it = channels_.find(channel);
    if (it == channels_.end()) return 3;
    const std::string key = DirectKey(it->second.portIndex);
    if (!FindSite(key)) return 3;
    it->second.site = key;
    return 0;
}

int32_t SimulatedRsiSdk::rsiCloseChannel(int32_t channel) {
    Note("rsiCloseChannel " + std::to_string(channel));
    return Close(channel);
}

int32_t SimulatedRsiSdk::rsiSetHandReader(int32_t channel, int32_t address, RsiReaderStatus&) {
    Note("rsiSetHandReader " + std::to_string(address));
    auto it = channels_.find(channel);
    if (it == channels_.end()) return 4;
    if (address < 0 || address > 255) return 1;
    Site* site = FindSite(it->second.site);
    if (!site || !site->count(address)) return 2;
    // Stored before the silence check, so that later requests on this channel also find the silent
    // reader and time out.
    it->second.reader = address;
    Reader& reader = (*site)[address];
    if (reader.silent) {
        Await(noAnswerWait);
        return kNoResponse;
    }
    Await(answerDelay);
    // Refills happen only at selection, so a log that runs empty during a call stays empty and the
    // caller's loop ends.
    if (SimulatedRefill::Due(reader.refill, reader.log.empty())) Fill(reader, address, reader.refill.punches);
    return reader.selectResult;
}

int32_t SimulatedRsiSdk::rsiGetDataLogElement(int32_t channel, RsiDataLogElement& element, int32_t flag) {
    Note("rsiGetDataLogElement " + std::to_string(flag));
    Reader* reader = Current(channel);
    if (!reader) return 4;
    // Nothing came back: the reader let go of nothing.
    if (reader->silent) {
        Await(noAnswerWait);
        return kNoResponse;
    }
    Await(answerDelay);
    SimulatedRefill::Touch(reader->refill);
    // A normal request reaches the reader even when its reply is lost or busy.
    if (flag == 0) Advance(*reader);
    // The log has already moved on here. With badge 1 sent and badge 2 next, a failing normal
    // request drops 1 and makes 2 the last reply, which a repeat then fetches.
    if (reader->elementFailures > 0) {
        --reader->elementFailures;
        return 2;
    }
    if (reader->busyRequests != 0 && flag == 0) {
        if (reader->busyRequests > 0) --reader->busyRequests;
        return 1;
    }
    element = reader->lastReply;
    return 0;
}

// With 1, 2, 3 in the log, the first request answers 1 and removes nothing; the second removes 1
// and answers 2. After the last record the reply is an empty element and nothing is held.
void SimulatedRsiSdk::Advance(Reader& reader) {
    if (reader.sent && !reader.log.empty()) reader.log.pop_front();
    reader.lastReply = reader.log.empty() ? RsiDataLogElement{} : reader.log.front();
    reader.sent = !reader.log.empty();
    SaveHeld();
}

int32_t SimulatedRsiSdk::rsiHereIsDisplayMessage(int32_t channel, const RsiDisplayMessage& message) {
    Note("rsiHereIsDisplayMessage");
    if (Reader* reader = Current(channel)) {
        if (reader->silent) {
            Await(noAnswerWait);
            return kNoResponse;
        }
        Await(answerDelay);
        // The text starts at byte 9 and may fill all 32 bytes without a closing zero, so its
        // length is bounded.
        reader->displayTexts.emplace_back(reinterpret_cast<const char*>(message.bytes + 9),
                                          strnlen(reinterpret_cast<const char*>(message.bytes + 9), 32));
    }
    // Also reached when no reader is selected: the message is dropped and the call still succeeds.
    return 0;
}

}  // namespace sdk
