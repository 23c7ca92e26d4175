#pragma once
// The Transfer module's writing of punches that clocks report as a time stamp
// and a punch code: one or two TCD records each, to the punch file of the call
// in progress (Globals::TcdWriter), counted in Globals::RecordsInBatch.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/classlib/Variant.h"
#include "records/TCDPacket.h"
#include "records/TcdRecord.h"

namespace qv::Transfer {

// The packet's punch type 0..7 as the punch code "0" "1" "5" "0" "2" "0" "3"
// "4", written with WritePunch without seconds. Another punch type raises
// classlib::RuntimeError 94 before anything is written.
void ConvertTcdPacket(const TCDPacket& packet);

// Department and job first pass AssignHomeDepartmentAndJob (as an "I" punch);
// then the punch code (any case) picks the records:
//   toggle "0" "TO" "TOGGLE" "" and any unknown code: in side, empty type
//   "1" "I": "I" in           "2" "BI" "BR": "BI" out
//   "3" "LI" "LR": "LI" out, then "I" in
//   "LO" "LL": "O" out, then "LO" in (both with department and job)
//   "4" "SW" "SWITCH": "O" out, then "I" in
//   "5" "O": "O" out          "6" "BO" "BL": "BO" in
// Department and job go on the in-side records except "BO", and on the "O" of
// a lunch out; the others have none. Each record is written before the next is built, so a
// failure (department out of range, job over 13 characters, no writer) leaves
// an earlier record of the punch written.
void WritePunch(std::string_view punchCode, std::string_view clockNumber, classlib::OleDate timestamp,
                int32_t badgeId, std::string department, std::string job, bool includeSeconds);

// WriteRecord on Globals::TcdWriter (RuntimeError 91 without one), then adds 1
// to Globals::RecordsInBatch (RuntimeError 6 rather than wrap).
void WriteToCurrentWriter(const TcdRecord& record);

}  // namespace qv::Transfer
