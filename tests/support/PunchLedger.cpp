/*
 * Collects what the test says the clocks gave or hold, collects what the databases, text files and
 * event log show, and matches the two. The reading methods append to lists and judge nothing, so
 * reading one file twice without ClearState() between counts its contents twice. Holds() and
 * Summary() both build on Assign(), which gives a row or line at most one owning punch, and
 * neither changes the ledger, so they can be called repeatedly and agree on who owns what. Moments
 * from OLE dates, split date and time columns and text fields are brought to one stamp format and
 * compared as text.
 */
#include "tests/support/PunchLedger.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"

namespace qv::test {

namespace fs = std::filesystem;
using classlib::OleDate;
using classlib::Strings;
using classlib::Variant;

namespace {

// "yyyy-mm-dd hh:nn:ss"; the first 16 characters name the minute.
std::string Stamp(int year, int month, int day, int hour, int minute, int second) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

std::string Stamp(OleDate moment) {
    return Stamp(classlib::Year(moment), classlib::Month(moment), classlib::Day(moment), classlib::Hour(moment),
                 classlib::Minute(moment), classlib::Second(moment));
}

// The moment of a date and a time column; empty when either is Null.
std::string Stamp(const Variant& date, const Variant& time) {
    if (date.IsNull() || date.IsEmpty() || time.IsNull() || time.IsEmpty()) return {};
    // The calendar fields come from the date column alone and the clock fields from the time
    // column alone, so whatever date the time value carries with it has no effect.
    const OleDate day = classlib::CDate(date);
    const OleDate clock = classlib::CDate(time);
    return Stamp(classlib::Year(day), classlib::Month(day), classlib::Day(day), classlib::Hour(clock),
                 classlib::Minute(clock), classlib::Second(clock));
}

// Splits at every comma, also one inside quotes, and keeps empty fields' positions, which
// ReadPunchFile needs because it picks its fields by index.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    for (std::string field : Strings::Split(line, ',')) fields.push_back(Strings::Trim(field, " \"\r\n\t"));
    return fields;
}

// Accepts plain digits only: no sign, blank or decimal point, and not the empty string. The
// callers test with it before they convert, so that std::stoi and std::stoll do not throw on text
// that is no number.
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// "y/m/d" or "m/d/y" as "yyyy-mm-dd"; empty when the field is no date.
std::string DateField(const std::string& field) {
    const auto parts = Strings::Split(field, '/');
    if (parts.size() != 3) return {};
    for (const auto& part : parts)
        if (!IsNumber(part)) return {};
    int a = std::stoi(parts[0]), b = std::stoi(parts[1]), c = std::stoi(parts[2]);
    // A first part of four digits marks the year-first order: "2026/3/2" gives "2026-03-02".
    if (parts[0].size() == 4) return Stamp(a, b, c, 0, 0, 0).substr(0, 10);
    // Two-digit years turn at 30: "3/2/26" becomes 2026-03-02 and "3/2/95" becomes 1995-03-02.
    if (c < 100) c += c < 30 ? 2000 : 1900;
    return Stamp(c, a, b, 0, 0, 0).substr(0, 10);
}

// "hh:mm" or "hh:mm:ss" as "hh:mm:ss"; empty when the field is no time.
std::string TimeField(const std::string& field) {
    const auto parts = Strings::Split(field, ':');
    if (parts.size() < 2 || parts.size() > 3) return {};
    for (const auto& part : parts)
        if (!IsNumber(part)) return {};
    // The date is only filler to reuse Stamp(); substr(11) cuts it and the blank off again. "8:30"
    // gives "08:30:00", so a field without seconds equals a punch of second precision only when
    // that punch fell on second 0.
    return Stamp(2000, 1, 1, std::stoi(parts[0]), std::stoi(parts[1]), parts.size() == 3 ? std::stoi(parts[2]) : 0)
        .substr(11);
}

// To the minute, only "yyyy-mm-dd hh:nn" is compared, so 08:30:05 and 08:30:59 are the same
// moment; to the second, the whole stamp must agree.
bool SameMoment(const std::string& a, const std::string& b, PunchLedger::Precision precision) {
    return precision == PunchLedger::Precision::Second ? a == b : a.compare(0, 16, b, 0, 16) == 0;
}

}  // namespace

