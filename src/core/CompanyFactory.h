#pragma once
// The companies of the company database's "Company" table, loaded once and
// again on Refresh, with look-ups by company name and by clock name (case
// ignored). The process-wide list is Instance(), made at its first use.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Company.h"

namespace qv {

class ClockEntryCollection;

class CompanyFactory {
  public:
    static CompanyFactory& Instance();

    // Drops the company list until the next Refresh.
    void Dispose() { companies_.clear(); }
    // Remembers the path of "company3.mdb" and loads its companies. Failures
    // on rows are logged and skipped; a database or query that cannot be
    // opened is logged and reaches the caller, with the list left empty.
    void Initialize(const std::string& databasePath);
    // Loads the list again; holders of the old Company objects keep them.
    void Refresh() { LoadCompanies(); }
    const std::string& DatabaseName() const { return databaseName_; }
    int32_t Count() const { return static_cast<int32_t>(companies_.size()); }

    // The listed company of that name, else a new empty Company (never null,
    // not added to the list).
    std::shared_ptr<Company> GetCompany(const std::string& companyName) const;
    // The first listed company with that clock name, or null.
    std::shared_ptr<Company> GetCompanyByClockName(const std::string& clockName) const;
    // The listed companies in load order (the same objects); no two have
    // names that differ only in case.
    std::vector<std::shared_ptr<Company>> GetCompanyList() const;
    // A new poll list loaded from the company database's "PollT".
    std::shared_ptr<ClockEntryCollection> GetClockList() const;

  private:
    // A company under the row's "Company" value: a row whose other values do
    // not convert is listed by its name as a company without a row.
    struct Listed {
        std::string key;
        std::shared_ptr<Company> company;
    };

    void LoadCompanies();
    bool IsListed(const std::string& key) const;

    std::string databaseName_;
    std::vector<Listed> companies_;
};

}  // namespace qv
