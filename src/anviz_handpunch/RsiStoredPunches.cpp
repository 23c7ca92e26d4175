/*
 * Remembers for each reader the last record it sent, as hexadecimal digits, with a flag that it
 * was asked since, so that a repeated answer can be told from a new punch. The state lives in a
 * row of the clock database and, where that write fails or a punch goes to BADPUNCH.TXT, in a
 * notes file beside it. A serial number ties the two: Find reads the row, then replays the notes
 * that carry its number, and a successful Save draws a new number, which puts the older notes out
 * of force. Other methods answer the same questions from what earlier versions left.
 */
#include "anviz_handpunch/RsiStoredPunches.h"

#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include "anviz_handpunch/BadPunchCount.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"
#include "records/TransferFiles.h"
#include "records/TransferHandPunch.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "anviz_handpunch/RsiCommunicator.h"

#include <arpa/inet.h>

#include <cctype>
#include <cmath>
#include <random>

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;

namespace {

const std::string kReaders = RsiStoredPunches::kReaderTable;
const std::string kKeys = RsiStoredPunches::kTable;
// The row that says the table was made for a database of the earlier version (no reader's name is empty).
const std::string kEarlierMark;

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// What an earlier build named a reader's site by: the connection type and the
// text that reached it ("4:10.0.0.5", "0:10.0.0.5:3001", "1:555-1234", "3:COM2").
std::string SiteOfEarlierBuild(const std::string& site) {
    // Anything that is not a digit followed by a colon gives an empty site, as does an unknown
    // connection type. "1:555-1234" has type 1 and the text "555-1234", and becomes
    // "modem:5551234".
    if (site.size() < 2 || site[1] != ':' || !std::isdigit(static_cast<unsigned char>(site[0]))) return {};
    const std::string text = site.substr(2);
    switch (site[0]) {
        case '0':
        case '4': return RsiStoredPunches::NetworkSite(text);
        case '1': return RsiStoredPunches::ModemSite(text);
        case '2':
        case '3': return RsiStoredPunches::kSerialSite;
        default: return {};
    }
}

// Keeps the last two decimal digits of a value that must not be negative: 9 gives "09", 109 gives
// "09" too.
std::string TwoDigits(int value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// The order of these fields and the tabs between them are a file format:
// KeptInBadPunchByEarlierVersion compares this text with the start of lines already on the disk.
std::string KeyText(const RsiStoredPunches::Key& key) {
    return std::to_string(key.reader) + "\t" + key.badge + "\t" + key.moment + "\t" + std::to_string(key.punchKey);
}

// The record's bytes as hexadecimal digits, two a byte.
std::string Hex(const std::string& record) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    text.reserve(record.size() * 2);
    for (const char c : record) {
        // Where char is signed, a byte above 7F would be negative and index before the digits; as
        // unsigned, A5 gives 10 and 5, hence "A5".
        const auto byte = static_cast<unsigned char>(c);
        text += {digits[byte >> 4], digits[byte & 15]};
    }
    return text;
}

fs::path KeptFile() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const std::string clockName = Globals::CurrentCompany->ClockName();
    // The name becomes a folder under the working directory, so one with path parts in it could
    // lead the notes elsewhere.
    if (!classlib::Paths::IsPlainName(clockName))
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.", "clockName");
    return classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName) / RsiStoredPunches::kKeptFile;
}

