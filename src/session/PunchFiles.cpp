#include "session/PunchFiles.h"

#include <chrono>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "core/BatchImport.h"
#include "core/Company.h"
#include "core/CompanyFactory.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/Tools.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/dao/Database.h"
#include "platform/events/MessageLoop.h"
#include "records/PunchFileImports.h"
#include "records/TcdFileWriter.h"
#include "records/TransferDatabase.h"
#include "records/TransferFiles.h"
#include "session/SessionOutput.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::OleDate;
using classlib::RuntimeError;
using classlib::Strings;
using classlib::Variant;

namespace {

// The runtime's error number of an exception (5 for the class library's kinds).
int ErrorNumber(const classlib::Exception& e) {
    if (auto* runtime = dynamic_cast<const RuntimeError*>(&e)) return runtime->Number();
    return 5;
}

// The names in the folder in upper case, so that one look-up serves each candidate.
std::set<std::string> UpperNames(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.insert(Strings::UCase(entry.path().filename().string()));
    return names;
}

void OpenFailed(const std::string& eventType) {
    Globals::WriteEventLog(eventType, "Couldn't open dot file.");
    SessionOutput::LogLineNow("{0} File open error - check log for details");
    SessionOutput::End();
}

// The date that a punch file's name gives in the year of today, if any.
std::optional<OleDate> NameDate(const std::string& name, OleDate today) {
    if (name.size() < 4) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
    const int month = std::stoi(name.substr(0, 2));
    const int day = std::stoi(name.substr(2, 2));
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    const OleDate date = classlib::DateSerial(classlib::Year(today), month, day);
    // A day the month does not have would carry into the next month.
    if (classlib::Month(date) != month) return std::nullopt;
    return date;
}

// A file's key in HeldFiles: its path as stored, in upper case (names are looked up without case).
std::string Held(const fs::path& file) {
    return Strings::UCase(classlib::Paths::FromStored(file.string()).lexically_normal().string());
}

// The punch files of the folder that something still needs: those a marker or
// note beside them names ("<file>.PENDING", "<file>.TOBADPUNCH"), those a
// D-Series marker names, and those any clock's database lists as not yet
// imported. None when the database of the folder's clock cannot tell.
std::optional<std::set<std::string>> HeldFiles(const fs::path& folder) {
    std::set<std::string> held;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const fs::path path = entry.path();
        const std::string extension = Strings::UCase(path.extension().string());
        if (extension == ".UNMARKED") {
            try {
                const std::string text = Transfer::ReadAllText(path);
                held.insert(Held(text.substr(0, text.find('\n'))));
            } catch (const std::exception& error) {
                Globals::WriteDebugLog("History files of {0} not deleted: {1}", folder.string(), std::string(error.what()));
                return std::nullopt;
            }
        } else if (extension != ".TCD" && extension != ".WHO") {
            // Whatever stands beside a file under its name and one more extension speaks for it.
            held.insert(Held(folder / path.stem()));
            held.insert(Held(folder / fs::path(path.stem()).stem()));
        }
    }
    std::set<std::string> clocks;
    const std::string own = Strings::UCase(folder.filename().string());
    for (const auto& company : CompanyFactory::Instance().GetCompanyList()) {
        const std::string name = company ? company->ClockName() : std::string();
        if (name.empty() || !classlib::Paths::IsPlainName(name) || !clocks.insert(Strings::UCase(name)).second) continue;
        try {
            auto database = Transfer::OpenClockDatabase(name);
            PunchFileImports imports(database);
            for (const auto& entry : imports.Unfinished()) held.insert(Held(entry.file));
            database->Close();
        } catch (const std::exception& error) {
            // A clock without a database has no import to finish.
            if (auto* runtime = dynamic_cast<const RuntimeError*>(&error); runtime && runtime->Number() == 53) continue;
            Globals::WriteDebugLog("Unfinished imports of {0} not read: {1}", name, std::string(error.what()));
            // The folder's own clock cannot tell which of its files are done: none goes.
            if (Strings::UCase(name) == own) return std::nullopt;
        }
    }
    return held;
}

}  // namespace

fs::path PunchFiles::ClockFolder(const std::string& clockName) {
    return classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName);
}

std::string PunchFiles::FileName(OleDate day, int number, const std::string& uploadType) {
    return classlib::Format(Variant(day), "mmdd") + classlib::Format(Variant(number), "0000") +
           (uploadType == "W" ? ".WHO" : ".TCD");
}

