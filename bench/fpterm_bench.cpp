// The terminal library's two large replies from a simulated terminal on a
// pseudo-terminal at 56000 baud: an image upload (39,815 bytes) and a list of
// 4,000 templates (16,004 bytes). The terminal sends at the line's pace (8N1,
// 10 bits a byte) and answers once the request is through the wire, so the
// wire time plus the library's 5 ms pause after each request is the floor;
// `x_floor` is the measured time over that floor.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "BenchRuns.h"
#include "fpterm/fpterm.h"
#include "platform/registry/Registry.h"
#include "tests/support/PseudoTerminal.h"
#include "tests/support/SimulatedFpTerminal.h"

namespace {

constexpr double kRate = 56000;
constexpr double kPauseMs = 5;

struct Line {
    Line() {
        registryFile = std::filesystem::temp_directory_path() /
                       ("fpterm-bench-" + std::to_string(getpid()) + ".ini");
        setenv("QVCOMM_REGISTRY", registryFile.c_str(), 1);
        registry::Registry(registryFile).SetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM1", pty.SlavePath());
        terminal.templateList.assign(4000, 0);
        for (uint32_t i = 0; i < 4000; ++i) terminal.templateList[i] = i + 1;
        terminal.Start(pty);
    }
    ~Line() {
        terminal.Stop();
        CloseComm();
        std::filesystem::remove(registryFile);
    }

    qv::test::PseudoTerminal pty;
    qv::test::SimulatedFpTerminal terminal{1};
    std::filesystem::path registryFile;
};

Line& TheLine() {
    static Line line;
    return line;
}

double WireMs(size_t requestBytes, size_t replyBytes) {
    return static_cast<double>(requestBytes + replyBytes) * 10.0 / kRate * 1000.0 + kPauseMs;
}

void Report(benchmark::State& state, double wireMs, double totalSeconds) {
    const double measuredMs = totalSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["wire_ms"] = wireMs;
    state.counters["measured_ms"] = measuredMs;
    state.counters["x_floor"] = measuredMs / wireMs;
}

void BM_UploadImage(benchmark::State& state) {
    TheLine();
    auto image = std::make_unique<TerminalImage>();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (upload_image(image.get()) != 1) state.SkipWithError("upload_image failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, WireMs(9, 39815), total);
}
BENCHMARK(BM_UploadImage)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

void BM_TemplateList4000(benchmark::State& state) {
    TheLine();
    std::vector<uint32_t> words(FPTERM_TEMPLATE_LIST_WORDS);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (get_template_list(words.data()) != 1 || words[4000] != 0xFFFFFFFFu) {
            state.SkipWithError("get_template_list failed");
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Report(state, WireMs(9, 4001 * 4), total);
}
BENCHMARK(BM_TemplateList4000)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(qv::bench::Runs<>);

}  // namespace