// The punch's own precision decides how close the moments must be. `clock` must already be in
// upper case, as it is compared as it stands with the stored upper-case name. Identity plays no
// part, because database rows carry none.
bool PunchLedger::Same(const Punch& punch, const std::string& clock, int64_t badge, OleDate moment) {
    return punch.clock == clock && punch.badge == badge &&
           SameMoment(Stamp(punch.moment), Stamp(moment), punch.precision);
}

// Returns the punch with this identity, clock, badge and moment, or adds it. A punch already there
// is compared by the precision it was first given, and `precision` is then ignored. The reference
// points into punches_, so it holds only until the next punch is added; the callers use it at
// once.
PunchLedger::Punch& PunchLedger::Find(const std::string& clock, int64_t badge, OleDate moment,
                                      Precision precision, const std::string& identity) {
    const std::string upper = Strings::UCase(clock);
    for (Punch& punch : punches_)
        if (punch.identity == identity && Same(punch, upper, badge, moment)) return punch;
    Punch punch;
    punch.clock = upper;
    punch.badge = badge;
    punch.moment = moment;
    punch.precision = precision;
    punch.identity = identity;
    punches_.push_back(punch);
    return punches_.back();
}

void PunchLedger::HandedOver(const std::string& clock, int64_t badge, OleDate moment, Precision precision,
                             const std::string& raw, int records, const std::string& identity) {
    Punch& punch = Find(clock, badge, moment, precision, identity);
    punch.handed = true;
    // A later call without raw text keeps the text given before, so LineMatches() can still use
    // it.
    if (!raw.empty()) punch.raw = raw;
    // At least 1, because Holds() divides by this count. The latest call sets it, so a punch
    // reported again needs the same `records` again.
    punch.records = std::max(records, 1);
}

// Sets only `held`. A punch first met here stays not handed over, and then a row or line found for
// it counts as one place too many.
void PunchLedger::StillOnClock(const std::string& clock, int64_t badge, OleDate moment, Precision precision,
                               const std::string& identity) {
    Find(clock, badge, moment, precision, identity).held = true;
}

void PunchLedger::ReadDatabase(const fs::path& database, const std::string& clock) {
    const std::string name = Strings::UCase(clock.empty() ? database.stem().string() : clock);
    auto db = dao::Database::Open(database.string(), true);
    auto rows = db->OpenRecordset("SELECT * FROM [Clock Data Table] ORDER BY Counter", dao::RecordsetType::Snapshot);
    for (; !rows->Eof(); rows->MoveNext()) {
        const int64_t badge = classlib::CLng(rows->Field("Card ID"));
        const std::string where =
            database.filename().string() + " row " + classlib::CStr(rows->Field("Counter"));
        // One table row can yield two punches. A side whose date or time is missing, such as the
        // out side of somebody still at work, is skipped, and both sides share the same `where`
        // text.
        for (const auto& [date, time] : {std::pair{"Date In", "Time In"}, std::pair{"Date Out", "Time Out"}}) {
            const std::string stamp = Stamp(rows->Field(date), rows->Field(time));
            if (stamp.empty()) continue;
            Row row;
            row.clock = name;
            row.badge = badge;
            // Takes the stamp apart by its fixed positions: in "2026-03-02 08:30:15" the year
            // starts at 0, the month at 5, the day at 8, the hour at 11, the minute at 14 and the
            // second at 17.
            row.moment = classlib::DateTimeSerial(std::stoi(stamp.substr(0, 4)), std::stoi(stamp.substr(5, 2)),
                                                  std::stoi(stamp.substr(8, 2)), std::stoi(stamp.substr(11, 2)),
                                                  std::stoi(stamp.substr(14, 2)), std::stoi(stamp.substr(17, 2)));
            row.where = where;
            rows_.push_back(row);
        }
    }
    rows->Close();
    db->Close();
}

void PunchLedger::ReadBadPunchFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The file is opened in binary, so the CR of a CR LF line end may still be there and would
        // otherwise become part of the line shown in failures.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) badLines_.push_back(line);
    }
}

void PunchLedger::ReadKeptFile(const fs::path& file) {
    // Set even when the file is missing: a lost punch is then reported as not kept either, which
    // Holds() says only if the test looked here.
    keptRead_ = true;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) keptLines_.push_back({file.filename().string(), line});
    }
}

