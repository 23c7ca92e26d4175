#include "zon/ZonCommittedPackets.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Variant.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

void ZonCommittedPackets::Prepare() {
    if (database_->TableExists(kTable)) return;
    // No key or index: a row per terminal is searched faster than an index
    // would cost on each punch's commit.
    database_->Execute(
        "CREATE TABLE IF NOT EXISTS \"ZonLastPacketT\" (\"Clock Number\" TEXT NOT NULL, "
        "\"Packet\" TEXT NOT NULL)");
}

std::string ZonCommittedPackets::Last(const std::string& clockNumber) {
    auto rows = database_->OpenRecordset("SELECT Packet FROM ZonLastPacketT WHERE [Clock Number] = ?",
                                         dao::RecordsetType::Snapshot, {Variant(clockNumber)});
    std::string line;
    if (!rows->Eof()) line = classlib::CStr(rows->Field(0));
    rows->Close();
    return line;
}

void ZonCommittedPackets::Committed(const std::string& clockNumber, const std::string& line) {
    // The transaction holds the write lock, so no other call adds the row in between.
    if (database_->Execute("UPDATE ZonLastPacketT SET Packet = ? WHERE [Clock Number] = ?",
                           {Variant(line), Variant(clockNumber)}) == 0) {
        database_->Execute("INSERT INTO ZonLastPacketT ([Clock Number], Packet) VALUES (?, ?)",
                           {Variant(clockNumber), Variant(line)});
    }
}

void ZonCommittedPackets::Forget(const std::string& clockNumber) {
    database_->Execute("UPDATE ZonLastPacketT SET Packet = '' WHERE [Clock Number] = ? AND Packet <> ''",
                       {Variant(clockNumber)});
}

}  // namespace qv
