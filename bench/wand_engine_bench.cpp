// The wand engine: CRC-16/XMODEM, reading a HEX program with its checks and
// merging, a whole get of 1 MB from a simulated wand on a pseudo-terminal
// paced at 115200 8N1, and a get of 256 KB through a simulated daisy chain
// paced at 38400 8N1, each against its wire time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "BenchRuns.h"
#include "tests/support/SimulatedDaisyChain.h"
#include "tests/support/WandEngineHarness.h"
#include "wand_engine/Crc16.h"
#include "wand_engine/HexProgram.h"

namespace {

void BM_Crc16(benchmark::State& state) {
    std::vector<uint8_t> bytes(1 << 20);
    // 31 is odd, so the low byte takes all 256 values before it repeats: 7, 38, 69 and so on.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    for (auto _ : state) benchmark::DoNotOptimize(wand::Crc16::Of(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Crc16);

// Builds Intel HEX text: data records of 16 bytes, then the end record of type 1 that stops
// BM_HexReadMerged. A line is 9 characters of head, 32 of data and 4 of checksum and line end, 45
// in all, so it fits the buffer.
std::string HexText(size_t records) {
    std::string text;
    char line[64];
    for (size_t r = 0; r < records; ++r) {
        // The address field has 16 bits and starts again at 0 after 4,096 records; no extended
        // address records are written.
        const unsigned address = static_cast<unsigned>(r * 16 & 0xFFFF);
        // The checksum covers the count, both address bytes, the type (0 here) and the data.
        // Record 1 sums to 0x20 for the head and 0x88 for its data bytes 0x01 to 0x10, 0xA8
        // together, and so ends in 58.
        uint8_t sum = static_cast<uint8_t>(16 + (address >> 8) + (address & 0xFF));
        int n = std::snprintf(line, sizeof line, ":10%04X00", address);
        for (int i = 0; i < 16; ++i) {
            const uint8_t b = static_cast<uint8_t>(r + i);
            sum = static_cast<uint8_t>(sum + b);
            n += std::snprintf(line + n, sizeof line - n, "%02X", b);
        }
        // The negation is done in int, so the cast is what brings it back to one byte; without it
        // %02X would print eight digits.
        std::snprintf(line + n, sizeof line - n, "%02X\r\n", static_cast<uint8_t>(-sum));
        text += line;
    }
    return text + ":00000001FF\r\n";
}

void BM_HexReadMerged(benchmark::State& state) {
    const std::string text = HexText(100000);
    for (auto _ : state) {
        wand::HexProgram program(text, 0x1015);
        wand::HexProgram::Unit unit;
        size_t units = 0;
        while (program.Next(unit) == wand::HexProgram::kOk && unit.Type() != 1) ++units;
        benchmark::DoNotOptimize(units);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HexReadMerged);

// Real time: the wand runs on its own thread and paces its bytes at the rate.
std::string Punches(size_t bytes) {
    // A record is 22 bytes, and the resize cuts the last one to reach the exact size. For 1 MB
    // that is 47,662 whole records and 12 bytes of the next, so the data ends within a record.
    std::string data;
    for (int i = 0; data.size() < bytes; ++i)
        data += "9993LH58\t" + std::to_string(100000 + i) + "\t1215\r\n";
    data.resize(bytes);
    return data;
}

void BM_Get1MbAt115200(benchmark::State& state) {
    const std::string data = Punches(qv::bench::Sized(1u << 20, 1u << 15));
    double ratio = 0;
    for (auto _ : state) {
        qv::test::WandEngineHarness engine(QV_LIBRARY_FILE, false);
        qv::test::SimulatedWand::Options options;
        options.data = data;
        qv::test::SimulatedWand& wand = engine.Wand(options);
        wand.Start();
        // Timed by its own clock because the harness and the wand are built inside the benchmark's
        // timed loop; x_wire_time covers the engine call alone. The data of the full run needs
        // about 91 seconds on the wire (1,048,576 bytes at 11,520 a second).
        const auto start = std::chrono::steady_clock::now();
        const int result = engine->Engine("-P1 -B115200 -DCS");
        const auto took = std::chrono::steady_clock::now() - start;
        wand.Stop();
        if (result != 1 || engine.ReadFile("DOWNLOAD.TXT") != data) state.SkipWithError("get failed");
        // 1.0 would mean that the engine added nothing to the line's own time. The value reported
        // is that of the last iteration.
        ratio = std::chrono::duration<double>(took).count() /
                std::chrono::duration<double>(wand.WireTime()).count();
        state.counters["wire_s"] = std::chrono::duration<double>(wand.WireTime()).count();
    }
    state.counters["x_wire_time"] = ratio;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Get1MbAt115200)->UseRealTime()->Unit(benchmark::kSecond)->Apply(qv::bench::Runs<>);

// Frames, acknowledgements and data-in polls all cross the paced line.
void BM_DaisyChainGet256KbAt38400(benchmark::State& state) {
    // The argument is in KB: 256 gives 262,144 bytes, about 68 seconds at 3,840 bytes a second
    // before any framing.
    const std::string data = Punches(state.range(0) << 10);
    std::string failure;
    double ratio = 0;
    for (auto _ : state) {
        qv::test::WandEngineHarness engine(QV_LIBRARY_FILE, false);
        qv::test::SimulatedDaisyChain::Downloader downloader;
        // Set before the chain is built, as the vector takes a copy of the downloader.
        downloader.stations[0].data = data;
        auto& chain = engine.Station(std::make_unique<qv::test::SimulatedDaisyChain>(
            engine.Line(), std::vector<qv::test::SimulatedDaisyChain::Downloader>{downloader}));
        chain.Start();
        const auto start = std::chrono::steady_clock::now();
        const int result = engine->Engine("-P1D -J -B38400 -DCS");
        const auto took = std::chrono::steady_clock::now() - start;
        chain.Stop();
        if (result != 1 || engine.ReadFile("DOWNLOAD.TXT") != data) {
            // The message carries the engine's texts and the size received, which tells a short
            // file from one with wrong bytes.
            failure = "get failed: " + engine.GenericText() + " | " +
                      std::to_string(engine.ReadFile("DOWNLOAD.TXT").size());
            for (const auto& t : engine.specific) failure += " " + t;
            state.SkipWithError(failure.c_str());
        }
        ratio = std::chrono::duration<double>(took).count() /
                std::chrono::duration<double>(chain.WireTime()).count();
        state.counters["wire_s"] = std::chrono::duration<double>(chain.WireTime()).count();
    }
    state.counters["x_wire_time"] = ratio;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DaisyChainGet256KbAt38400)
    ->Arg(qv::bench::Sized(256, 8))
    ->UseRealTime()
    ->Unit(benchmark::kSecond)
    ->Apply(qv::bench::Runs<>);

}  // namespace
