#pragma once
// The real program as a child process of a test: a demo installation made by
// the demo's own script in a temporary folder, with the executable and its
// libraries copied into the program folder, started on it with fork/execl,
// and its event log read while it runs.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/classlib/Convert.h"
#include "platform/dao/Database.h"
#include "tests/support/PunchLedger.h"

namespace qv::test {

enum Method { kModem = 1, kSerial = 2, kLan = 3, kEthernet = 4 };
enum AutoStart { kPoll = 2, kHost = 3 };

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::filesystem::path& path, const std::string& text, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << text;
}

// "event type / description" of every row of the event log, oldest first.
inline std::vector<std::string> LogRows(const std::filesystem::path& database) {
    std::vector<std::string> rows;
    try {
        auto db = dao::Database::Open(database.string(), true);
        for (auto rs = db->OpenRecordset("SELECT * FROM LogTable ORDER BY Counter"); !rs->Eof(); rs->MoveNext())
            rows.push_back(rs->Field("EventType").AsString() + " / " + rs->Field("EventDes").AsString());
    } catch (const std::exception&) {
        // Busy for a moment while the program writes: read again next time.
    }
    return rows;
}

inline bool HasRowStarting(const std::vector<std::string>& rows, const std::string& prefix) {
    for (const auto& row : rows)
        if (row.rfind(prefix, 0) == 0) return true;
    return false;
}

inline std::string Joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const auto& row : rows) text += "  " + row + "\n";
    return text;
}

// How a child ended, for a failure's message.
inline std::string Outcome(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + (sigabbrev_np(WTERMSIG(status)) ?: "?");
    return "?";
}

// Where each thread of a child that does not end is, for a failure's
// message: its threads' backtraces (gdb, bounded), else their system calls.
inline std::string ThreadsOf(pid_t pid) {
    const std::string command = "timeout -s KILL 30 gdb -batch -nx -p " + std::to_string(pid) +
                                " -ex 'thread apply all bt 25' 2>/dev/null | grep -E '^(Thread|#)'";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, pipe)) text += std::string("  ") + line;
        ::pclose(pipe);
    }
    if (!text.empty()) return text;
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const auto first = [&](const char* name) {
            std::ifstream in(task.path() / name);
            std::string line;
            std::getline(in, line);
            return line;
        };
        text += "  thread " + task.path().filename().string() + " " + first("comm") + ": " + first("syscall") +
                ", kernel wait " + first("wchan") + "\n";
    }
    return text;
}

// A demo installation made by the demo's own script in a temporary folder,
// with the program and its libraries copied into the program folder.
class Installation {
  public:
    // withProgram: the executable and its libraries are copied in, to run it as a child.
    Installation(const std::string& tag, bool withProgram) {
        namespace fs = std::filesystem;
        using namespace std::chrono_literals;
        root_ = fs::temp_directory_path() / ("qv-program-" + std::to_string(::getpid()) + "-" + tag);
        fs::remove_all(root_);
        fs::create_directories(root_);
        made_ = FromTemplate();
        if (!withProgram) return;
        // Linked, not copied: a sweep makes thousands of installations, and
        // each copy would write the program's tens of megabytes again.
        for (const auto& entry : fs::directory_iterator(ProgramImage())) {
            std::error_code linked;
            fs::create_hard_link(entry.path(), Program() / entry.path().filename(), linked);
            if (linked) fs::copy_file(entry.path(), Program() / entry.path().filename(), fs::copy_options::overwrite_existing);
        }
    }
    ~Installation() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    bool Made() const { return made_; }
    std::filesystem::path Work() const { return root_ / "work"; }
    std::filesystem::path Program() const { return root_ / "work" / "program"; }
    std::filesystem::path Log() const { return Program() / "TCLOG.MDB"; }
    std::filesystem::path Errors() const { return root_ / "stderr.txt"; }
    // The demo company's clock, its database and the file of punches kept raw.
    static constexpr const char* kClock = "DEMO";
    std::filesystem::path ClockDatabase() const { return Work() / kClock / (std::string(kClock) + ".mdb"); }
    std::filesystem::path BadPunchFile() const { return Program() / "BADPUNCH.TXT"; }

