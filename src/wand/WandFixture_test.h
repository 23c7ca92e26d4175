#pragma once
// What the wand tests share: a test installation whose program folder holds
// the company "Acme" with its clock database "Data/ACME.mdb", the event log
// and "BADPUNCH.TXT" open; virtual time; a scripted engine that records its
// calls and answers from a table (ScriptedWandEngine); and a test window with the wand menu's
// check marks and the modem's answers queued for CommGetText.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/MainWindow.h"
#include "core/MessageBox.h"
#include "core/SessionState.h"
#include "core/TestInstallation_test.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/dao/Database.h"
#include "wand/PromptFiles.h"
#include "core/BatchImport.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"
#include "tests/support/FakeSerialLine.h"
#include "tests/support/ScriptedWandEngine.h"
#include "tests/support/SerialTestWindow.h"
#include "wand/WandEngineLibrary.h"

namespace qv::test {

// The set-up tool's prompts for a download session: the first level alone,
// and the template DOWNLOAD.FMT they are built from, written into `folder`.
inline PromptFiles::Inputs OneLevelPrompts(const WorkingFolder& folder) {
    folder.WriteTextFile("DOWNLOAD.FMT", "PROMPT A\r\nPROMPT NEW OPERATION\r\nCOLUMN A\r\n");
    PromptFiles::Inputs inputs;
    inputs.levels[0] = {true, "EMPLOYEE ID", ""};
    return inputs;
}

// The serial test window with the wand menu's marks and queued modem answers.
class WandTestWindow : public SerialTestWindow {
  public:
    using SerialTestWindow::SerialTestWindow;
    bool recoverData = false;
    bool updateClock = false;
    std::deque<std::string> answers;
    std::vector<bool> busy;
    // OpenFile fails as the window's does: the session is ended.
    bool failOpenFile = false;
    // In place of the test's own (the program's, in whole-program tests).
    std::function<void()> openFileAction;

    void OpenFile() override {
        if (failOpenFile) {
            SessionState::mAbortCall = true;
            return;
        }
        if (openFileAction) return openFileAction();
        SerialTestWindow::OpenFile();
    }

    // Told each record the batch import reaches.
    std::function<void(int32_t)> progress;
    void UpdateProgress(int32_t value) override {
        if (progress) progress(value);
    }

