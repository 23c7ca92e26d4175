#pragma once
// A temporary working folder for database tests, removed at the end. Builds
// the system's databases there from schema/ under the file names the system
// uses, inserts rows, and writes settings files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/classlib/Variant.h"

namespace qv::test {

class WorkingFolder {
  public:
    using Values = std::vector<std::pair<std::string, classlib::Variant>>;

    WorkingFolder();
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path File(const std::string& relative) const { return path_ / relative; }

    // "company3.mdb" in the folder.
    std::filesystem::path MakeCompanyDatabase();
    // "<folder>/<clockName>.mdb": a company's clock database in a subfolder.
    std::filesystem::path MakeClockDatabase(const std::string& clockName, const std::string& folder = "Data");
    // "TCLOG.MDB", "Language.mdb" and the product database "QV3.MDB".
    std::filesystem::path MakeLogDatabase();
    std::filesystem::path MakeLanguageDatabase();
    std::filesystem::path MakeSettingsDatabase();
    // Any database from a schema file ("clock.sql") at a path relative to the
    // folder; an existing file there is replaced.
    std::filesystem::path MakeDatabase(const std::string& schemaFile, const std::string& relative);

    // Inserts one row; returns its rowid.
    static int64_t Insert(const std::filesystem::path& database, const std::string& table,
                          const Values& values);
    // A row of "Company" in company3.mdb for a clock database made by
    // MakeClockDatabase (Directory is that database's folder).
    void AddCompany(const std::string& name, const std::string& clockName, const std::string& folder = "Data",
                    const std::string& payPeriodType = "Weekly");

    // Writes a text file as given (bytes unchanged); returns its path.
    std::filesystem::path WriteTextFile(const std::string& relative, const std::string& text) const;
    // A file's bytes; empty when there is no such file.
    static std::string ReadTextFile(const std::filesystem::path& file);

  private:
    std::filesystem::path path_;
};

}  // namespace qv::test