// Joins type and description as "type | description", the form in which Holds() searches a row or
// passes it to the test's own check.
void PunchLedger::ReadEventLog(const fs::path& database) {
    eventLogRead_ = true;
    auto db = dao::Database::Open(database.string(), true);
    auto rows = db->OpenRecordset("SELECT EventType, EventDes FROM LogTable ORDER BY Counter",
                                  dao::RecordsetType::Snapshot);
    for (; !rows->Eof(); rows->MoveNext())
        events_.push_back(classlib::CStr(rows->Field("EventType")) + " | " + classlib::CStr(rows->Field("EventDes")));
    rows->Close();
    db->Close();
}

void PunchLedger::ReadPunchFile(const fs::path& file, const std::string& clock) {
    std::ifstream in(file, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Clock number, sequence, badge, department, job, level 4, level 5,
        // type, date in, time in, date out, time out, ...
        const auto fields = Fields(line);
        // Headings and short lines drop out here; the check on 12 fields also makes the indexes up
        // to 11 used below valid.
        if (fields.size() < 12 || !IsNumber(fields[2])) continue;
        // Fields 8 and 9 are the in side, 10 and 11 the out side. A side whose date or time does
        // not read is left out, the other still counts.
        for (size_t side : {size_t{8}, size_t{10}}) {
            const std::string date = DateField(fields[side]);
            const std::string time = TimeField(fields[side + 1]);
            if (date.empty() || time.empty()) continue;
            Row row;
            row.clock = Strings::UCase(clock);
            row.badge = std::stoll(fields[2]);
            row.moment = classlib::DateTimeSerial(std::stoi(date.substr(0, 4)), std::stoi(date.substr(5, 2)),
                                                  std::stoi(date.substr(8, 2)), std::stoi(time.substr(0, 2)),
                                                  std::stoi(time.substr(3, 2)), std::stoi(time.substr(6, 2)));
            row.where = file.filename().string();
            // Kept apart from rows_, so a record in a punch file never counts as a place; it only
            // adds a hint to the message for a lost punch.
            fileRecords_.push_back(row);
        }
    }
}

// Finds the punch by the same key as HandedOver(), so identity and moment must be the same in both
// calls, or a separate punch gets the permission.
void PunchLedger::MayBeStoredTwice(const std::string& clock, int64_t badge, classlib::OleDate moment,
                                   Precision precision, const std::string& identity) {
    Find(clock, badge, moment, precision, identity).twiceAllowed = true;
}

void PunchLedger::ClearState() {
    rows_.clear();
    badLines_.clear();
    keptLines_.clear();
    keptRead_ = false;
    events_.clear();
    eventLogRead_ = false;
    fileRecords_.clear();
    // The punches themselves stay, with their raw text, record count and permission to be stored
    // twice. Only the mark for being on the clock goes, so StillOnClock() must be called again for
    // what is still held.
    for (Punch& punch : punches_) punch.held = false;
}

size_t PunchLedger::HandedOverCount() const {
    size_t count = 0;
    for (const Punch& punch : punches_) count += punch.handed ? 1 : 0;
    return count;
}

size_t PunchLedger::StillOnClockCount() const {
    size_t count = 0;
    for (const Punch& punch : punches_) count += punch.held ? 1 : 0;
    return count;
}

// Raw text decides first. Otherwise badge, date and time may stand in any fields and in any order,
// but all three must be found. The clock's name is not looked at.
bool PunchLedger::LineMatches(const Punch& punch, const std::string& line) {
    // A family may keep a punch raw (a record that does not read) or as its fields (a punch not stored).
    if (!punch.raw.empty() && line.find(punch.raw) != std::string::npos) return true;
    const std::string stamp = Stamp(punch.moment);
    bool badge = false, date = false, time = false;
    for (const std::string& field : Fields(line)) {
        // Fewer than 19 digits always fit in 64 bits, so std::stoll cannot overflow on a long
        // digit field.
        if (IsNumber(field) && field.size() < 19 && std::stoll(field) == punch.badge) badge = true;
        if (DateField(field) == stamp.substr(0, 10)) date = true;
        const std::string clock = TimeField(field);
        // The punch's own date is put before the field's time to give SameMoment() two full
        // stamps; the date in the line is checked separately above.
        if (!clock.empty() && SameMoment(stamp.substr(0, 11) + clock, stamp, punch.precision)) time = true;
    }
    return badge && date && time;
}

