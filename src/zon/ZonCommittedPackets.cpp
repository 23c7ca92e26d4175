#include "zon/ZonCommittedPackets.h"

#include "platform/classlib/Convert.h"
#include "platform/classlib/Variant.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

void ZonCommittedPackets::Prepare() {
    if (database_->TableExists(kTable)) return;
    database_->Execute(
        "CREATE TABLE IF NOT EXISTS \"ZonLastPacketT\" (\"Clock Number\" TEXT PRIMARY KEY, "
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
    database_->Execute("INSERT OR REPLACE INTO ZonLastPacketT ([Clock Number], Packet) VALUES (?, ?)",
                       {Variant(clockNumber), Variant(line)});
}

void ZonCommittedPackets::Forget(const std::string& clockNumber) {
    database_->Execute("DELETE FROM ZonLastPacketT WHERE [Clock Number] = ?", {Variant(clockNumber)});
}

}  // namespace qv
