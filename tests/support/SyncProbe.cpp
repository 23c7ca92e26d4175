// How long the disk takes to make 4 KiB durable, measured while something
// else runs (scripts/load): fdatasync after each rewrite of one block, one a
// few times a second, each latency in microseconds on a line of the output.
//   qv_sync_probe <folder> <output>   ends on SIGTERM or SIGINT
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

volatile sig_atomic_t gEnd = 0;

long long NowUs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> <output>\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = [](int) { gEnd = 1; };
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    const std::string path = std::string(argv[1]) + "/qv-sync-probe-" + std::to_string(::getpid());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], path.c_str(), std::strerror(errno));
        return 1;
    }
    FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], argv[2], std::strerror(errno));
        ::close(fd);
        ::unlink(path.c_str());
        return 1;
    }
    char block[4096];
    for (long turn = 0; !gEnd; ++turn) {
        std::memset(block, static_cast<int>(turn & 0xff), sizeof block);
        const long long start = NowUs();
        if (::pwrite(fd, block, sizeof block, 0) != static_cast<ssize_t>(sizeof block) || ::fdatasync(fd) != 0) {
            if (errno == EINTR) continue;
            std::fprintf(stderr, "%s: writing %s: %s\n", argv[0], path.c_str(), std::strerror(errno));
            break;
        }
        std::fprintf(out, "%lld\n", NowUs() - start);
        std::fflush(out);
        const timespec pause{0, 100'000'000};
        ::nanosleep(&pause, nullptr);
    }
    std::fclose(out);
    ::close(fd);
    ::unlink(path.c_str());
    return 0;
}
