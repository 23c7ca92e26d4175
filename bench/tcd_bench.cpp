// Reading and writing TCD lines, over a mix like the punch files of a day:
// quoted lines as the program writes them, ZON lines with packed dates, and
// lines with US dates and AM/PM times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "records/TcdRecordStatic.h"

namespace {

const std::vector<std::string>& Lines() {
    static const std::vector<std::string> lines = {
        R"("12","1","1045","","","","","I","2024/3/4","07:58","","","","1")",
        R"("12","2","1045","","","","","O","","","2024/3/4","16:02","","1")",
        R"("3","17","20331","400","JOB-7","","","I","2024/3/4","06:00","","","","1")",
        R"("3","18","20331","400","JOB-7","","","L","","","2024/3/4","11:30","","1")",
        R"("8","0","77","12","","","","T","2024/3/4","","","","42.5","2")",
        "999,1,2,3,job,,,I,240304,0758,,,,1",
        "999,2,2,3,job,,,O,,,240304,1602,,1",
        "41,5,31415,7,,,,PI,3/4/2024,7:58am,,,,1",
        "41,6,31415,7,,,,PO,,,3/4/2024,4:02pm,,1",
        "5,9,123AB,12,A1,L4,L5,I,2024/3/4,08:30:05,2024/3/4,17:00,,1",
    };
    return lines;
}

void BM_Parse(benchmark::State& state) {
    const auto& lines = Lines();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(qv::TcdRecordStatic::Parse(lines[i]));
        if (++i == lines.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Parse);

void BM_ToTcdString(benchmark::State& state) {
    std::vector<qv::TcdRecord> records;
    for (const std::string& line : Lines()) records.push_back(qv::TcdRecordStatic::Parse(line));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(records[i].ToTcdString(1));
        if (++i == records.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ToTcdString);

}  // namespace
