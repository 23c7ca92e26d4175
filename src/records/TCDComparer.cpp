/*
 * Orders punch records by moment and, within the same second, by punch type. Compare takes the
 * moment from SortSeconds and turns to TieRank only when two moments are equal. Sort relies on
 * Compare alone, and no state is kept between calls.
 */
#include "records/TCDComparer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"

namespace qv {

namespace {

using classlib::OleDate;

int64_t SortSeconds(const TcdRecord& record) {
    auto seconds = [](OleDate date, OleDate time) {
        using namespace classlib;
        // Only the calendar part of the date and the clock part of the time count. Rounding
        // removes floating-point noise, so equal moments are equal integers.
        return std::llround(ToLinearSeconds(
            DateTimeSerial(Year(date), Month(date), Day(date), Hour(time), Minute(time), Second(time))));
    };
    if (record.DateIn() && record.TimeIn()) return seconds(*record.DateIn(), *record.TimeIn());
    if (record.DateOut() && record.Timeout()) return seconds(*record.DateOut(), *record.Timeout());
    return 0;
}

// 0 for "O" and "LI", 2 for "I" and "LO", 1 for the rest.
int TieRank(const TcdRecord& record) {
    const std::string type = classlib::Strings::UCase(record.PunchType());
    if (type == "O" || type == "LI") return 0;
    if (type == "I" || type == "LO") return 2;
    return 1;
}

}  // namespace

int TCDComparer::Compare(const TcdRecord& x, const TcdRecord& y) const {
    const int64_t a = SortSeconds(x);
    const int64_t b = SortSeconds(y);
    if (a != b) return a < b ? -1 : 1;
    const int rx = TieRank(x);
    const int ry = TieRank(y);
    // Rank 1 ties with both other ranks, so only 0 against 2 is decided here.
    if (rx == 0 && ry == 2) return -1;
    if (rx == 2 && ry == 0) return 1;
    return 0;
}

void TCDComparer::Sort(std::vector<TcdRecord>& records) const {
    // Bottom-up merge sort: takes from the right run only when it is strictly first.
    std::vector<TcdRecord> buffer(records.size());
    for (size_t width = 1; width < records.size(); width *= 2) {
        for (size_t left = 0; left < records.size(); left += 2 * width) {
            // With 5 records and width 2, the last left run starts at 4; middle and right are both
            // 5, and the lone record is just moved across.
            const size_t middle = std::min(left + width, records.size());
            const size_t right = std::min(left + 2 * width, records.size());
            size_t i = left, j = middle, out = left;
            while (i < middle && j < right) {
                buffer[out++] =
                    Compare(records[j], records[i]) < 0 ? std::move(records[j++]) : std::move(records[i++]);
            }
            while (i < middle) buffer[out++] = std::move(records[i++]);
            while (j < right) buffer[out++] = std::move(records[j++]);
        }
        // The pass has moved every record into buffer, so without the swap the next pass would
        // read moved-from records.
        records.swap(buffer);
    }
}

}  // namespace qv
