/*
 * Turns a punch code, or a packet's numeric punch type, into one or two TCD records on the current
 * writer. ConvertTcdPacket maps the type to a code and calls WritePunch, which fills in department
 * and job, looks the code up in a fixed table and builds a record per table row.
 * WriteToCurrentWriter then passes the record on and counts it. The writer and the count are
 * globals, so a writer must be set before a punch is written.
 */
#include "records/TransferPunchCodes.h"

#include <array>
#include <limits>
#include <vector>

#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "records/ITcdWriter.h"
#include "records/TransferAssignment.h"

namespace qv::Transfer {

using classlib::Variant;

namespace {

// One record of a punch.
struct Side {
    const char* punchType;
    // True puts the time stamp in the out date and time, false in the in date and time; the other
    // pair stays Null.
    bool out;
    bool withDepartmentAndJob;
};

// The order of the records is the order in which they are written.
struct PunchCode {
    std::vector<std::string_view> codes;
    std::vector<Side> records;
};

// Built on the first call and kept for the life of the program, so references into it stay valid.
// The toggle entry must stay first, since RecordsOf falls back to it by position.
const std::vector<PunchCode>& PunchCodes() {
    static const std::vector<PunchCode> table = {
        {{"0", "TO", "TOGGLE", ""}, {{"", false, true}}},
        {{"1", "I"}, {{"I", false, true}}},
        {{"2", "BI", "BR"}, {{"BI", true, false}}},
        {{"3", "LI", "LR"}, {{"LI", true, false}, {"I", false, true}}},
        {{"LO", "LL"}, {{"O", true, true}, {"LO", false, true}}},
        {{"4", "SW", "SWITCH"}, {{"O", true, false}, {"I", false, true}}},
        {{"5", "O"}, {{"O", true, false}}},
        {{"6", "BO", "BL"}, {{"BO", false, false}}},
    };
    return table;
}

// Any code not in the table is written like a toggle.
const std::vector<Side>& RecordsOf(std::string_view punchCode) {
    const std::string code = classlib::Strings::UCase(punchCode);
    for (const PunchCode& entry : PunchCodes()) {
        for (std::string_view known : entry.codes) {
            if (code == known) return entry.records;
        }
    }
    return PunchCodes().front().records;
}

}  // namespace

void ConvertTcdPacket(const TCDPacket& packet) {
    // Indexed by punch type: 6 gives "3", which writes a lunch out and then an "I" in.
    static constexpr std::array<const char*, 8> kCodes = {"0", "1", "5", "0", "2", "0", "3", "4"};
    const int32_t punchType = packet.PunchType();
    if (punchType < 0 || punchType >= static_cast<int32_t>(kCodes.size())) throw classlib::RuntimeError(94);
    WritePunch(kCodes[punchType], std::to_string(packet.clockId()), packet.Timestamp(), packet.BadgeId(),
               packet.DepartmentCode(), packet.JobCode(), false);
}

void WritePunch(std::string_view punchCode, std::string_view clockNumber, classlib::OleDate timestamp,
                int32_t badgeId, std::string department, std::string job, bool includeSeconds) {
    // Works on this call's own copies of department and job, once, so both records of a two-part
    // punch see the same values.
    AssignHomeDepartmentAndJob("I", std::to_string(badgeId), department, job);
    const Variant when(timestamp);
    const Variant none = Variant::Null();
    for (const Side& side : RecordsOf(punchCode)) {
        // Val takes the leading number, so " 12abc" gives 12 and an empty department gives 0, not
        // Null.
        const Variant departmentValue = side.withDepartmentAndJob ? Variant(classlib::Val(department)) : none;
        TcdRecord record = NewTcdRecord(
            clockNumber, 0, badgeId, departmentValue, "", "", "", side.punchType, side.out ? none : when,
            side.out ? none : when, side.out ? when : none, side.out ? when : none, none, "", includeSeconds);
        // Through the setter, so that a job over 13 characters fails the punch
        // here instead of reaching the punch file.
        if (side.withDepartmentAndJob) record.SetJobNumber(classlib::Strings::Trim(job));
        WriteToCurrentWriter(record);
    }
}

void WriteToCurrentWriter(const TcdRecord& record) {
    if (!Globals::TcdWriter) throw classlib::RuntimeError(91);
    Globals::TcdWriter->WriteRecord(record);
    // Tested after the write: at the int32 maximum the record is already with the writer when
    // error 6 is raised, and the count stays put.
    if (Globals::RecordsInBatch == std::numeric_limits<int32_t>::max()) throw classlib::RuntimeError(6);
    ++Globals::RecordsInBatch;
}

}  // namespace qv::Transfer
