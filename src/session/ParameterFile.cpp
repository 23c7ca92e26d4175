#include "session/ParameterFile.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Company.h"
#include "core/Globals.h"
#include "core/InstallInformation.h"
#include "core/MessageBox.h"
#include "platform/classlib/Convert.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Paths.h"
#include "platform/classlib/TextFile.h"

namespace qv {

using classlib::TextFile;
using classlib::Variant;

namespace {

constexpr const char* kDefaultInitString = "ATE1Q0V1X4S0=1";
constexpr const char* kDefaultVersionControl = "Quorivel 3.0";
constexpr const char* kNoTime = "NONE";

// The file's fields in their order, starting from the values a failed read leaves (0, empty, False).
struct Settings {
    int32_t commPort = 0;
    int32_t connectionType = 0;
    int32_t autoStartMode = 0;
    std::string beginTime;
    std::string endTime;
    std::string initString;
    std::string versionControl;
    int32_t pause0 = 0;
    int32_t pause1 = 0;
    std::string company;
    int32_t terminalCount = 0;
    int32_t terminalType = 0;
    double lanDelay = 0;
    bool autoShutdown = false;
};

// Closes the file whatever happens.
class OpenFile {
  public:
    OpenFile(const std::filesystem::path& path, classlib::OpenMode mode) : number_(TextFile::FreeFile()) {
        TextFile::Open(path, mode, number_);
    }
    ~OpenFile() { TextFile::Close(number_); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int Number() const { return number_; }

  private:
    int number_;
};

// Each field converts to the type of its setting, as an Input # into that variable does.
int32_t ToInteger(const Variant& v) {
    return v.IsEmpty() ? 0 : classlib::CLng(v);
}

std::string ToText(const Variant& v) {
    if (v.IsNull()) throw classlib::RuntimeError(94);
    return classlib::CStr(v);
}

double ToDouble(const Variant& v) {
    return v.IsEmpty() ? 0 : classlib::CDbl(v);
}

bool ToBoolean(const Variant& v) {
    return !v.IsEmpty() && classlib::CBool(v);
}

constexpr int kFieldCount = 14;

// What the last Read found wrong with the file; empty when it was read whole or was missing.
struct Damage {
    std::filesystem::path file;
    std::string reason;
};

Damage& LastDamage() {
    static Damage damage;
    return damage;
}

void ReadFields(const std::filesystem::path& path, Settings& s, int& fieldsRead) {
    OpenFile file(path, classlib::OpenMode::Input);
    const auto next = [&] {
        Variant value = TextFile::Input(file.Number());
        ++fieldsRead;
        return value;
    };
    s.commPort = ToInteger(next());
    s.connectionType = ToInteger(next());
    s.autoStartMode = ToInteger(next());
    s.beginTime = ToText(next());
    s.endTime = ToText(next());
    s.initString = ToText(next());
    s.versionControl = ToText(next());
    s.pause0 = ToInteger(next());
    s.pause1 = ToInteger(next());
    s.company = ToText(next());
    s.terminalCount = ToInteger(next());
    s.terminalType = ToInteger(next());
    s.lanDelay = ToDouble(next());
    s.autoShutdown = ToBoolean(next());
}

void ApplyDefaults(Settings& s) {
    const auto orDefault = [](auto& value, auto fallback) {
        if (value == 0) value = fallback;
    };
    orDefault(s.commPort, 2);
    orDefault(s.connectionType, 4);
    orDefault(s.autoStartMode, 1);
    if (s.beginTime.empty()) s.beginTime = kNoTime;
    if (s.endTime.empty()) s.endTime = kNoTime;
    if (s.initString.empty()) s.initString = kDefaultInitString;
    if (s.versionControl.empty()) s.versionControl = kDefaultVersionControl;
    orDefault(s.pause0, 1);
    orDefault(s.pause1, 1);
    orDefault(s.terminalCount, 4);
    orDefault(s.terminalType, 5);
    orDefault(s.lanDelay, 1.1);
}

std::string TimeText(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return {};
    return classlib::CStr(value);
}

std::filesystem::path ExecutablePath() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("qvcomm") : path;
}

// Why reading stopped, for a person who looks at the file.
std::string DamageReason(const std::exception& e, int fieldsRead) {
    const auto* error = dynamic_cast<const classlib::RuntimeError*>(&e);
    // Error 62: input past the end of the file.
    if (error && error->Number() == 62) {
        if (fieldsRead == 0) return "it is empty";
        return "it ends after field " + std::to_string(fieldsRead) + " of " + std::to_string(kFieldCount);
    }
    // The field was taken from the file but is not of its setting's type (error 13, or 94 for
    // #NULL#), or the file could not be opened at all.
    if (error && (error->Number() == 13 || error->Number() == 94))
        return "field " + std::to_string(fieldsRead) + " of " + std::to_string(kFieldCount) + " is not valid";
    return "it cannot be read (" + std::string(e.what()) + ")";
}

}  // namespace

std::string ParameterFile::Damage() {
    const auto& damage = LastDamage();
    if (damage.file.empty()) return {};
    return "The parameter file " + damage.file.string() + " could not be read: " + damage.reason +
           ". Every communication setting is at its default; check them in Setup. Saving there keeps the "
           "damaged file as " + BackupPath(damage.file).string() + ".";
}

std::filesystem::path ParameterFile::BackupPath(const std::filesystem::path& path) {
    return std::filesystem::path(path.string() + ".bak");
}

std::filesystem::path ParameterFile::DefaultPath() {
    const std::string name = ExecutablePath().stem().string() + ".dta";
    return classlib::Paths::ResolveExisting(InstallInformation::ExecutableDirectory(), name);
}

std::string ParameterFile::Read(const std::filesystem::path& path) {
    Settings s;
    int fieldsRead = 0;
    LastDamage() = {};
    try {
        ReadFields(path, s, fieldsRead);
    } catch (const std::exception& e) {
        // A file that is there but cannot be read whole gives no mix of read and default values:
        // every setting takes its default, and the next Save keeps the file aside.
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) LastDamage() = {path, DamageReason(e, fieldsRead)};
        s = Settings();
        ApplyDefaults(s);
    }
    Globals::CommPort = s.commPort;
    Globals::ConnectionType = s.connectionType;
    Globals::AutoStartMode = s.autoStartMode;
    Globals::BeginTime = Variant(s.beginTime);
    Globals::EndTime = Variant(s.endTime);
    Globals::InitString = s.initString;
    Globals::VersionControl = s.versionControl;
    Globals::PauseSec = {s.pause0, s.pause1};
    Globals::TerminalCount = s.terminalCount;
    Globals::TerminalType = s.terminalType;
    Globals::LANmsDelay = s.lanDelay;
    Globals::AutoShutdown = s.autoShutdown;
    return s.company;
}

