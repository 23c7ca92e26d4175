#include "records/CommittedLines.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Variant.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {

using classlib::Variant;

void CommittedLines::Prepare() {
    if (database_->TableExists(table_)) return;
    // No key or index: a row per clock is searched faster than an index
    // would cost on each punch's commit. A table made with a key works the same.
    database_->Execute("CREATE TABLE IF NOT EXISTS \"" + table_ +
                       "\" (\"Clock Number\" TEXT NOT NULL, \"Packet\" TEXT NOT NULL)");
}

std::string CommittedLines::Last(const std::string& clockNumber) {
    // Asked at every call of a clock: the statement the connection keeps.
    dao::Statement& select = database_->Prepared("SELECT Packet FROM [" + table_ + "] WHERE [Clock Number] = ?");
    const dao::ResetOnExit reset{select};
    select.Bind({Variant(clockNumber)});
    if (!select.Step()) return {};
    return classlib::CStr(select.Column(0));
}

void CommittedLines::Committed(const std::string& clockNumber, const std::string& line) {
    // The transaction holds the write lock, so no other call adds the row in between.
    if (database_->Execute("UPDATE [" + table_ + "] SET Packet = ? WHERE [Clock Number] = ?",
                           {Variant(line), Variant(clockNumber)}) == 0) {
        database_->Execute("INSERT INTO [" + table_ + "] ([Clock Number], Packet) VALUES (?, ?)",
                           {Variant(clockNumber), Variant(line)});
    }
}

void CommittedLines::Forget(const std::string& clockNumber) {
    database_->Execute("UPDATE [" + table_ + "] SET Packet = '' WHERE [Clock Number] = ? AND Packet <> ''",
                       {Variant(clockNumber)});
}

}  // namespace qv
