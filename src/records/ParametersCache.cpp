/*
 * Supplies the steps around the kept ParametersT values: naming a database's entry, opening the
 * table, converting hours and judging age.
 */
#include "records/ParametersCache.h"

#include <cmath>
#include <filesystem>

#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

std::string ParametersCache::KeyOf(const dao::Database& database) {
    std::error_code ec;
    auto path = std::filesystem::weakly_canonical(database.Name(), ec);
    // Used when the file system cannot resolve the path; this form is worked out from the text
    // alone.
    if (ec) path = std::filesystem::absolute(database.Name()).lexically_normal();
    return path.string();
}

std::unique_ptr<dao::Recordset> ParametersCache::OpenParameters(dao::Database& database) {
    auto rows = database.OpenRecordset("ParametersT", dao::RecordsetType::Table);
    if (!rows || rows->Eof()) return nullptr;
    return rows;
}

int32_t ParametersCache::Minutes(const classlib::Variant& hours) {
    // Cut before the conversion to a whole number: 0.33 hours are 19.8 minutes and give 19.
    return classlib::CLng(classlib::Variant(std::trunc(classlib::CDbl(hours) * 60)));
}

// An age of exactly `seconds` still counts as fresh.
bool ParametersCache::IsStale(classlib::OleDate last, double seconds) {
    return classlib::ToLinearSeconds(classlib::Now()) - classlib::ToLinearSeconds(last) > seconds;
}

}  // namespace qv
