// The main of every benchmark program: Google Benchmark's own, and after the
// figures each benchmark's ratio to its yardstick, from the median of its
// runs (the one run in the brief run):
//   - to each plain SQLite yardstick of the program (PlainSqliteYardstick.h,
//     benchmarks named BM_PlainSqlite...), time per item over the
//     yardstick's time per item;
//   - the ratio a benchmark measured itself against a time of its own, a
//     counter named x_... (x_wire_time: the time the bytes take on the wire).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

namespace {

class RatioReporter : public benchmark::BenchmarkReporter {
  public:
    explicit RatioReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        display_->ReportRuns(runs);
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (run.error_occurred || !(median || single)) continue;
            Figure figure{run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args), 0, {}};
            for (const auto& [name, counter] : run.counters) {
                if (name == "items_per_second") figure.itemsPerSecond = counter.value;
                if (name.rfind("x_", 0) != 0) continue;
                std::string what = name.substr(2);
                for (char& c : what) c = c == '_' ? ' ' : c;
                figure.own.emplace_back(what, counter.value);
            }
            figures_.push_back(std::move(figure));
        }
    }

    void Finalize() override {
        display_->Finalize();
        std::vector<const Figure*> yardsticks;
        for (const Figure& figure : figures_)
            if (IsYardstick(figure) && figure.itemsPerSecond > 0) yardsticks.push_back(&figure);
        std::vector<std::string> lines;
        char line[256];
        for (const Figure& figure : figures_) {
            if (!IsYardstick(figure) && figure.itemsPerSecond > 0) {
                for (const Figure* yardstick : yardsticks) {
                    std::snprintf(line, sizeof line, "%-36s %7.2fx %s", figure.name.c_str(),
                                  yardstick->itemsPerSecond / figure.itemsPerSecond, yardstick->name.c_str());
                    lines.push_back(line);
                }
            }
            for (const auto& [what, ratio] : figure.own) {
                std::snprintf(line, sizeof line, "%-36s %7.2fx %s", figure.name.c_str(), ratio, what.c_str());
                lines.push_back(line);
            }
        }
        if (lines.empty()) return;
        // Beside the table on the console; apart from a machine-readable format.
        std::ostream& out =
            dynamic_cast<benchmark::ConsoleReporter*>(display_) ? display_->GetOutputStream() : std::cerr;
        out << "\nRatio to the yardstick (median time per item over the yardstick's):\n";
        for (const std::string& text : lines) out << text << "\n";
        out.flush();
    }

  private:
    struct Figure {
        std::string name;
        double itemsPerSecond;
        std::vector<std::pair<std::string, double>> own;
    };
    static bool IsYardstick(const Figure& figure) { return figure.name.rfind("BM_PlainSqlite", 0) == 0; }

    benchmark::BenchmarkReporter* display_;
    std::vector<Figure> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The library keeps the default reporter for the program's life.
    RatioReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
