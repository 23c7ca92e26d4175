// The demo clocks end with the program, whichever way the program ends: the
// run script's arrangement (demo/start-beside-clocks) is started with a
// stand-in program, which is then ended by SIGTERM, by SIGKILL (as a crash)
// or on its own (as the window's close). The verdict waits on the clocks'
// exit itself, through a pidfd, never on a sleep.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

enum class Ending { Sigterm, Sigkill, OwnEnd };

struct EndingCase {
    Ending ending;
    const char* name;
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

// Reads from the pipe until the text holds `wanted` or `ms` pass without it.
bool ReadUntil(int fd, const std::string& wanted, std::string& text, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (text.find(wanted) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        text.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

std::vector<pid_t> Children(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;) children.push_back(child);
    return children;
}

class DemoClocksEndWithTheProgram : public ::testing::TestWithParam<EndingCase> {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("demo-clocks-end-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        // The program stand-in: it ends when its input does, as the window's close ends the program.
        std::ofstream(folder / "program" / "standin") << "#!/bin/sh\nread line\nexit 0\n";
        fs::permissions(folder / "program" / "standin", fs::perms::owner_all);
    }
    void TearDown() override {
        if (clocks > 0) ::kill(clocks, SIGKILL);
        if (pidfd >= 0) ::close(pidfd);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    pid_t clocks = 0;
    int pidfd = -1;
};

TEST_P(DemoClocksEndWithTheProgram, TheClocksEndWhenTheProgramEnds) {
    int out[2], in[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = std::string(QV_DEMO_FOLDER) + "/start-beside-clocks";
    const std::string programFolder = (folder / "program").string(), work = folder.string();
    const std::string program = (folder / "program" / "standin").string();
    std::vector<std::string> args = {"bash", script, QV_DEMO_CLOCKS_FILE, programFolder, work, program, "0"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, "/bin/bash", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);

    // The clocks say so once they serve, after they armed their parent's death signal.
    std::string said;
    const bool ready = ReadUntil(out[0], "demo clocks: ports", said, 30000);
    const std::vector<pid_t> children = Children(pid);
    ASSERT_TRUE(ready) << said;
    ASSERT_EQ(children.size(), 1u);
    clocks = children.front();
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, clocks, 0));
    ASSERT_GE(pidfd, 0);

    switch (GetParam().ending) {
        case Ending::Sigterm:
            ::kill(pid, SIGTERM);
            break;
        case Ending::Sigkill:
            ::kill(pid, SIGKILL);
            break;
        case Ending::OwnEnd:
            ASSERT_EQ(::write(in[1], "\n", 1), 1);
            break;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(in[1]);
    ::close(out[0]);
    const auto programEnded = std::chrono::steady_clock::now();
    // The clocks' exit, or at most 10 s: they are not ours to reap, the pidfd tells.
    pollfd p{pidfd, POLLIN, 0};
    const int ended = ::poll(&p, 1, 10000);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - programEnded);
    EXPECT_EQ(ended, 1) << "the demo clocks still ran " << after.count() << " ms after the program ended";
    if (ended == 1) clocks = 0;
    std::cout << "[ clocks   ] " << GetParam().name << ": ended " << after.count() << " ms after the program"
              << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Endings, DemoClocksEndWithTheProgram,
                         ::testing::Values(EndingCase{Ending::Sigterm, "Sigterm"}, EndingCase{Ending::Sigkill, "Sigkill"},
                                           EndingCase{Ending::OwnEnd, "OwnEnd"}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

}  // namespace
