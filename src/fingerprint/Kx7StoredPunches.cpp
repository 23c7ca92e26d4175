#include "fingerprint/Kx7StoredPunches.h"

#include <cmath>

#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "platform/dao/Statement.h"

namespace qv {

namespace {
int64_t Seconds(double moment) { return std::llround(classlib::ToLinearSeconds(classlib::OleDate(moment))); }
}  // namespace

bool Kx7StoredPunches::Contains(int32_t badge, classlib::OleDate moment) {
    auto found = moments_.find(badge);
    if (found == moments_.end()) {
        if (!database_) throw classlib::RuntimeError(91);
        // Dates and times are stored apart, as days and fractions of a day.
        dao::Statement& statement = database_->Prepared(
            "SELECT [Date In] + [Time In], [Date Out] + [Time Out] FROM [Clock Data Table] WHERE [Card ID] = ?");
        dao::ResetOnExit reset{statement};
        statement.Bind({classlib::Variant(static_cast<double>(badge))});
        std::unordered_set<int64_t> stored;
        while (statement.Step()) {
            for (int side = 0; side < 2; ++side) {
                const classlib::Variant value = statement.Column(side, dao::ValueKind::Plain);
                if (value.IsNull()) continue;
                stored.insert(Seconds(classlib::CDbl(value)));
            }
        }
        found = moments_.emplace(badge, std::move(stored)).first;
    }
    return found->second.count(Seconds(moment.value)) != 0;
}

}  // namespace qv
