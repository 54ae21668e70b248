/*
 * Runs a binary's benchmarks and prints a summary line for each, with its time set against a
 * declared floor. Floors enter one process-wide list through declareFloor, normally during static
 * initialisation, and floorOf looks them up later. runMain fills in default flags and gives the
 * benchmark library a RecordingReporter, which both prints the library's table and collects
 * Measurements. When the runs are over, summaryLines turns those measurements, put back into
 * registration order, into text for standard output and an optional file.
 */
#include "BenchRatio.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <utility>

namespace BenchRatio {
namespace {

// Built on the first call, because BENCH_FLOOR reaches it while other translation units are still
// initialising their statics, when a namespace-scope vector here might not be constructed yet.
std::vector<std::pair<std::string, std::string>>& declaredFloors()
{
    static std::vector<std::pair<std::string, std::string>> floors;
    return floors;
}

// The floor's run name for a run, from the longest declaration that names the run or its family.
std::string floorOf(const std::string& name)
{
    const std::pair<std::string, std::string>* best = nullptr;
    for (const auto& declared : declaredFloors()) {
        const std::string& prefix = declared.first;
        // The '/' test keeps BM_Open from matching BM_OpenFloor/1000. For the run BM_Open/1000,
        // character 7 is '/', and the floor's name becomes BM_OpenFloor plus the rest, /1000.
        const bool matches = name == prefix
                             || (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0
                                 && name[prefix.size()] == '/');
        if (matches && (!best || prefix.size() > best->first.size())) best = &declared;
    }
    return best ? best->second + name.substr(best->first.size()) : std::string();
}

// Each unit takes two characters ("s " has a space) so that the columns line up: 0.0041 gives "
// 4.100 ms".
std::string formatTime(double seconds)
{
    char text[32];
    if (seconds >= 1)
        std::snprintf(text, sizeof text, "%8.3f s ", seconds);
    else if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%8.3f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%8.3f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%8.3f ns", seconds * 1e9);
    return text;
}

std::string padded(const std::string& text, size_t width)
{
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// Forwards to the console and keeps each run's median (or its only result).
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    // Shows the aggregates of repeated benchmarks (or the single run) and records every repetition.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            record(run);
            if (run.run_type == Run::RT_Aggregate || run.repetitions <= 1) shown.push_back(run);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // In the order of registration, whatever order the interleaved repetitions ran in.
    std::vector<Measurement> sorted() const
    {
        std::vector<size_t> indices(measurements.size());
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = i;
        std::stable_sort(indices.begin(), indices.end(), [this](size_t a, size_t b) { return order[a] < order[b]; });
        std::vector<Measurement> out;
        for (size_t i : indices) out.push_back(measurements[i]);
        return out;
    }

    std::vector<Measurement> measurements;

private:
    // Finds or creates the entry for the run's shortened name; measurements, hasMedian and order
    // share one index and must grow together.
    void record(const Run& run)
    {
        // The suffixes are cleared on a copy so that all reports of a benchmark fall under one
        // name, the one floors are matched with; realTime below still needs the original's
        // time_type.
        benchmark::BenchmarkName n = run.run_name;
        n.min_time.clear();
        n.min_warmup_time.clear();
        n.iterations.clear();
        n.repetitions.clear();
        n.time_type.clear();
        const std::string name = n.str();
        size_t index = 0;
        while (index < measurements.size() && measurements[index].name != name) ++index;
        if (index == measurements.size()) {
            measurements.push_back(Measurement{name, 0, {}, !run.run_name.time_type.empty()});
            hasMedian.push_back(false);
            order.emplace_back(run.family_index, run.per_family_instance_index);
        }
        Measurement& m = measurements[index];
        // An error stays with the measurement even if other repetitions succeed, and summaryLines
        // then shows it in place of a time.
        if (run.error_occurred) {
            m.error = run.error_message.empty() ? std::string("failed") : run.error_message;
            return;
        }
        // The adjusted times are in the run's own unit and the multiplier is units per second, so
        // 4.1 with kMillisecond becomes 4.1 / 1000 = 0.0041 s.
        const double seconds = (m.realTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime())
                               / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.run_type == Run::RT_Aggregate) {
            if (run.aggregate_name == "median") {
                m.seconds = seconds;
                hasMedian[index] = true;
            }
        } else {
            // Gives the time of a run without repetitions; once a median has arrived, a plain
            // result no longer replaces it.
            if (!hasMedian[index]) m.seconds = seconds;
        }
    }