std::string PunchLedger::Name(const Punch& punch) {
    std::string stamp = Stamp(punch.moment);
    if (punch.precision == Precision::Minute) stamp.resize(16);
    return punch.clock + " badge " + std::to_string(punch.badge) + " at " + stamp +
           (punch.identity.empty() ? "" : " (" + punch.identity + ")");
}

// Hands out rows first, then BADPUNCH.TXT lines, then kept lines, each to the matching punch that
// is shortest of places at that time. The owner lists run parallel to rows_, badLines_ and
// keptLines_, and Holds() and Summary() read them by the same index.
PunchLedger::Match PunchLedger::Assign() const {
    Match match;
    // Lines of BADPUNCH.TXT and of the files kept for the next call both count in linesOf.
    std::vector<int> rowsOf(punches_.size(), 0), linesOf(punches_.size(), 0);
    // A row or line cannot tell apart the punches it matches: it goes to the
    // one with the fewest places so far beyond the one it needs (rows against
    // its records; a punch on the clock has its place, one never handed over
    // needs none). So n real punches of one minute hold with n places between
    // rows and lines, and fewer leave one lost.
    const auto surplus = [&](size_t i) {
        const Punch& p = punches_[i];
        // Counted in records. A handed-over punch of 1 record starts at -1 and reaches 0 with one
        // row; a switch of 2 records starts at -2 and needs two rows, or one line, which weighs as
        // much as both.
        return rowsOf[i] + p.records * (linesOf[i] + (p.held ? 1 : 0) - (p.handed ? 1 : 0));
    };
    const auto assign = [&](const auto& matches, std::vector<int>& counts) {
        int best = -1;
        for (size_t i = 0; i < punches_.size(); ++i) {
            if (!matches(punches_[i])) continue;
            // With no candidate yet, this is a meaningless huge index, but the test `best < 0`
            // comes first and keeps it from being used.
            const size_t b = static_cast<size_t>(best);
            // Compares surplus per record without division, by cross-multiplying. On a tie the
            // earlier punch stays: of two alike handed-over punches at -1, the first row goes to
            // the first, which rises to 0, and the second row to the other. With a single row the
            // second keeps none and is reported lost.
            if (best < 0 || surplus(i) * punches_[b].records < surplus(b) * punches_[i].records)
                best = static_cast<int>(i);
        }
        if (best >= 0) ++counts[best];
        return best;
    };
    for (const Row& row : rows_)
        match.rowOwner.push_back(
            assign([&](const Punch& p) { return Same(p, row.clock, row.badge, row.moment); }, rowsOf));
    for (const std::string& line : badLines_)
        match.lineOwner.push_back(assign([&](const Punch& p) { return LineMatches(p, line); }, linesOf));
    for (const auto& kept : keptLines_)
        match.keptOwner.push_back(assign([&](const Punch& p) { return LineMatches(p, kept.second); }, linesOf));
    return match;
}