void PunchFiles::OpenFile() {
    const std::string clockName = Globals::ClockName;
    // The clock's name comes from the clock; it must not lead out of the working folder.
    if (!classlib::Paths::IsPlainName(clockName)) {
        OpenFailed("System error 75: The clock name \"" + clockName + "\" cannot be used as a folder name.");
        return;
    }
    const fs::path folder = ClockFolder(clockName);
    Tools::EnsureFolderExists(folder.string());

    const OleDate now = classlib::Now();
    const std::set<std::string> used = UpperNames(folder);
    int number = 1;
    while (number <= kLastNumber && used.count(Strings::UCase(FileName(now, number, Globals::UploadType))))
        ++number;
    if (number > kLastNumber) {
        Globals::TcdFileName = (folder / FileName(now, kLastNumber, Globals::UploadType)).string();
        Globals::WriteEventLog("System error", "All 9999 date files for today have been used");
        SessionOutput::LogLineNow("{0} System error, All 9999 date files for today have been used");
        SessionOutput::End();
        return;
    }
    Globals::TcdFileName = (folder / FileName(now, number, Globals::UploadType)).string();

    try {
        Globals::TcdFileNumber = classlib::TextFile::FreeFile();
        classlib::TextFile::Open(Globals::TcdFileName, classlib::OpenMode::Append, Globals::TcdFileNumber);
        Globals::TcdWriter = NewTcdFileWriter(Globals::TcdFileNumber);
    } catch (const classlib::Exception& e) {
        OpenFailed("System error " + std::to_string(ErrorNumber(e)) + ": " + e.Message());
        return;
    }
    SessionOutput::LogLine("{0} File opened is: {1}", now, Globals::TcdFileName);
    Globals::FileOpened = true;
    // Known to the clock's database from now on, so that a call or import cut short is finished later.
    if (BatchImport::PunchFileOpened)
        BatchImport::PunchFileOpened(clockName, Globals::TcdFileName, Globals::UploadType);
}

void PunchFiles::SendBatchToDatabase() {
    IMainWindow* window = SessionOutput::Window();
    int line = 0;
    // Each step runs on its own; a failure is reported with the step's line number.
    auto step = [&](int number, const auto& action) {
        line = number;
        try {
            action();
        } catch (const classlib::Exception& e) {
            const std::string text = "Error #" + std::to_string(ErrorNumber(e)) + ": " + e.Message() +
                                     " on Line # " + std::to_string(line);
            SessionOutput::LogLine("{0} Error in Ascii_toDB - {1}", classlib::Now(), text);
            Globals::WriteEventLog("Error in Ascii_toDB", text);
        }
    };
    auto requireWindow = [&] {
        if (!window) throw RuntimeError(91, "No main window.");
        return window;
    };

    step(2, [&] {
        serial::ISerialPort& port = requireWindow()->Comm1();
        if (!port.PortOpen()) return;
        port.SetInBufferCount(0);
        port.SetOutBufferCount(0);
    });
    step(3, [&] { requireWindow()->BeginBatchProgress(Globals::RecordsInBatch); });
    step(5, [&] {
        SessionOutput::Status("Sending Batch to Database...");
        events::DoEvents();
    });
    step(6, [&] {
        IMainView* view = requireWindow()->View();
        if (!view) throw RuntimeError(91, "No main view.");
        BatchImport::Run(Globals::ClockName, *view);
    });
    step(7, [&] { requireWindow()->EndBatchProgress(); });
    // Files whose import was cut short earlier are finished before any purge can take them.
    step(9, [&] {
        IMainView* view = requireWindow()->View();
        if (view && BatchImport::FinishInterrupted) BatchImport::FinishInterrupted(*view);
    });
    step(8, [&] {
        if (classlib::Paths::IsPlainName(Globals::ClockName))
            DeleteHistoryFiles(ClockFolder(Globals::ClockName));
    });
}

void PunchFiles::DeleteHistoryFiles(const fs::path& folder) {
    SessionOutput::LogLine("{0} Deleting history files more than {1} days old.", classlib::Now(), kKeepDays);
    const OleDate today = classlib::Date();
    const auto now = classlib::TheClock().WallNow();
    std::error_code ec;
    std::vector<fs::path> old;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (Strings::UCase(entry.path().extension().string()) != ".TCD" || !entry.is_regular_file(ec))
            continue;
        const auto date = NameDate(name, today);
        if (!date) continue;
        int64_t age = classlib::DateDiff("d", *date, today);
        if (age < 0) age += 366;
        if (age <= kKeepDays) continue;
        // The name tells the day only in the PC's calendar of the day it was made: a file
        // written since (a date put back or moved on) is not old.
        const auto written = entry.last_write_time(ec);
        if (ec || std::chrono::file_clock::to_sys(written) > now - std::chrono::days(kKeepDays))
            continue;
        old.push_back(entry.path());
    }
    if (!old.empty()) {
        std::optional<std::set<std::string>> held = HeldFiles(folder);
        for (const fs::path& file : old) {
            // Not known to be finished: kept for its import.
            if (!held || held->count(Held(file))) continue;
            fs::remove(file, ec);
        }
    }
    SessionOutput::LogLineNow("{0} Event Complete.");
    SessionOutput::WriteLine("", {});
}

}  // namespace qv