    bool RecoverDataChecked() const override { return recoverData; }
    void SetRecoverDataChecked(bool checked) override { recoverData = checked; }
    bool UpdateClockChecked() const override { return updateClock; }
    void SetBusyPointer(bool on) override { busy.push_back(on); }
    // In place of the queued answers: the window's own read (its wait included).
    std::function<std::string(int waitMs, int timeoutMs)> commGetText;
    // The queued answers first, then what the line holds.
    std::string CommGetText(int waitMs, int timeoutMs) override {
        if (commGetText) return commGetText(waitMs, timeoutMs);
        if (answers.empty()) return Comm1().PortOpen() ? Comm1().Input() : "";
        std::string answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

class WandTest : public ::testing::Test {
  protected:
    WandTest() : window(line), scopedWindow(window) {
        install.folder.MakeCompanyDatabase();
        clockDatabase = install.folder.MakeClockDatabase("ACME");
        install.folder.AddCompany("Acme", "ACME");
        CompanyFactory::Instance().Initialize(install.folder.File("company3.mdb").string());
        Globals::CurrentCompany = CompanyFactory::Instance().GetCompany("Acme");
        Globals::CompanyClockName = "ACME";
        Globals::ProgramDirectory = install.Folder();
        logDatabase = dao::Database::Open(install.folder.MakeLogDatabase().string());
        Globals::LogDatabase = logDatabase;
        Globals::LogRecordset = logDatabase->OpenRecordset("LogTable", dao::RecordsetType::Table);
        Globals::BadPunchFileNumber = Transfer::OpenBadPunchFile();
        SessionState::Reset();
        Globals::ConnectionType = 2;
        Globals::CommPort = 2;
        Globals::PauseSec = {1, 1};
        Globals::RecordsInBatch = 1;
        Globals::ClockNumber = 0;
        line.SetPortOpen(true);
    }
    ~WandTest() override {
        classlib::TextFile::CloseAll();
        Globals::TcdWriter.reset();
        Globals::FileOpened = false;
        Globals::BadPunchFileNumber = 0;
        Globals::LogRecordset.reset();
        Globals::LogDatabase.reset();
        Globals::CurrentCompany.reset();
        Globals::CompanyClockName.clear();
        Globals::ProgramDirectory.clear();
        Globals::ConnectionType = 4;
        CompanyFactory::Instance().Dispose();
        SessionState::Reset();
    }

    std::filesystem::path Folder() const { return install.folder.Path(); }
    std::string FileText(const std::string& name) const {
        const auto path = classlib::Paths::ResolveExisting(Folder(), name);
        return std::filesystem::exists(path) ? Transfer::ReadAllText(path) : std::string("<missing>");
    }
    std::vector<std::string> LogRows() const {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open((Folder() / "TCLOG.MDB").string())
                      ->OpenRecordset("SELECT EventType, EventDes FROM LogTable ORDER BY Counter",
                                      dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field("EventType")) + " | " + classlib::CStr(rs->Field("EventDes")));
        return rows;
    }

    // The downloads make the program folder the current one; it goes at the end.
    struct CurrentFolder {
        std::filesystem::path path = Now();
        static std::filesystem::path Now() {
            std::error_code gone;
            const auto path = std::filesystem::current_path(gone);
            return gone ? std::filesystem::temp_directory_path() : path;
        }
        ~CurrentFolder() {
            std::error_code ignored;
            std::filesystem::current_path(path, ignored);
        }
    } currentFolder;
    classlib::VirtualClock clock{classlib::ToTimePoint(classlib::DateTimeSerial(2024, 3, 15, 10, 45, 0))};
    classlib::ScopedClock scopedClock{clock};
    TestInstallation install;
    std::filesystem::path clockDatabase;
    std::shared_ptr<dao::Database> logDatabase;
    FakeSerialLine line;
    WandTestWindow window;
    ScopedMainWindow scopedWindow;
    MessageBoxRecorder boxes;
};

// A wand call against the real engine library, ending with the batch import
// of its punch file into the clock database (badge 1234 on file).
class WandEngineCallTest : public WandTest {
  protected:
    // The worked example: key 3, badge 1234, department 5, job 77.
    static inline const std::string kRecord = R"("4","06/15/13","08:30:15","","00012101","3","E1234","D5","J77")";

    WandEngineCallTest() {
        WandEngineLibrary::Instance().SetLibraryPath(QV_WAND_ENGINE_FILE);
        Transfer::RegisterBatchImport();
        WorkingFolder::Insert(clockDatabase, "ParametersT", {{"MatchMax_Shift_Len", 12}});
        WorkingFolder::Insert(clockDatabase, "Employee Table",
                              {{"Card ID", 1234}, {"Name", "Pat Doe"}, {"Active", -1}, {"Home Department", 1}});
    }
    ~WandEngineCallTest() override {
        BatchImport::ImportVQ51Data = nullptr;
        BatchImport::PunchFileOpened = nullptr;
        WandEngineLibrary::Instance().SetLibraryPath({});
    }

    // "Card ID Punch Type" of every stored punch, in order.
    std::vector<std::string> StoredPunches() const {
        std::vector<std::string> rows;
        auto rs = dao::Database::Open(clockDatabase.string())
                      ->OpenRecordset("SELECT [Card ID], [Punch Type] FROM [Clock Data Table] ORDER BY rowid",
                                      dao::RecordsetType::Snapshot);
        for (; !rs->Eof(); rs->MoveNext())
            rows.push_back(classlib::CStr(rs->Field(0)) + " " + classlib::CStr(rs->Field(1)));
        return rows;
    }
};

}  // namespace qv::test
