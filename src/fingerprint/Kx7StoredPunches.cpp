#include "fingerprint/Kx7StoredPunches.h"

#include "platform/classlib/Exception.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {

namespace {
// Half a second in days: dates and times are stored apart, as fractions of a day.
constexpr double kHalfSecond = 0.5 / 86400.0;
}  // namespace

bool Kx7StoredPunches::Contains(int32_t badge, classlib::OleDate moment) const {
    if (!database_) throw classlib::RuntimeError(91);
    dao::Statement& statement = database_->Prepared(
        "SELECT 1 FROM [Clock Data Table] WHERE [Card ID] = ? AND "
        "(ABS([Date In] + [Time In] - ?) < ? OR ABS([Date Out] + [Time Out] - ?) < ?) LIMIT 1");
    dao::ResetOnExit reset{statement};
    statement.Bind({classlib::Variant(static_cast<double>(badge)), classlib::Variant(moment.value),
                    classlib::Variant(kHalfSecond), classlib::Variant(moment.value), classlib::Variant(kHalfSecond)});
    return statement.Step();
}

}  // namespace qv