    // Port 2, modem pauses of 1 second (the first as given), the demo company, automatic start now.
    void WriteParameterFile(int terminalType, int method, int autoStart, int firstPause = 1) const {
        WriteFile(Program() / "qvcomm.dta", "2," + std::to_string(method) + "," + std::to_string(autoStart) +
                                                ",\"NONE\",\"NONE\",\"ATE1Q0V1X4S0=1\",\"Quorivel 3.0\"," +
                                                std::to_string(firstPause) + ",1,\"Demo Company\",4," +
                                                std::to_string(terminalType) + ",1.1,#FALSE#\r\n");
    }
    // COM2 is the test's line, in place of the one the demo maps.
    void MapPort(const std::string& device) const { SetRegistryValue("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM2", device); }
    // A value of the registry file, its section made when missing.
    void SetRegistryValue(const std::string& section, const std::string& name, const std::string& value) const {
        const std::filesystem::path file = Work() / "registry.ini";
        std::string text = ReadFile(file);
        const std::string header = "[" + section + "]\r\n";
        size_t at = text.find(header);
        if (at == std::string::npos) {
            text += header + name + "=" + value + "\r\n";
        } else {
            at += header.size();
            const size_t sectionEnd = std::min(text.find("\n[", at), text.size());
            const size_t found = text.find(name + "=", at);
            if (found == std::string::npos || found > sectionEnd || (found != at && text[found - 1] != '\n')) {
                text.insert(at, name + "=" + value + "\r\n");
            } else {
                const size_t end = text.find_first_of("\r\n", found);
                text.replace(found, end - found, name + "=" + value);
            }
        }
        WriteFile(file, text);
    }
    // Every poll-list entry is chosen and due in the minute 15 s from now: a
    // program slow to start under load still reads the list in that minute
    // (a minute already past waits for tomorrow), and one that starts at
    // once waits at most 15 s for the call.
    void EntriesDueNow() const {
        EntriesDueAt(Work(), std::chrono::system_clock::now() + std::chrono::seconds(15));
    }
    // Every poll-list entry of the working folder is due in the minute of `at` and chosen.
    static void EntriesDueAt(const std::filesystem::path& work, std::chrono::system_clock::time_point at) {
        const auto time = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        localtime_r(&time, &local);
        // As a fraction of a day written whole: a rounded one falls before
        // this minute, and the call would wait for tomorrow.
        const std::string minutes = std::to_string(local.tm_hour * 60 + local.tm_min);
        dao::Database::Open((work / "company3.mdb").string())
            ->Execute("UPDATE PollT SET SelectToDial = -1, DialTime = " + minutes + " / 1440.0");
    }

