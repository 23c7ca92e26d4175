#include "anviz_handpunch/RsiStoredPunches.h"

#include <filesystem>
#include <sstream>

#include "anviz_handpunch/BadPunchCount.h"
#include "core/Company.h"
#include "core/Globals.h"
#include "core/Tools.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"
#include "records/TransferFiles.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;

namespace {

const std::string kTableName = RsiStoredPunches::kTable;

std::string TwoDigits(int value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string KeyText(const RsiStoredPunches::Key& key) {
    return std::to_string(key.reader) + "\t" + key.badge + "\t" + key.moment + "\t" + std::to_string(key.punchKey);
}

fs::path KeptFile() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const std::string clockName = Globals::CurrentCompany->ClockName();
    if (!classlib::Paths::IsPlainName(clockName))
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.", "clockName");
    return classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName) / RsiStoredPunches::kKeptFile;
}

}  // namespace

std::optional<RsiStoredPunches::Key> RsiStoredPunches::KeyOf(int32_t reader, const std::string& record) {
    if (record.size() < 16) return std::nullopt;
    // Positions from 1: second 4, minute 5, hour 6, day 7, month 8, year 9; badge 11-15; key 16.
    const auto at = [&](size_t position) { return static_cast<int>(static_cast<unsigned char>(record[position - 1])); };
    Key key;
    key.reader = reader;
    static const char* digits = "0123456789ABCDEF";
    for (size_t i = 11; i <= 15; ++i) key.badge += {digits[at(i) >> 4], digits[at(i) & 15]};
    key.moment = TwoDigits(at(9)) + "-" + TwoDigits(at(8)) + "-" + TwoDigits(at(7)) + " " + TwoDigits(at(6)) + ":" +
                 TwoDigits(at(5)) + ":" + TwoDigits(at(4));
    key.punchKey = at(16);
    return key;
}

void RsiStoredPunches::Prepare() {
    if (!database_) throw classlib::RuntimeError(91);
    if (database_->TableExists(kTable)) return;
    database_->Execute("CREATE TABLE IF NOT EXISTS \"" + kTableName +
                       "\" (Reader INTEGER NOT NULL, Badge TEXT NOT NULL, Moment TEXT NOT NULL, "
                       "\"Punch Key\" INTEGER NOT NULL)");
    database_->Execute("CREATE UNIQUE INDEX IF NOT EXISTS \"" + kTableName + " Key\" ON \"" + kTableName +
                       "\" (Reader, Badge, Moment, \"Punch Key\")");
}

void RsiStoredPunches::Record(const Key& key) {
    if (!database_) throw classlib::RuntimeError(91);
    static const std::string insert =
        "INSERT OR IGNORE INTO [" + kTableName + "] (Reader, Badge, Moment, [Punch Key]) VALUES (?, ?, ?, ?)";
    database_->Execute(insert, {Variant(key.reader), Variant(key.badge), Variant(key.moment), Variant(key.punchKey)});
}

bool RsiStoredPunches::Contains(const Key& key) {
    if (!database_) throw classlib::RuntimeError(91);
    if (!database_->TableExists(kTable)) return false;
    dao::Statement& statement = database_->Prepared("SELECT 1 FROM [" + kTableName +
                                                    "] WHERE Reader = ? AND Badge = ? AND Moment = ? AND [Punch Key] = ?");
    dao::ResetOnExit reset{statement};
    statement.Bind({Variant(key.reader), Variant(key.badge), Variant(key.moment), Variant(key.punchKey)});
    return statement.Step();
}

void RsiStoredPunches::KeepInBadPunch(const std::optional<Key>& key, const std::string& line) {
    if (key) {
        const fs::path file = KeptFile();
        const bool made = !fs::exists(file);
        if (!Tools::EnsureFolderExists(file.parent_path().string()))
            throw classlib::IOException("Could not make the folder " + file.parent_path().string());
        Transfer::AppendText(file, KeyText(*key) + "\t" + BadPunchCount::Text(BadPunchCount::Now({line})[0]) + "\t" +
                                       line + "\n");
        classlib::SyncToDisk(file);
        if (made) classlib::SyncFolder(file.parent_path());
    }
    Transfer::AppendBadPunchLine(line);
}

bool RsiStoredPunches::KeptInBadPunch(const Key& key) {
    const fs::path file = KeptFile();
    if (!fs::exists(file)) return false;
    std::istringstream text(Transfer::ReadAllText(file));
    const std::string wanted = KeyText(key) + "\t";
    for (std::string line; std::getline(text, line);) {
        if (line.compare(0, wanted.size(), wanted) != 0) continue;
        const size_t tab = line.find('\t', wanted.size());
        if (tab == std::string::npos) continue;
        const auto place = BadPunchCount::FromText(line.substr(wanted.size(), tab - wanted.size()));
        const std::string kept = line.substr(tab + 1);
        if (place && BadPunchCount::Since(*place, kept) > place->before) return true;
    }
    return false;
}

}  // namespace qv
