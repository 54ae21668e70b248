#pragma once

// Ratios to a floor, shared by every bench_*.cpp.
//
// A floor is the cheapest way to do the same work with stock parts: the bare block function for the key
// derivation, the bare cipher plus Qt's JSON parser for opening a vault, and so on. Declare it once at namespace
// scope next to the BENCHMARK lines:
//
//     BENCHMARK(BM_Open)->Arg(1000)->Arg(10000);
//     BENCHMARK(BM_OpenFloor)->Arg(1000)->Arg(10000);
//     BENCH_FLOOR(BM_Open, BM_OpenFloor); // BM_Open/1000 against BM_OpenFloor/1000, and so on for each argument
//
// A declaration names a benchmark family (the run BM_Open/1000 is compared with BM_OpenFloor/1000) or one run
// exactly ("BM_Open/1000"); the longest matching declaration wins.
//
// Do not write BENCHMARK_MAIN(): each bench binary links the shared main (BenchMain.cpp), which runs every
// benchmark with 15 short repetitions in random order (unless --benchmark_repetitions is given), then prints one line
// per benchmark with its median time and, where a floor is declared, the floor's median and the ratio. The time is
// CPU time, which other processes on a busy machine disturb far less than the wall clock, except for benchmarks
// marked UseRealTime() (anything that waits, such as fsync), whose real time is used:
//
//     BM_Open/1000      median   4.10 ms   floor BM_OpenFloor/1000      3.20 ms   ratio 1.28x
//
// When the environment variable ORVESSA_BENCH_SUMMARY names a file, the same lines are appended to it;
// scripts/run-bench.sh uses that to print the whole suite's lines at the end of `make bench`.

#include <string>
#include <vector>

namespace BenchRatio {

// Returns true so that it can initialise a static; see BENCH_FLOOR.
bool declareFloor(const std::string& benchmark, const std::string& floor);

struct Measurement {
    std::string name;      // the run's name without repetition and timing suffixes, e.g. "BM_Open/1000"
    double seconds = 0;    // median time per iteration (or the single run's time without repetitions)
    std::string error;     // the benchmark's error message when it failed
    bool realTime = false; // the times are wall-clock times
};

// The summary lines for a set of measurements, in their order, using the declared floors.
std::vector<std::string> summaryLines(const std::vector<Measurement>& measurements);

// Runs the benchmarks selected on the command line and prints the summary; the body of the shared main.
int runMain(int argc, char** argv);

} // namespace BenchRatio

#define BENCH_RATIO_CONCAT_INNER(a, b) a##b
#define BENCH_RATIO_CONCAT(a, b) BENCH_RATIO_CONCAT_INNER(a, b)
#define BENCH_FLOOR(benchmark, floor)                                                                                  \
    [[maybe_unused]] static const bool BENCH_RATIO_CONCAT(benchFloorDeclared_, __LINE__)                               \
        = ::BenchRatio::declareFloor(#benchmark, #floor)
