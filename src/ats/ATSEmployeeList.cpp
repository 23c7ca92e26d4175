/*
 * Loads the employees and their punches of the week once, then answers for each location who
 * belongs on its clock. Init stores the manager and filter lists and calls LoadWeek, which fills
 * employees_ through GetOrAddEmployee; GetEmployees only reads that state. The result shares the
 * loaded employees, apart from managers, who get objects of their own. Without filters only
 * managers are returned.
 */
#include "ats/ATSEmployeeList.h"

#include <algorithm>
#include <tuple>

#include "ats/ATSUpdater.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"

namespace qv {

namespace {

std::string Text(const classlib::Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : classlib::CStr(value);
}

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Date plus time; nothing when either is missing.
std::optional<double> Moment(const classlib::Variant& date, const classlib::Variant& time) {
    if (date.IsNull() || date.IsEmpty() || time.IsNull() || time.IsEmpty()) return std::nullopt;
    return classlib::CDate(date).value + classlib::CDate(time).value;
}

struct PunchRow {
    classlib::Variant card;
    std::string type;
    classlib::Variant dateIn, timeIn, dateOut, timeOut;
    // Kept apart because Text turns both a null and an empty type into "": a row with a null type
    // is taken, one with an empty type is not.
    bool nullType = false;
};

}  // namespace

void ATSEmployeeList::Init(classlib::OleDate weekStart, std::shared_ptr<ATSManagerList> managers,
                           std::shared_ptr<ATSFilterList> filters) {
    managers_ = std::move(managers);
    filters_ = std::move(filters);
    LoadWeek(weekStart);
}

// Adds to what is already loaded: employees_ is not cleared, so a second call would add the same
// punches to the same employees again.
void ATSEmployeeList::LoadWeek(classlib::OleDate weekStart) {
    auto database = ATSUpdater::OpenCompanyDatabase();
    auto employees = database->OpenRecordset(
        "SELECT [Card ID], [Home Department] AS Department FROM [Employee Table] WHERE [Active] <> 0",
        dao::RecordsetType::ForwardOnly);
    // Employees go in before the punches, so a badge gets its department here; GetOrAddEmployee
    // would not fill it in later.
    for (; !employees->Eof(); employees->MoveNext())
        GetOrAddEmployee(Text(employees->Field("Card ID")), Text(employees->Field("Department")));
    employees->Close();

    // The week start to today, both at 00:00 and both included: "I", "C" and
    // "E" rows by their in-time, "O" rows by their out-time, rows without a
    // type whatever their dates; by badge, then by the in-time (the out-time
    // where there is no in-date).
    const double from = weekStart.value;
    // Dates are day counts with the time as a fraction, so a punch at 08:00 today lies a third of
    // a day past this bound and is left out.
    const double to = classlib::DateValue(classlib::Now()).value;
    const auto within = [&](const std::optional<double>& moment) { return moment && *moment >= from && *moment <= to; };
    std::vector<PunchRow> rows;
    auto punches = database->OpenRecordset(
        "SELECT [Card ID], [Punch Type], [Date In], [Time In], [Date Out], [Time Out] FROM [Clock Data Table]",
        dao::RecordsetType::ForwardOnly);
    for (; !punches->Eof(); punches->MoveNext()) {
        PunchRow row{punches->Field("Card ID"), Upper(Text(punches->Field("Punch Type"))), punches->Field("Date In"),
                     punches->Field("Time In"),  punches->Field("Date Out"), punches->Field("Time Out")};
        row.nullType = punches->Field("Punch Type").IsNull();
        const bool byIn = row.type == "I" || row.type == "C" || row.type == "E";
        if (row.nullType || (byIn && within(Moment(row.dateIn, row.timeIn))) ||
            (row.type == "O" && within(Moment(row.dateOut, row.timeOut))))
            rows.push_back(row);
    }
    punches->Close();
    database->Close();
    const auto key = [](const PunchRow& row) {
        const auto moment = row.dateIn.IsNull() || row.dateIn.IsEmpty() ? Moment(row.dateOut, row.timeOut)
                                                                          : Moment(row.dateIn, row.timeIn);
        // Badges sort by number, so "9" comes before "10". Within a badge, rows without a moment
        // come first, since false is less than true; the 0 only fills their place.
        return std::make_tuple(classlib::Val(Text(row.card)), moment.has_value(), moment.value_or(0));
    };
    // Stable, so rows with equal keys keep the order in which they were read.
    std::stable_sort(rows.begin(), rows.end(), [&](const PunchRow& a, const PunchRow& b) { return key(a) < key(b); });
    for (const PunchRow& row : rows) {
        // A row without a card gives no employee and is dropped. A badge that is not among the
        // active employees is added here, with an empty department.
        if (auto employee = GetOrAddEmployee(Text(row.card), ""))
            employee->AddTime(row.nullType ? "" : Text(row.type), row.dateIn, row.timeIn, row.dateOut, row.timeOut);
    }
}

// Badges are compared as exact text and stay unique in employees_. For a known badge the
// department passed in is ignored, so the first one stands.
std::shared_ptr<ATSEmployee> ATSEmployeeList::GetOrAddEmployee(const std::string& badge,
                                                               const std::string& department) {
    if (badge.empty()) return nullptr;
    for (const auto& employee : employees_)
        if (employee->BadgeId() == badge) return employee;
    auto employee = std::make_shared<ATSEmployee>();
    employee->Init(badge, department);
    employees_.push_back(employee);
    return employee;
}

ATSEmployeeList::Employees ATSEmployeeList::GetEmployees(const std::string& location) const {
    std::vector<std::shared_ptr<ATSEmployeeFilter>> filters;
    // The filter named "all" applies to each location besides its own; being included by either is
    // enough, and a missing filter is skipped.
    for (const std::string& asked : {std::string("all"), location})
        if (auto filter = filters_ ? filters_->GetFilter(asked) : nullptr) filters.push_back(filter);
    // The list is borrowed, not copied or owned here; null means that nobody is a manager at this
    // location.
    const std::vector<std::string>* managers = managers_ ? managers_->GetList(location) : nullptr;
    const auto isManager = [&](const std::string& badge) {
        return managers && std::find(managers->begin(), managers->end(), badge) != managers->end();
    };
    const auto holds = [](const Employees& list, const std::string& badge) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e->BadgeId() == badge; });
    };

    Employees result;
    for (const auto& employee : employees_) {
        const bool included =
            std::any_of(filters.begin(), filters.end(), [&](const auto& f) { return f->Include(*employee); });
        if (!included || holds(result, employee->BadgeId())) continue;
        if (isManager(employee->BadgeId())) {
            // The flag goes on a clone because the loaded employee is shared by all locations, and
            // a manager here may be none elsewhere. The clone still uses the same minutes.
            auto manager = employee->Clone();
            manager->SetIsManager(true);
            // Managers go to the front one by one, so they end up ahead of the others in reverse
            // order: A, then B, gives B, A.
            result.insert(result.begin(), manager);
        } else {
            result.push_back(employee);
        }
    }
    if (managers) {
        for (const std::string& badge : *managers) {
            // A manager the filters left out is still listed, with no department and new, empty
            // minutes. The check also keeps a badge that is listed twice from being added twice.
            if (holds(result, badge)) continue;
            auto manager = std::make_shared<ATSEmployee>();
            manager->Init(badge, "");
            manager->SetIsManager(true);
            result.insert(result.begin(), manager);
        }
    }
    return result;
}

}  // namespace qv
