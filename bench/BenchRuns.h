#pragma once
// How often every benchmark runs. A figure is the median of QV_BENCH_RUNS
// runs (5 when unset), each of a fixed number of iterations, so that one slow
// run on a shared machine does not make it. QV_BENCH_BRIEF=1 is CI's check
// that the programs still work: one run of one iteration, and the benchmarks
// that move a large amount over a paced line move a small part of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace qv::bench {

inline bool Brief() {
    const char* text = std::getenv("QV_BENCH_BRIEF");
    return text && *text && std::strcmp(text, "0") != 0;
}

inline int BenchRuns() {
    if (Brief()) return 1;
    const char* text = std::getenv("QV_BENCH_RUNS");
    const int runs = text ? std::atoi(text) : 0;
    return runs > 0 ? runs : 5;
}

// The amount a benchmark moves: all of it, or a small part in the brief run.
template <class T>
T Sized(T full, T brief) {
    return Brief() ? brief : full;
}

// For BENCHMARK(...)->Apply(qv::bench::Runs<N>): N iterations per run.
template <int Iterations = 1>
void Runs(benchmark::internal::Benchmark* benchmark) {
    const int runs = BenchRuns();
    benchmark->Iterations(Brief() ? 1 : Iterations)->Repetitions(runs);
    if (runs > 1) benchmark->ReportAggregatesOnly(true);
}

}  // namespace qv::bench
