// The demo installation's clocks, started beside the program by scripts/run
// and stopped with it.
// Usage: qvcomm-demo-clocks <program folder> <wand line link> <port>...
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "demo/clocks/DemoClocks.h"
#include "platform/events/MessageLoop.h"

namespace {
volatile std::sig_atomic_t stop = 0;
void Stop(int) { stop = 1; }
}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " <program folder> <wand line link> <port>...\n";
        return 2;
    }
    qv::demo::DemoClocks::Options options;
    options.programFolder = argv[1];
    options.wandLink = argv[2];
    for (int i = 3; i < argc; ++i) options.ports.push_back(std::atoi(argv[i]));
    std::signal(SIGTERM, Stop);
    std::signal(SIGINT, Stop);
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