    // Starts the program on the working folder, without a screen, its
    // standard error into Errors(); returns the child's id.
    pid_t Start() const {
        const pid_t child = ::fork();
        if (child != 0) return child;
        const std::string errors = Errors().string();
        if (!std::freopen(errors.c_str(), "a", stderr)) ::_exit(126);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QVCOMM_REGISTRY", (Work() / "registry.ini").c_str(), 1);
        const std::string program = (Program() / "qvcomm").string();
        const std::string work = Work().string();
        ::execl(program.c_str(), program.c_str(), work.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }

    // What each installation of this process starts from: the working folder
    // and the program's copy. A sweep's workers take their road's.
    static std::filesystem::path TemplateRoot() { return Template().root; }
    static const std::filesystem::path& ProgramImage() {
        struct Image {
            std::filesystem::path folder;
            pid_t owner = ::getpid();
            Image() {
                namespace fs = std::filesystem;
                using namespace std::chrono_literals;
                if (const char* given = std::getenv("QV_PROGRAM_IMAGE"); given && fs::exists(fs::path(given) / "qvcomm")) {
                    folder = given;
                    owner = -1;
                    return;
                }
                folder = fs::temp_directory_path() / ("qv-program-" + std::to_string(::getpid()) + "-image");
                fs::remove_all(folder);
                fs::create_directories(folder);
                for (int wait = 0; wait < 600 && !IsExecutable(QVCOMM_EXECUTABLE); ++wait)
                    std::this_thread::sleep_for(100ms);
                for (const auto& entry : fs::directory_iterator(QV_LIBRARY_DIR))
                    if (entry.path().extension() == ".so" || entry.path().string().find(".so.") != std::string::npos)
                        fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
                fs::copy_file(QVCOMM_EXECUTABLE, folder / "qvcomm", fs::copy_options::overwrite_existing);
            }
            ~Image() {
                std::error_code ec;
                // Not from a forked child that happens to exit normally.
                if (::getpid() == owner) std::filesystem::remove_all(folder, ec);
            }
        };
        static const Image image;
        return image.folder;
    }

  private:
    static bool IsExecutable(const std::filesystem::path& file) {
        std::error_code ec;
        return (std::filesystem::status(file, ec).permissions() & std::filesystem::perms::owner_exec) !=
               std::filesystem::perms::none;
    }

    // The demo's script makes this process's working folder once (or its
    // parent's is given in QV_INSTALL_TEMPLATE); each installation copies it
    // and names its own folder in the two files that name the folder (the
    // registry file, the company's directory).
    struct TemplateFolder {
        std::filesystem::path root;
        pid_t owner = ::getpid();
        bool made = false;
        TemplateFolder() {
            namespace fs = std::filesystem;
            if (const char* given = std::getenv("QV_INSTALL_TEMPLATE"); given && fs::exists(fs::path(given) / "work" / "registry.ini")) {
                root = given;
                owner = -1;
                made = true;
                return;
            }
            root = fs::temp_directory_path() / ("qv-program-" + std::to_string(::getpid()) + "-template");
            fs::remove_all(root);
            const fs::path script =
                fs::path(QV_TEST_DATA_DIR).parent_path().parent_path() / "demo" / "make-working-folder";
            const std::string command = "bash '" + script.string() + "' '" + (root / "work").string() + "' '" +
                                        (root / "work" / "program").string() + "' >/dev/null";
            made = std::system(command.c_str()) == 0;
        }
        ~TemplateFolder() {
            std::error_code ec;
            // Not from a forked child that happens to exit normally, nor a parent's.
            if (::getpid() == owner) std::filesystem::remove_all(root, ec);
        }
    };
    static const TemplateFolder& Template() {
        static const TemplateFolder made;
        return made;
    }

    bool FromTemplate() const {
        namespace fs = std::filesystem;
        const TemplateFolder& made = Template();
        if (!made.made) return false;
        std::error_code ec;
        fs::copy(made.root / "work", Work(), fs::copy_options::recursive, ec);
        if (ec) return false;
        const std::string from = (made.root / "work").string(), to = Work().string();
        std::string registry = ReadFile(Work() / "registry.ini");
        for (size_t at = 0; (at = registry.find(from, at)) != std::string::npos; at += to.size())
            registry.replace(at, from.size(), to);
        WriteFile(Work() / "registry.ini", registry);
        return dao::Database::Open((Work() / "company3.mdb").string())
                   ->Execute("UPDATE Company SET Directory = ? || substr(Directory, ?)",
                             {to, static_cast<int>(from.size()) + 1}) == 1;
    }

    std::filesystem::path root_;
    bool made_ = false;
};

// Rows of the installation's clock database now; 0 while it cannot be read.
inline int StoredRows(const Installation& install) {
    try {
        auto db = dao::Database::Open(install.ClockDatabase().string(), true);
        auto rs = db->OpenRecordset("SELECT COUNT(*) AS N FROM [Clock Data Table]");
        return rs->Eof() ? 0 : classlib::CLng(rs->Field("N"));
    } catch (const std::exception&) {
        return 0;
    }
}

// Whether the ledger, with what the clocks handed over already accounted,
// holds against the installation as it is now; the summary on failure when asked.
inline ::testing::AssertionResult LedgerHolds(PunchLedger& ledger, const Installation& install, bool withSummary) {
    try {
        ledger.ReadDatabase(install.ClockDatabase());
        ledger.ReadBadPunchFile(install.BadPunchFile());
        ledger.ReadEventLog(install.Log());
    } catch (const std::exception& e) {
        return ::testing::AssertionFailure() << "cannot read the installation: " << e.what();
    }
    auto holds = ledger.Holds();
    if (!holds && withSummary) holds << "\n" << ledger.Summary();
    return holds;
}

}  // namespace qv::test