::testing::AssertionResult PunchLedger::Holds() const {
    const Match match = Assign();
    bool badEvent = false;
    for (const std::string& row : events_) {
        // One accepted event row is enough for all BADPUNCH.TXT lines; events are not matched to
        // single punches.
        if (badEvent_ ? badEvent_(row) : Strings::UCase(row).find("BADPUNCH") != std::string::npos) badEvent = true;
    }
    std::ostringstream out;
    int violations = 0;
    for (size_t i = 0; i < punches_.size(); ++i) {
        const Punch& punch = punches_[i];
        std::vector<std::string> rows, lines, kept;
        for (size_t r = 0; r < rows_.size(); ++r)
            if (match.rowOwner[r] == static_cast<int>(i)) rows.push_back(rows_[r].where);
        for (size_t l = 0; l < badLines_.size(); ++l)
            if (match.lineOwner[l] == static_cast<int>(i)) lines.push_back(badLines_[l]);
        for (size_t k = 0; k < keptLines_.size(); ++k)
            if (match.keptOwner[k] == static_cast<int>(i))
                kept.push_back(" in " + keptLines_[k].first + " as '" + keptLines_[k].second + "';");
        const size_t records = static_cast<size_t>(punch.records);
        // Rows are turned into whole copies, rounded up: with 2 records, 0 rows make 0 copies, 2
        // rows make 1 and 4 rows make 2. Each line, kept line and the clock itself add one place.
        const size_t places =
            (rows.size() + records - 1) / records + lines.size() + kept.size() + (punch.held ? 1 : 0);
        std::string fault;
        // Tested before the place count, since rounding up would let 1 row of 2 pass as a full
        // copy. For a punch of 1 record the remainder is always 0.
        if (rows.size() % records != 0) {
            fault = "partly stored: " + std::to_string(rows.size()) + " of its " + std::to_string(records) +
                    " records;";
            for (const auto& where : rows) fault += " in " + where + ";";
            for (const auto& line : lines) fault += " in BADPUNCH.TXT as '" + line + "';";
            for (const auto& where : kept) fault += where;
            if (punch.held) fault += " still on the clock;";
        } else if (punch.handed && places == 0) {
            fault = "lost: in no database, not in BADPUNCH.TXT, not on the clock";
            if (keptRead_) fault += ", not kept for the next call";
            for (const Row& record : fileRecords_)
                if (Same(punch, record.clock, record.badge, record.moment)) fault += "; seen in punch file " + record.where;
        } else if (places == 2 && punch.twiceAllowed && rows.size() == 2 * records && !punch.held) {
            // Stored again after a kill in the window the clock's protocol leaves open.
        } else if (places > 1) {
            fault = "doubled:";
            for (const auto& where : rows) fault += " in " + where + ";";
            for (const auto& line : lines) fault += " in BADPUNCH.TXT as '" + line + "';";
            for (const auto& where : kept) fault += where;
            if (punch.held) fault += " still on the clock;";
            // A punch held but never handed over already has its one place on the clock, so a
            // single row or line brings it here.
            if (!punch.handed) fault += " (never handed over)";
        } else if (!lines.empty() && !badEvent) {
            // Only BADPUNCH.TXT lines need an event row. The text tells a log that lacks one from
            // a log the test never read.
            fault = eventLogRead_ ? "in BADPUNCH.TXT without an event row" : "in BADPUNCH.TXT; event log not read";
        }
        if (fault.empty()) continue;
        ++violations;
        out << "\n  " << Name(punch) << ": " << fault;
    }
    // What matched no punch belongs to nobody above, so it is reported here and in the two loops
    // below.
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (match.rowOwner[r] >= 0) continue;
        ++violations;
        out << "\n  " << rows_[r].where << " (" << rows_[r].clock << " badge " << rows_[r].badge << " at "
            << Stamp(rows_[r].moment) << "): no clock handed this punch over";
    }
    for (size_t l = 0; l < badLines_.size(); ++l) {
        if (match.lineOwner[l] >= 0) continue;
        ++violations;
        out << "\n  BADPUNCH.TXT line '" << badLines_[l] << "': no clock handed this punch over";
    }
    for (size_t k = 0; k < keptLines_.size(); ++k) {
        if (match.keptOwner[k] >= 0) continue;
        ++violations;
        out << "\n  " << keptLines_[k].first << " line '" << keptLines_[k].second
            << "': no clock handed this punch over";
    }
    if (violations == 0) return ::testing::AssertionSuccess() << HandedOverCount() << " punches accounted for";
    return ::testing::AssertionFailure() << violations << " punch(es) break the ledger:" << out.str();
}

// Uses the same assignment as Holds(), so the places listed agree with its verdict. Rows and lines
// without an owner do not appear.
std::string PunchLedger::Summary() const {
    const Match match = Assign();
    std::ostringstream out;
    for (size_t i = 0; i < punches_.size(); ++i) {
        const Punch& punch = punches_[i];
        out << Name(punch) << (punch.handed ? " handed over" : " not handed over");
        for (size_t r = 0; r < rows_.size(); ++r)
            if (match.rowOwner[r] == static_cast<int>(i)) out << "; " << rows_[r].where;
        for (size_t l = 0; l < badLines_.size(); ++l)
            if (match.lineOwner[l] == static_cast<int>(i)) out << "; BADPUNCH.TXT";
        for (size_t k = 0; k < keptLines_.size(); ++k)
            if (match.keptOwner[k] == static_cast<int>(i)) out << "; " << keptLines_[k].first;
        if (punch.held) out << "; on the clock";
        out << "\n";
    }
    return out.str();
}

}  // namespace qv::test
