#pragma once
// What a stop must not do, for every run of the stop sweep: send a peer
// anything after the stop but the few steps that finish what the stop
// began (the modem hang-up, what the road names), write the stop as a
// failure or as work done ("Step Error", "Poll Failed", "TC100/200 download
// failed", "Complete") in the event log, or raise a box after it or keep it
// waiting on one.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/PseudoTerminal.h"

namespace qv::test {

// What every peer of a run received: the line, the sockets, the SDK calls.
using PeerLog = std::vector<Arrival>;

// What a modem line may still send after a stop: End hangs the modem up with
// "+++", "ATH" and its reset line; the close or SIGTERM only drops DTR.
inline const std::vector<std::string>& ModemHangUp() {
    static const std::vector<std::string> sequences{"+++", "ATH\r", "ATH0\r", "ATE1Q0V1X4S0=0\r"};
    return sequences;
}

// The rows of a stop the event log gets: SIGTERM and the window's close.
inline bool IsStopRow(const std::string& row) {
    return row.starts_with("Stop signal") || row.starts_with("Window closed");
}

// A row whose event type says that its work failed or was done ("Step
// Error", "Poll Failed", "TC100/200 download failed", "System Error",
// "Complete", "Upload Complete"): after a stop the rows say the stop ended it.
inline bool SaysFailedOrDone(const std::string& row) {
    std::string type = row.substr(0, row.find(" / "));
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    static const char* const words[] = {"fail", "error", "complete"};
    return std::any_of(std::begin(words), std::end(words),
                       [&](const char* word) { return type.find(word) != std::string::npos; });
}

// The bytes received after `stoppedAt` (the moment the program took the stop
// in), in order, once the allowed sequences are taken out; empty when nothing
// else came. Bytes whose arrival does not show them sent after the stop
// count as sent before it.
inline std::string SentAfterStop(const PeerLog& received, std::chrono::steady_clock::time_point stoppedAt,
                                 std::vector<std::string> allowed) {
    std::string after;
    for (const Arrival& chunk : received)
        if (chunk.after > stoppedAt) after += chunk.bytes;
    std::sort(allowed.begin(), allowed.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string left;
    for (size_t at = 0; at < after.size();) {
        const auto match = std::find_if(allowed.begin(), allowed.end(), [&](const std::string& sequence) {
            return !sequence.empty() && after.compare(at, sequence.size(), sequence) == 0;
        });
        if (match != allowed.end()) {
            at += match->size();
        } else {
            left += after[at++];
        }
    }
    return left;
}

inline std::string Printable(const std::string& bytes) {
    static const char* hex = "0123456789abcdef";
    std::string text;
    for (const unsigned char c : bytes.substr(0, 200)) {
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            text += std::string("\\x") + hex[c >> 4] + hex[c & 15];
        }
    }
    return bytes.size() > 200 ? text + "... (" + std::to_string(bytes.size()) + " bytes)" : text;
}

// The faults of one stopped run: `received` is what the peers got, `mayFollow`
// what the road lets through after a stop beyond the modem hang-up; the rows
// from `firstAfter` on were written after the stop was taken in (without it,
// those from the stop's own row on: End writes none).
inline std::vector<std::string> StopAfterFaults(const std::vector<std::string>& rows, const PeerLog& received,
                                                std::chrono::steady_clock::time_point stoppedAt,
                                                const std::vector<std::string>& mayFollow,
                                                std::optional<size_t> firstAfter) {
    std::vector<std::string> faults;
    std::vector<std::string> allowed = ModemHangUp();
    allowed.insert(allowed.end(), mayFollow.begin(), mayFollow.end());
    if (const std::string sent = SentAfterStop(received, stoppedAt, allowed); !sent.empty())
        faults.push_back("sent to the peer after the stop: " + Printable(sent));
    const auto after = firstAfter ? rows.begin() + static_cast<long>(std::min(*firstAfter, rows.size()))
                                  : std::find_if(rows.begin(), rows.end(), IsStopRow);
    for (auto row = after; row != rows.end(); ++row)
        if (SaysFailedOrDone(*row)) faults.push_back("the stop written as a failure or as done: " + *row);
    return faults;
}

// A box of the program as its record has it (QV_BOX_RECORD, see
// core/MessageBox.h): when it opened and, once it did, closed.
struct RecordedBox {
    std::string title;
    std::string text;
    std::chrono::steady_clock::time_point opened;
    std::optional<std::chrono::steady_clock::time_point> closed;
};

inline std::vector<RecordedBox> ReadBoxes(const std::filesystem::path& record) {
    using Nanoseconds = std::chrono::nanoseconds;
    std::vector<RecordedBox> boxes;
    std::map<long, size_t> byId;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, id, ns;
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, id, '\t') || !std::getline(fields, ns, '\t'))
            continue;
        const std::chrono::steady_clock::time_point at(Nanoseconds(std::stoll(ns)));
        if (kind == "open") {
            RecordedBox box;
            std::getline(fields, box.title, '\t');
            std::getline(fields, box.text);
            box.opened = at;
            byId[std::stol(id)] = boxes.size();
            boxes.push_back(std::move(box));
        } else if (const auto found = byId.find(std::stol(id)); kind == "closed" && found != byId.end()) {
            boxes[found->second].closed = at;
        }
    }
    return boxes;
}

