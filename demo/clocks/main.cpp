// The demo installation's clocks, started beside the program by scripts/run
// and ended with it.
// Usage: qvcomm-demo-clocks [--parent <pid>] <program folder> <wand line link> <port>...
// With --parent the clocks end when that process does, however it ends (its
// close, a stop signal, a crash, kill -9): the kernel sends them SIGTERM when
// their parent dies. The run script makes them a child of the program's
// process (it starts them, then becomes the program).
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "demo/clocks/DemoClocks.h"
#include "platform/events/MessageLoop.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void Stop(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    pid_t parent = 0;
    if (argc > 2 && std::string(argv[1]) == "--parent") {
        parent = static_cast<pid_t>(std::atol(argv[2]));
        first = 3;
    }
    if (argc - first < 3 || (first == 3 && parent <= 0)) {
        std::cerr << "usage: " << argv[0] << " [--parent <pid>] <program folder> <wand line link> <port>...\n";
        return 2;
    }
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
    if (parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
            std::perror("demo clocks: prctl(PR_SET_PDEATHSIG)");
            return 1;
        }
        // The parent may have ended before the death signal was armed.
        if (::getppid() != parent) return 0;
    }
    qv::demo::DemoClocks::Options options;
    options.programFolder = argv[first];
    options.wandLink = argv[first + 1];
    for (int i = first + 2; i < argc; ++i) options.ports.push_back(std::atoi(argv[i]));
    try {
        qv::demo::DemoClocks clocks(options);
        std::cout << "demo clocks: ports";
        for (const int port : clocks.Ports()) std::cout << ' ' << port;
        std::cout << ", wand line " << options.wandLink.string() << std::endl;
        while (!stop) {
            ::events::DoEvents();
            clocks.Serve();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    } catch (const std::exception& e) {
        std::cerr << "demo clocks: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