    std::vector<bool> hasMedian;
    std::vector<std::pair<int64_t, int64_t>> order;
};

} // namespace

bool declareFloor(const std::string& benchmark, const std::string& floor)
{
    declaredFloors().emplace_back(benchmark, floor);
    return true;
}

std::vector<std::string> summaryLines(const std::vector<Measurement>& measurements)
{
    size_t nameWidth = 0, floorWidth = 0;
    for (const Measurement& m : measurements) {
        nameWidth = std::max(nameWidth, m.name.size());
        floorWidth = std::max(floorWidth, floorOf(m.name).size());
    }
    std::vector<std::string> lines;
    for (const Measurement& m : measurements) {
        std::string line = padded(m.name, nameWidth + 2);
        if (!m.error.empty()) {
            lines.push_back(line + "error: " + m.error);
            continue;
        }
        line += "median " + formatTime(m.seconds);
        const std::string floorName = floorOf(m.name);
        if (!floorName.empty()) {
            const Measurement* floor = nullptr;
            for (const Measurement& other : measurements)
                if (other.name == floorName) floor = &other;
            line += "   floor " + padded(floorName, floorWidth + 1);
            // A floor left out by a command-line filter, one that failed and one with no
            // measurable time all end here, the last because the ratio divides by it.
            if (!floor || !floor->error.empty() || floor->seconds <= 0) {
                line += "(not measured)";
            } else {
                char ratio[32];
                std::snprintf(ratio, sizeof ratio, "   ratio %.2fx", m.seconds / floor->seconds);
                line += formatTime(floor->seconds) + ratio;
            }
        }
        if (m.realTime) line += "   (real time)";
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

int runMain(int argc, char** argv)
{
    // Many short repetitions, interleaved at random, so that a benchmark and its floor see the same load of a
    // shared machine; the median of each is reported.
    static char repetitions[] = "--benchmark_repetitions=15";
    static char minTime[] = "--benchmark_min_time=0.1";
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
    if (!repetitionsGiven) {
        // Each insertion goes right after the program name, so the last one ends up first. The
        // user's own flags follow the defaults and win, because the library keeps the last value
        // it parses: --benchmark_min_time=1 overrides minTime.
        args.insert(args.begin() + (argc > 0 ? 1 : 0), interleaved);
        args.insert(args.begin() + (argc > 0 ? 1 : 0), minTime);
        args.insert(args.begin() + (argc > 0 ? 1 : 0), repetitions);
    }
    // Counted before the terminating null pointer is added, which mirrors the layout of argv;
    // Initialize then lowers the count as it removes the flags it knows.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    RecordingReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const std::vector<std::string> lines = summaryLines(reporter.sorted());
    std::string program = argc > 0 ? argv[0] : "bench";
    // Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole name is kept.
    program = program.substr(program.find_last_of('/') + 1);
    std::cout << "\n-- " << program
              << ": median time per run (CPU time unless marked real time), and the ratio to its floor\n";
    for (const std::string& line : lines) std::cout << line << '\n';
    std::cout.flush();
    if (const char* path = std::getenv("ORVESSA_BENCH_SUMMARY"); path && *path) {
        std::ofstream file(path, std::ios::app);
        file << "-- " << program << '\n';
        for (const std::string& line : lines) file << line << '\n';
    }
    for (const Measurement& m : reporter.measurements)
        if (!m.error.empty()) return 1;
    return 0;
}

} // namespace BenchRatio
