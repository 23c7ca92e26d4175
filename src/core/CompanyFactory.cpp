/*
 * Reads the company table into an in-memory list and answers look-ups from it. LoadCompanies does
 * the work for both Initialize and Refresh: it empties the list, opens the database and query,
 * then turns each row into a Company and lists it under its name. Trouble with a single row is
 * logged and the loop goes on, while failing to open ends the load with an exception. Look-ups
 * hand out the listed objects themselves, so a change made through one holder is seen by the
 * others until the next load makes new objects.
 */
#include "core/CompanyFactory.h"

#include <algorithm>
#include <exception>

#include "core/ClockEntryCollection.h"
#include "core/Globals.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Strings.h"
#include "platform/dao/Database.h"

namespace qv {

using classlib::Variant;

namespace {

constexpr const char* kLoadEvent = "CompanyFactory.LoadCompanies";
constexpr const char* kContEvent = "LoadCompanies (Cont)";
constexpr int32_t kInvalidArgument = 5;
constexpr int32_t kObjectNotSet = 91;
constexpr int32_t kDuplicateKey = 457;

// The field names read in LoadCompanies and LogRow must match the columns selected here.
constexpr const char* kQuery =
    "SELECT Company.[Clock Name], Company.[Company], Company.[Clock Table Updated], Company.[Directory], "
    "Company.[Current Start Date], Company.[Pay Period Type], Company.[Current Start Time], "
    "Company.CustomDays "
    "FROM Company";

void LogFailure(const classlib::Exception& e) {
    // A runtime error's result code is its number.
    Globals::WriteEventLog(kLoadEvent, "Error: " + std::to_string(e.HResult()) + " - " + e.Message());
}

// A row value for the log; nothing for an empty one.
std::string ValueText(const Variant& value) {
    // Conversion failures end here because LogRow runs inside the catch handlers of the load loop;
    // one that escaped would abort the whole load over a single bad row.
    try {
        return value.IsNull() ? std::string() : classlib::CStr(value);
    } catch (const classlib::Exception&) {
        return std::string();
    }
}

void LogRow(dao::Recordset& rs) {
    static const std::pair<const char*, const char*> kColumns[] = {
        {"CompanyName = ", "Company"},
        {"ClockName = ", "Clock Name"},
        {"Directory = ", "Directory"},
        {"Clock Table Updated = ", "Clock Table Updated"},
        {"Current Start Date = ", "Current Start Date"},
        {"Pay Period Type = ", "Pay Period Type"},
        {"Current Start Time = ", "Current Start Time"},
    };
    for (const auto& [label, column] : kColumns) {
        Globals::WriteEventLog(kContEvent, label + ValueText(rs.Field(column)));
    }
    const std::string days = ValueText(rs.Field("CustomDays"));
    // [Blank] covers an empty value, a Null and one that cannot be turned into text.
    Globals::WriteEventLog(kContEvent, "CustomDays = " + (days.empty() ? std::string("[Blank]") : days));
}

}  // namespace

CompanyFactory& CompanyFactory::Instance() {
    static CompanyFactory instance;
    return instance;
}

void CompanyFactory::Initialize(const std::string& databasePath) {
    // Stored before loading, so a later Refresh tries this path again even if the load below
    // throws. In that case the closing log line is not written.
    databaseName_ = databasePath;
    LoadCompanies();
    Globals::WriteEventLog("CompanyFactory.Initialize", "Filename = " + databasePath);
}

bool CompanyFactory::IsListed(const std::string& key) const {
    return std::any_of(companies_.begin(), companies_.end(), [&](const Listed& listed) {
        return classlib::Strings::EqualsIgnoreCase(listed.key, key);
    });
}

std::shared_ptr<Company> CompanyFactory::GetCompany(const std::string& companyName) const {
    for (const auto& listed : companies_) {
        if (classlib::Strings::EqualsIgnoreCase(listed.key, companyName)) return listed.company;
    }
    // Each miss makes a separate object, so changes to it reach neither the list nor other
    // callers.
    return std::make_shared<Company>();
}

std::shared_ptr<Company> CompanyFactory::GetCompanyByClockName(const std::string& clockName) const {
    const std::string wanted = classlib::Strings::LCase(clockName);
    for (const auto& listed : companies_) {
        // A company listed without its row values has an empty clock name, so an empty argument
        // can match it.
        if (classlib::Strings::LCase(listed.company->ClockName()) == wanted) return listed.company;
    }
    return nullptr;
}

std::vector<std::shared_ptr<Company>> CompanyFactory::GetCompanyList() const {
    std::vector<std::shared_ptr<Company>> list;
    // Copies the pointers, so the result keeps its companies alive and unchanged in number across
    // a Refresh or Dispose.
    for (const auto& listed : companies_) list.push_back(listed.company);
    return list;
}

std::shared_ptr<ClockEntryCollection> CompanyFactory::GetClockList() const {
    auto list = std::make_shared<ClockEntryCollection>();
    list->Load(databaseName_);
    return list;
}

void CompanyFactory::LoadCompanies() {
    // Emptied before anything can fail, so a failed load leaves no companies of the previous one.
    companies_.clear();

    std::shared_ptr<dao::Database> db;
    std::unique_ptr<dao::Recordset> rs;
    std::exception_ptr firstFailure;
    auto logOpenFailure = [&](const classlib::Exception& e) {
        LogFailure(e);
        Globals::WriteEventLog(kContEvent,
                               db ? "DB is Set" : "DB is Nothing, Filename is [" + databaseName_ + "]");
        Globals::WriteEventLog(kContEvent, rs ? "rs is Set" : "rs is Nothing");
        // Called from inside the catch blocks, where current_exception is the error being handled.
        // Only the first is kept: when the open fails, the query step fails too with 91, but the
        // caller should see the open error.
        if (!firstFailure) firstFailure = std::current_exception();
    };
    try {
        db = dao::Database::Open(databaseName_);
    } catch (const classlib::Exception& e) {
        logOpenFailure(e);
    }
    try {
        // Turns a failed open into a logged runtime error instead of a call through a null
        // pointer.
        if (!db) throw classlib::RuntimeError(kObjectNotSet);
        rs = db->OpenRecordset(kQuery, dao::RecordsetType::Snapshot);
    } catch (const classlib::Exception& e) {
        logOpenFailure(e);
    }
    if (!rs) {
        // No rows can be read: the caller gets the failure that stopped the load.
        LogFailure(classlib::RuntimeError(kObjectNotSet));
        std::rethrow_exception(firstFailure);
    }

    for (; !rs->Eof(); rs->MoveNext()) {
        // A new object for each row. Initialize stores nothing when it fails, so the company then
        // keeps its default values and can still be listed.
        auto company = std::make_shared<Company>();
        try {
            company->Initialize(rs->Field("Company"), rs->Field("Clock Table Updated"),
                                rs->Field("Clock Name"), rs->Field("Directory"),
                                rs->Field("Current Start Date"), rs->Field("Pay Period Type"),
                                rs->Field("Current Start Time"), rs->Field("CustomDays"));
        } catch (const classlib::Exception& e) {
            // Still listed under its name, as a company without a row.
            LogFailure(e);
            LogRow(*rs);
        }
        try {
            // Read from the row and not from the company, whose Name is empty after a failed
            // Initialize. A Null name therefore fails twice, is logged twice and is not listed.
            const std::string key = classlib::CStr(rs->Field("Company"));  // a Null name fails here
            if (key.empty()) throw classlib::RuntimeError(kInvalidArgument);
            // The first row wins: after "Acme", a row named "ACME" is logged and left out.
            if (IsListed(key)) {
                throw classlib::RuntimeError(
                    kDuplicateKey, "This key is already associated with an element of this collection");
            }
            companies_.push_back({key, company});
        } catch (const classlib::Exception& e) {
            LogFailure(e);
            LogRow(*rs);
        }
    }
    // The recordset is closed before the database it was opened from.
    rs->Close();
    db->Close();
}

}  // namespace qv
