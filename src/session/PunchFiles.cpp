#include "session/PunchFiles.h"

#include <optional>
#include <set>
#include <system_error>

#include "core/BatchImport.h"
#include "core/Globals.h"
#include "core/IMainView.h"
#include "core/Tools.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/TextFile.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "platform/events/MessageLoop.h"
#include "records/TcdFileWriter.h"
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
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (Strings::UCase(entry.path().extension().string()) != ".TCD" || !entry.is_regular_file(ec))
            continue;
        const auto date = NameDate(name, today);
        if (!date) continue;
        int64_t age = classlib::DateDiff("d", *date, today);
        if (age < 0) age += 366;
        if (age > kKeepDays) fs::remove(entry.path(), ec);
    }
    SessionOutput::LogLineNow("{0} Event Complete.");
    SessionOutput::WriteLine("", {});
}

}  // namespace qv