// Splits at tabs into at most `count` fields; the last takes the rest of the line, further tabs
// included. A line with too few tabs gives fewer fields, so callers check the size before they
// index.
std::vector<std::string> Fields(const std::string& line, size_t count) {
    std::vector<std::string> fields;
    size_t from = 0;
    while (fields.size() + 1 < count) {
        const size_t tab = line.find('\t', from);
        if (tab == std::string::npos) break;
        fields.push_back(line.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

// Appends the line to the notes, on the disk before this returns.
void Note(const std::string& line) {
    const fs::path file = KeptFile();
    // Asked before the append, which creates the file: afterwards the answer would be yes in
    // either case.
    const bool made = !fs::exists(file);
    if (!Tools::EnsureFolderExists(file.parent_path().string()))
        throw classlib::IOException("Could not make the folder " + file.parent_path().string());
    Transfer::AppendText(file, line + "\n");
    classlib::SyncToDisk(file);
    // Syncing a file does not cover its name in the folder; a newly made one could be missing
    // after a power cut without this.
    if (made) classlib::SyncFolder(file.parent_path());
}

// The body's writes in one transaction, none of them when it raises.
void InTransaction(dao::Database& database, const std::function<void()>& body) {
    // Outside the try: when the transaction cannot begin there is nothing to roll back.
    database.BeginTrans();
    try {
        body();
        database.CommitTrans();
    } catch (...) {
        // A rollback that fails too is only traced, so that the caller gets the first error, the
        // one that tells why the writes failed.
        try {
            database.Rollback();
        } catch (const std::exception& error) {
            StepErrors::Trace("HandPunch readers' table", error);
        }
        throw;
    }
}

// A kept line counts once BADPUNCH.TXT has more lines of its bytes than the note says it had.
bool BadPunchTook(const std::string& count, const std::string& line) {
    // With 2 such lines noted before, 3 now mean that the append happened; still 2 mean that the
    // program ended between the note and the append. A count that cannot be read proves nothing
    // and gives false.
    const auto place = BadPunchCount::FromText(count);
    return place && BadPunchCount::Since(*place, line) > place->before;
}

}  // namespace

// Brings the spellings of one address to one site, as the site is part of the key a reader's state
// is found by. A blank address has no site and gives an empty text.
std::string RsiStoredPunches::NetworkSite(const std::string& address) {
    const std::string text = Trimmed(address);
    if (text.empty()) return {};
    auto [host, port] = RsiCommunicator::SocketAddress(text);
    host = Trimmed(host);
    // An IPv6 address has one spelling too; a host name is one whatever its case.
    in6_addr ip{};
    char canonical[INET6_ADDRSTRLEN] = {};
    // inet_pton refuses host names and IPv4 addresses for this family, and they take the
    // lower-case branch. "2001:DB8:0:0:0:0:0:1" becomes "2001:db8::1".
    if (::inet_pton(AF_INET6, host.c_str(), &ip) == 1 && ::inet_ntop(AF_INET6, &ip, canonical, sizeof canonical))
        host = canonical;
    else
        host = classlib::Strings::LCase(host);
    return "tcp:" + host + ":" + std::to_string(port);
}

std::string RsiStoredPunches::ModemSite(const std::string& number) {
    // Punctuation and spaces do not make another site: "555-1234" and "(555) 1234" both give
    // "modem:5551234". A text without digits or stars still gives "modem:", not an empty site.
    std::string digits;
    for (const char c : number)
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '*') digits += c;
    return "modem:" + digits;
}

// Gives for example "modem:5551234#7". Describe and Find split at the last '#', so the address
// must stay at the end.
std::string RsiStoredPunches::ReaderKey(const std::string& site, int32_t address) {
    return site + "#" + std::to_string(address);
}

std::string RsiStoredPunches::Describe(const std::string& reader) {
    // Without a '#' the whole text is taken as the site and the address is shown as "?".
    const size_t hash = reader.rfind('#');
    const std::string site = reader.substr(0, hash);
    const std::string address = hash == std::string::npos ? std::string("?") : reader.substr(hash + 1);
    if (site == kSerialSite) return "reader " + address + " on the serial line";
    if (site.starts_with("tcp:")) return "reader " + address + " at " + site.substr(4);
    if (site.starts_with("modem:")) return "reader " + address + " at the number " + site.substr(6);
    return "reader " + address + " at " + site;
}

int64_t RsiStoredPunches::NewSerial() {
    // Drawn, not counted: a copy of the database put back later cannot reach a number its notes were tied to.
    static std::mt19937_64 numbers{std::random_device{}()};
    // The shift leaves 53 bits, so the result lies between 1 and 2^53 and passes unchanged through
    // the double that carries it to and from the database. The 1 added keeps 0 free, which Find
    // uses for a reader without a row.
    return static_cast<int64_t>(numbers() >> 11) + 1;
}

std::optional<RsiStoredPunches::Key> RsiStoredPunches::KeyOf(int32_t reader, const std::string& record) {
    // The key byte is the 16th character, so a shorter record has no key; the reads below rely on
    // this check.
    if (record.size() < 16) return std::nullopt;
    // Positions from 1: second 4, minute 5, hour 6, day 7, month 8, year 9; badge 11-15; key 16.
    const auto at = [&](size_t position) { return static_cast<int>(static_cast<unsigned char>(record[position - 1])); };
    Key key;
    key.reader = reader;
    static const char* digits = "0123456789ABCDEF";
    // Leading zeros stay, two digits a byte: 00 00 01 23 45 gives "0000012345". Stored keys are
    // compared as text, so a trimmed badge would not match.
    for (size_t i = 11; i <= 15; ++i) key.badge += {digits[at(i) >> 4], digits[at(i) & 15]};
    // Year, month, day, then the time: the bytes 9, 10, 20, 12, 24, 0 give "09-10-20 12:24:00".
    // The values are not checked to be a real date.
    key.moment = TwoDigits(at(9)) + "-" + TwoDigits(at(8)) + "-" + TwoDigits(at(7)) + " " + TwoDigits(at(6)) + ":" +
                 TwoDigits(at(5)) + ":" + TwoDigits(at(4));
    key.punchKey = at(16);
    return key;
}

void RsiStoredPunches::Prepare() {
    if (!database_) throw classlib::RuntimeError(91);
    // The mark is written only together with the table, in one transaction, so a table made here
    // cannot be left without it; a table already there is not marked.
    if (database_->TableExists(kReaderTable)) return;
    InTransaction(*database_, [&] {
        database_->Execute("CREATE TABLE IF NOT EXISTS \"" + kReaders +
                           "\" (Reader TEXT NOT NULL PRIMARY KEY, Record TEXT NOT NULL, Asked INTEGER NOT NULL, "
                           "Serial INTEGER NOT NULL)");
        database_->Execute("INSERT OR REPLACE INTO [" + kReaders + "] (Reader, Record, Asked, Serial) VALUES (?, '', 0, 0)",
                           {Variant(kEarlierMark)});
    });
}

bool RsiStoredPunches::FromEarlierVersion() {
    if (!database_) throw classlib::RuntimeError(91);
    // No table yet and a table with the mark give the same answer, so it does not change once
    // Prepare has run.
    if (!database_->TableExists(kReaderTable)) return true;
    dao::Statement& statement = database_->Prepared("SELECT 1 FROM [" + kReaders + "] WHERE Reader = ?");
    // A stepped SQLite statement holds its read open until it is reset; the guard does that on
    // every way out, a raise included.
    dao::ResetOnExit reset{statement};
    statement.Bind({Variant(kEarlierMark)});
    return statement.Step();
}

// Looks for the row under today's name, then under an earlier build's, and lets the notes tied to
// it overrule it in file order. Empty when neither knows the reader. The name must have the form
// ReaderKey gives, with its '#'.
std::optional<RsiStoredPunches::Reader> RsiStoredPunches::Find(const std::string& reader) {
    if (!database_) throw classlib::RuntimeError(91);
    std::optional<Reader> found;
    // The name the notes know the row by: an earlier build's for its row.
    std::string named = reader;
    if (database_->TableExists(kReaderTable)) {
        const auto read = [&](dao::Statement& statement) {
            Reader row;
            row.record = classlib::CStr(statement.Column(1));
            row.asked = classlib::CLng(statement.Column(2)) != 0;
            row.serial = static_cast<int64_t>(classlib::CDbl(statement.Column(3)));
            return row;
        };
        dao::Statement& statement =
            database_->Prepared("SELECT Reader, Record, Asked, Serial FROM [" + kReaders + "] WHERE Reader = ?");
        dao::ResetOnExit reset{statement};
        statement.Bind({Variant(reader)});
        if (statement.Step()) found = read(statement);
        statement.Reset();
        if (!found) {
            // An earlier build's row of this reader, named by the text that reached it; two are a doubt, and none counts.
            const size_t hash = reader.rfind('#');
            // The first pattern takes names with a single character before the colon, such as
            // "1:555-1234#7", and so passes over "tcp:" and "modem:"; the second narrows to the
            // reader's address.
            dao::Statement& all = database_->Prepared("SELECT Reader, Record, Asked, Serial FROM [" + kReaders +
                                                      "] WHERE Reader LIKE '_:%' AND Reader LIKE ?");
            dao::ResetOnExit resetAll{all};
            all.Bind({Variant("%" + reader.substr(hash))});
            int matches = 0;
            while (all.Step()) {
                const std::string name = classlib::CStr(all.Column(0));
                const size_t at = name.rfind('#');
                // The patterns only narrow the choice; the match is made here, on the site put
                // into today's spelling. "1:555-1234#7" counts for "modem:5551234#7".
                if (at == std::string::npos || name.substr(at) != reader.substr(hash) ||
                    SiteOfEarlierBuild(name.substr(0, at)) != reader.substr(0, hash))
                    continue;
                if (++matches == 1) {
                    found = read(all);
                    named = name;
                }
            }
            if (matches > 1) {
                found.reset();
                named = reader;
            }
        }
    }
    // What the notes say after the row (the same number), the last of them.
    const fs::path file = KeptFile();
    if (!fs::exists(file)) return found;
    // Without a row the number is 0, which is also what Save writes in a note for a state that
    // never reached the database, so such notes are found again.
    const std::string serial = std::to_string(found ? found->serial : 0);
    std::istringstream text(Transfer::ReadAllText(file));
    for (std::string line; std::getline(text, line);) {
        // Notes of the earlier version start with a reader's number instead of K or S; they are
        // left to KeptInBadPunchByEarlierVersion.
        if (line.size() < 2 || line[1] != '\t' || (line[0] != 'K' && line[0] != 'S')) continue;
        if (line[0] == 'K') {
            const auto f = Fields(line, 6);
            // A note whose line never reached BADPUNCH.TXT is passed over, and the state read so
            // far stands. That check comes last, so the file is consulted only for this reader's
            // current notes.
            if (f.size() < 6 || (f[1] != reader && f[1] != named) || f[2] != serial || !BadPunchTook(f[4], f[5])) continue;
            const int64_t number = found ? found->serial : 0;
            found = Reader{f[3], false, number, true};
        } else {
            const auto f = Fields(line, 5);
            if (f.size() < 5 || (f[1] != reader && f[1] != named) || f[2] != serial) continue;
            const int64_t number = found ? found->serial : 0;
            // An S note for the same record changes only whether the reader was asked, so what a K
            // note before it proved still holds; another record starts without it.
            const bool kept = found && found->keptInBadPunch && found->record == f[4];
            found = Reader{f[4], f[3] == "1", number, kept};
        }
    }
    return found;
}

void RsiStoredPunches::Remember(const std::string& reader, const std::string& record, int64_t serial) {
    if (!database_) throw classlib::RuntimeError(91);
    // Asked: from here on only an orderly end knows that the reader still holds it.
    static const std::string replace =
        "INSERT OR REPLACE INTO [" + kReaders + "] (Reader, Record, Asked, Serial) VALUES (?, ?, 1, ?)";
    // Opens no transaction of its own, so inside the caller's the row is committed or undone along
    // with the caller's other writes. The table must exist already. The record comes as raw bytes
    // here, whereas Save takes digits.
    database_->Execute(replace, {Variant(reader), Variant(Hex(record)), Variant(static_cast<double>(serial))});
}

// On success the row gets a fresh number and `state` follows it; on failure `state` keeps its old
// number. When the note cannot be written either, the error goes to the caller and nothing was
// saved.
RsiStoredPunches::Saved RsiStoredPunches::Save(const std::string& reader, Reader& state, std::string* why) {
    const int64_t serial = NewSerial();
    try {
        if (!database_) throw classlib::RuntimeError(91);
        Prepare();
        InTransaction(*database_, [&] {
            database_->Execute("INSERT OR REPLACE INTO [" + kReaders + "] (Reader, Record, Asked, Serial) VALUES (?, ?, ?, ?)",
                               {Variant(reader), Variant(state.record), Variant(state.asked ? 1 : 0),
                                Variant(static_cast<double>(serial))});
        });
        state.serial = serial;
        // The table has no column for this, and the K note that proved it carries the old number,
        // so a later Find would not report it either.
        state.keptInBadPunch = false;
        return Saved::InDatabase;
    } catch (const std::exception& error) {
        // Another program may hold the lock as long as it likes: the notes take it, tied to the row.
        if (why) *why = error.what();
        // Written with the old number, the one the row in the database still has; with the new one
        // Find would ignore the note.
        Note("S\t" + reader + "\t" + std::to_string(state.serial) + "\t" + (state.asked ? "1" : "0") + "\t" + state.record);
        return Saved::Noted;
    }
}

bool RsiStoredPunches::StoredByEarlierVersion(const Key& key) {
    if (!database_) throw classlib::RuntimeError(91);
    if (!database_->TableExists(kTable)) return false;
    dao::Statement& statement =
        database_->Prepared("SELECT 1 FROM [" + kKeys + "] WHERE Reader = ? AND Badge = ? AND Moment = ? AND [Punch Key] = ?");
    dao::ResetOnExit reset{statement};
    statement.Bind({Variant(key.reader), Variant(key.badge), Variant(key.moment), Variant(key.punchKey)});
    return statement.Step();
}

// Looks for the punch itself among the badge's eight newest rows, by reader, punch type, day and
// minute. A record that cannot be decoded, or whose key has no punch type, is never found.
bool RsiStoredPunches::AmongLastRows(const std::string& record) {
    if (!database_) throw classlib::RuntimeError(91);
    const auto punch = Transfer::DecodeHandPunchRecord(record);
    if (!punch) return false;
    const Transfer::HandPunchKey side = Transfer::HandPunchKeyFor(punch->keyText);
    if (side.punchType.empty()) return false;
    const classlib::OleDate date = classlib::DateValue(classlib::CDate(Variant(punch->date)));
    const classlib::OleDate time = classlib::CDate(Variant(punch->time));
    const std::string sideColumns = side.outSide ? "[Date Out], [Time Out]" : "[Date In], [Time In]";
    dao::Statement& statement = database_->Prepared("SELECT Punch, [Punch Type], " + sideColumns +
                                                    " FROM [Clock Data Table] WHERE [Card ID] = ? ORDER BY Counter DESC LIMIT 8");
    dao::ResetOnExit reset{statement};
    statement.Bind({Variant(punch->badge)});
    const auto same = [](const Variant& value, classlib::OleDate wanted) {
        // Dates are doubles counted in days, so they are compared with a tolerance, here less than
        // a tenth of a second.
        return !value.IsNull() && std::abs(classlib::CDbl(value) - wanted.value) < 1e-6;
    };
    while (statement.Step()) {
        if (classlib::CDbl(statement.Column(0)) != classlib::Val(punch->reader)) continue;
        if (classlib::Strings::UCase(classlib::CStr(statement.Column(1))) != side.punchType) continue;
        const Variant day = statement.Column(2, dao::ValueKind::Plain), moment = statement.Column(3, dao::ValueKind::Plain);
        if (!same(day, date)) continue;
        // Only the part of the day counts, as whole minutes: 12:24 is 744 on both sides, whatever
        // date the stored time carries.
        const double minutes = std::round((classlib::CDbl(moment) - std::floor(classlib::CDbl(moment))) * 24 * 60);
        if (!moment.IsNull() && minutes == std::round((time.value - std::floor(time.value)) * 24 * 60))
            return true;
    }
    return false;
}

void RsiStoredPunches::KeepInBadPunch(const std::string& reader, const std::string& record, int64_t serial,
                                      const std::string& line) {
    // The note goes first, with the count of such lines before the append. In the other order, a
    // stop in between would leave a line that no note ties to the reader, and its repeat would be
    // kept twice. Without a reader only the line is written, and Find cannot know of it.
    if (!reader.empty()) {
        Note("K\t" + reader + "\t" + std::to_string(serial) + "\t" + Hex(record) + "\t" +
             BadPunchCount::Text(BadPunchCount::Now({line})[0]) + "\t" + line);
    }
    Transfer::AppendBadPunchLine(line);
}

bool RsiStoredPunches::KeptInBadPunchByEarlierVersion(const Key& key) {
    const fs::path file = KeptFile();
    if (!fs::exists(file)) return false;
    std::istringstream text(Transfer::ReadAllText(file));
    // The closing tab ends the punch key, so that key 1 does not match a note of key 12.
    const std::string wanted = KeyText(key) + "\t";
    for (std::string line; std::getline(text, line);) {
        if (line.compare(0, wanted.size(), wanted) != 0) continue;
        const size_t tab = line.find('\t', wanted.size());
        if (tab == std::string::npos) continue;
        // A note without its line in BADPUNCH.TXT does not end the search, as a later note of the
        // same punch may have one.
        if (BadPunchTook(line.substr(wanted.size(), tab - wanted.size()), line.substr(tab + 1))) return true;
    }
    return false;
}

// Gives the form in which the table and the notes hold a record, so a raw record must pass through
// here before it is compared with one that Find returned.
std::string RsiStoredPunches::HexOf(const std::string& record) {
    return Hex(record);
}

}  // namespace qv
