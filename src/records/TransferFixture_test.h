/*
 * Points process-wide state (Globals, Transfer, CompanyFactory) at files in one working folder for
 * the length of a test, and clears it in the destructor. The members carry an order: the
 * installation, the virtual clock and the recording window are in place before the constructor
 * body runs and outlast the destructor body. Tests then judge the outcome by the event log, the
 * files, the recorded output and the virtual seconds passed.
 */
#pragma once
// An installation for the transfer tests: company "Acme" with the clock
// database "Data/ACME.mdb" in company3.mdb, the event log, "BADPUNCH.TXT"
// open as the main window keeps it, a main window and a view that record what
// they are shown, all on virtual time (20 October 2009 14:30).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/MainWindow.h"
#include "core/NullMainWindow_test.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/CompositeFormat.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "records/TransferDatabase.h"

namespace qv::test {

class RecordingWindow : public NullMainWindow {
  public:
    std::string display;
    int errorsShown = 0;
    void AppendDisplay(const std::string& text) override { display += text; }
    void ShowError() override { ++errorsShown; }
};

class RecordingView : public IMainView {
  public:
    std::vector<std::string> lines;
    std::vector<int32_t> progress;
    // The first value is the format and the others its arguments: {"{0} of {1}", 3, 5} is kept as
    // "3 of 5".
    void WriteLine(const std::vector<classlib::Variant>& values) override {
        // A call without values is a blank line; the code below needs at least the format.
        if (values.empty()) {
            lines.emplace_back();
            return;
        }
        std::vector<classlib::Variant> rest(values.begin() + 1, values.end());
        lines.push_back(classlib::CompositeFormatList(classlib::CStr(values[0]), rest));
    }
    void WriteText(const std::string& text, const std::vector<classlib::Variant>& values) override {
        // Text without values is kept as it is, so braces in it are not read as placeholders.
        lines.push_back(values.empty() ? text : classlib::CompositeFormatList(text, values));
    }
    void SetError() override {}
    void ClearError() override {}
    void UpdateProgress(int32_t value) override { progress.push_back(value); }
};

class TransferFixture : public ::testing::Test {
  protected:
    TransferFixture() {
        folder().MakeCompanyDatabase();
        clockFile = folder().MakeClockDatabase("ACME");
        folder().AddCompany("Acme", "ACME");
        WorkingFolder::Insert(clockFile, "CompanyInfoT", {{"Pay Period Type", "Weekly"}});
        CompanyFactory::Instance().Initialize(folder().File("company3.mdb").string());
        Globals::CompanyClockName = "ACME";
        Globals::ClockName = "ACME";
        logDb = dao::Database::Open(folder().MakeLogDatabase().string());
        Globals::LogDatabase = logDb;
        Globals::LogRecordset = logDb->OpenRecordset("LogTable", dao::RecordsetType::Table);
        // The number is kept in the fixture too, so the destructor closes this file whatever the
        // global holds by then.
        badPunchNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(folder().File("BADPUNCH.TXT"), classlib::OpenMode::Append, badPunchNumber);
        Globals::BadPunchFileNumber = badPunchNumber;
    }
    // These globals outlive the test, so what is left set here would reach the next one. The body
    // runs while the clock, window and folder members still exist.
    ~TransferFixture() override {
        Transfer::CloseClockData();
        Transfer::ImportFailed = false;
        Transfer::ClockDirectory.clear();
        classlib::TextFile::Close(badPunchNumber);
        Globals::BadPunchFileNumber = 0;
        // The recordset goes before its database; logDb still holds the database until the members
        // are destroyed.
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::CompanyClockName.clear();
        Globals::ClockName.clear();
        Globals::CurrentCompany.reset();
        CompanyFactory::Instance().Dispose();
    }

    WorkingFolder& folder() { return install.folder; }

    // The event log as (event, description) pairs, in order.
    std::vector<std::pair<std::string, std::string>> Events() {
        std::vector<std::pair<std::string, std::string>> events;
        auto rows =
            logDb->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter", dao::RecordsetType::Snapshot);
        for (; !rows->Eof(); rows->MoveNext()) {
            events.emplace_back(classlib::CStr(rows->Field("EventType")),
                                classlib::CStr(rows->Field("EventDes")));
        }
        return events;
    }
    // Both texts must match exactly and in the same row. The log is read afresh on each call.
    bool HasEvent(const std::string& event, const std::string& description) {
        for (const auto& row : Events()) {
            if (row.first == event && row.second == description) return true;
        }
        return false;
    }
    // Binary mode keeps "\r\n" as written. A file that cannot be opened gives an empty string, the
    // same as an empty file.
    static std::string FileText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Measured on the virtual clock, from the construction of the fixture.
    double SecondsWaited() const { return std::chrono::duration<double>(clock.SteadyNow() - start).count(); }

    // Declared first, so it is destroyed last, after logDb has let go of its file in the folder.
    TestInstallation install;
    std::filesystem::path clockFile;
    std::shared_ptr<dao::Database> logDb;
    int badPunchNumber = 0;
    // The order of these three matters: scopedClock refers to clock, and start reads it.
    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2009, 10, 20, 14, 30, 0))};
    classlib::ScopedClock scopedClock{clock};
    std::chrono::steady_clock::time_point start = clock.SteadyNow();
    RecordingWindow window;
    // Declared after the window it refers to, so it is gone before the window is.
    ScopedMainWindow scopedWindow{window};
    RecordingView view;
};

}  // namespace qv::test
