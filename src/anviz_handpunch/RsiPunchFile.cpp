#include "anviz_handpunch/RsiPunchFile.h"

#include <set>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/StepErrors.h"
#include "core/Tools.h"
#include "platform/classlib/DurableFile.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/Strings.h"
#include "platform/classlib/VbDate.h"
#include "platform/classlib/VbFormat.h"
#include "records/PunchFileImports.h"
#include "records/TransferCallGroup.h"
#include "records/TransferFiles.h"

namespace qv {

namespace fs = std::filesystem;
using classlib::Variant;

namespace {

// The batch import does not archive this upload type: the lines are there already.
constexpr const char* kNotArchived = "W";
constexpr int kLastNumber = 999;

}  // namespace

RsiPunchFile::RsiPunchFile() {
    hold_.keep = [this](const std::string& line) { Keep(line); };
    hold_.alongWithRow = [this] { Stored(); };
    hold_.release = [this] { Release(); };
    hold_.leave = [this] { Leave(); };
}

void RsiPunchFile::Start() {
    if (!Globals::CurrentCompany) throw classlib::RuntimeError(91);
    const std::string clockName = Globals::CurrentCompany->ClockName();
    if (!classlib::Paths::IsPlainName(clockName))
        throw classlib::ArgumentException("Clock name '" + clockName + "' is not a plain file name.", "clockName");
    // Where the recovery looks for the markers of the clock's punch files.
    const fs::path folder = classlib::Paths::Combine(Globals::GetWorkingDirectory(), clockName);
    if (!Tools::EnsureFolderExists(folder.string()))
        throw classlib::IOException("Could not make the folder " + folder.string());
    // Named by the day, as the history clean-up expects; "H" keeps it apart from a call's files.
    std::set<std::string> used;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        used.insert(classlib::Strings::UCase(entry.path().filename().string()));
    const std::string day = classlib::Format(Variant(classlib::Now()), "mmdd");
    for (int number = 1; number <= kLastNumber; ++number) {
        const std::string name = day + "H" + classlib::Format(Variant(number), "000") + ".TCD";
        if (used.count(name) || used.count(name + ".PENDING")) continue;
        const std::string file = (folder / name).string();
        // Known to the recovery before the first punch is in it.
        Transfer::RegisterPunchFile(clockName, file, kNotArchived);
        file_ = file;
        clockName_ = clockName;
        records_ = 0;
        return;
    }
    throw classlib::IOException("All " + std::to_string(kLastNumber) + " HandPunch punch files of the day are used in " +
                                folder.string());
}

void RsiPunchFile::Keep(const std::string& line) {
    if (file_.empty()) Start();
    try {
        lengthBefore_ = Transfer::FileLength(file_);
        Transfer::AppendText(file_, line);
        classlib::SyncToDisk(file_);
    } catch (const std::exception&) {
        // Part of the line may be there, and the punch goes on without the file:
        // the file is taken out of the recovery (every punch before it is stored), the next starts another.
        const std::string file = file_;
        file_.clear();
        StepErrors::Quietly("HandPunch punch file taken out of the recovery",
                            [&] { Transfer::KeepPunchFileOut(clockName_, file); });
        throw;
    }
    ++records_;
}

void RsiPunchFile::Stored() {
    // The file may be known only by its marker (the database was locked): the row makes it known.
    PunchFileImports imports(Transfer::ClockDatabase);
    if (!imports.Prepare()) throw classlib::IOException("No table of punch-file imports in the clock database");
    imports.Register(file_, kNotArchived);
    imports.Stored(file_, records_);
}

void RsiPunchFile::Release() {
    Transfer::CutBack(file_, lengthBefore_);
    --records_;
}

void RsiPunchFile::Leave() {
    const std::string text = file_ + ": record " + std::to_string(records_) + " is stored by the import at the next start";
    StepErrors::Quietly("HandPunch debug log", [&] { Globals::WriteDebugLog("Punch left to the recovery: {0}", text); });
    StepErrors::Quietly("HandPunch event log", [&] { Globals::WriteEventLog("Punch left to the recovery", text); });
    file_.clear();
}

void RsiPunchFile::Close() {
    if (file_.empty()) return;
    const std::string file = file_;
    file_.clear();
    StepErrors::Quietly("HandPunch punch file finished", [&] {
        if (!Transfer::ClockDatabase) return;
        PunchFileImports imports(Transfer::ClockDatabase);
        if (imports.Prepare()) imports.Finish(file);
    });
}

}  // namespace qv