// The boxes that fail a stopped run: one raised after the program took the
// stop in (`heardAt`), shown or not (a screen would show it, and an
// unattended program wait on it), and one open at the stop that the stop did
// not close within `limit`. Each by its title and text.
inline std::vector<std::string> BoxFaults(const std::vector<RecordedBox>& boxes,
                                          std::chrono::steady_clock::time_point heardAt,
                                          std::chrono::steady_clock::duration limit) {
    std::vector<std::string> faults;
    for (const RecordedBox& box : boxes) {
        const std::string named = "\"" + box.title + "\": " + box.text;
        if (box.opened > heardAt) {
            faults.push_back("a box after the stop: " + named);
        } else if (!box.closed || *box.closed > heardAt + limit) {
            faults.push_back("a box kept the stop waiting: " + named +
                             (box.closed ? "" : " (never closed)"));
        }
    }
    return faults;
}

// When the program took the stop in (the hook's note beside the site file):
// a signal is handled, End and the close run, at the loop's next turn; a wait
// whose answer is there already returns before it.
inline std::chrono::steady_clock::time_point StopHeardAt(const std::filesystem::path& siteFile,
                                                         std::chrono::steady_clock::time_point raised) {
    std::ifstream in(siteFile.string() + ".heard");
    long long ns = 0;
    if (!(in >> ns)) return raised;
    return std::max(raised, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}

// The count of event rows the program had added when it took the stop in.
inline std::optional<long> StopHeardRows(const std::filesystem::path& siteFile) {
    std::ifstream in(siteFile.string() + ".heard");
    long long ns = 0;
    long rows = 0;
    if (!(in >> ns >> rows)) return std::nullopt;
    return rows;
}

// The log without the first `count` of `sequence` sent after `stoppedAt`:
// answers the program owed at the stop (an ACK on its way).
inline PeerLog WithoutDue(PeerLog log, std::chrono::steady_clock::time_point stoppedAt, const std::string& sequence,
                          int count) {
    for (Arrival& chunk : log) {
        if (chunk.after <= stoppedAt) continue;
        for (size_t at; count > 0 && (at = chunk.bytes.find(sequence)) != std::string::npos; --count)
            chunk.bytes.erase(at, sequence.size());
    }
    return log;
}

// A call into a simulated SDK reaches its clock as it is made: noted as a line.
inline void NoteCall(PeerLog& log, const std::string& call) {
    const auto now = std::chrono::steady_clock::now();
    log.push_back({now, now, call + "\n"});
}

// Each peer's log, one after the other (PeersReceived orders them).
inline PeerLog AllOf(std::vector<PeerLog> logs) {
    PeerLog all;
    for (PeerLog& log : logs) all.insert(all.end(), log.begin(), log.end());
    return all;
}

// What the line of a run got, and the road's own peers.
inline PeerLog PeersReceived(const PseudoTerminal* line, PeerLog more) {
    if (line) {
        PeerLog log = line->ReceivedLog();
        more.insert(more.end(), log.begin(), log.end());
    }
    std::stable_sort(more.begin(), more.end(), [](const auto& a, const auto& b) { return a.seen < b.seen; });
    return more;
}

}  // namespace qv::test