bool ParameterFile::Write(const std::filesystem::path& path) {
    // The damaged file stays for a person to look at; a failed copy only loses that copy.
    if (!LastDamage().file.empty()) {
        std::error_code ec;
        std::filesystem::copy_file(LastDamage().file, BackupPath(LastDamage().file),
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (!ec) LastDamage() = {};
    }
    std::unique_ptr<OpenFile> file;
    try {
        file = std::make_unique<OpenFile>(path, classlib::OpenMode::Output);
    } catch (const classlib::RuntimeError& e) {
        MessageBox::Show(
            "Could not open parameter file " + path.string() + "\r\nCheck FILES setting in CONFIG.SYS",
            MessageBox::Exclamation, "System Error " + std::to_string(e.Number()) + ": " + e.Description());
        return false;
    }
    // With no company chosen the name is written empty, so the fields after it stay in place.
    const std::string company = Globals::CurrentCompany ? Globals::CurrentCompany->Name() : std::string();
    TextFile::Write(
        file->Number(),
        {Variant(Globals::CommPort), Variant(Globals::ConnectionType), Variant(Globals::AutoStartMode),
         Variant(TimeText(Globals::BeginTime)), Variant(TimeText(Globals::EndTime)),
         Variant(Globals::InitString), Variant(Globals::VersionControl), Variant(Globals::PauseSec[0]),
         Variant(Globals::PauseSec[1]), Variant(company), Variant(Globals::TerminalCount),
         Variant(Globals::TerminalType), Variant(Globals::LANmsDelay), Variant(Globals::AutoShutdown)});
    return true;
}

}  // namespace qv
