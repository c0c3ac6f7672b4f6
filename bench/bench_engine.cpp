// bench_engine: in-memory throughput of one recolouring pass (construct, SetText, SaveToStream).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "Samples.h"
#include "kelHTML.h"
#include "kelStreams.h"

namespace {

bool ReadFile(const char* path, std::string& out) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return false;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        out.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

// CPU time of the whole process, all its threads: on a busy machine it moves far less than
// the wall clock. A long text is coloured on two threads, so it is the work done, not the wait.
double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "Usage: bench_engine FILE [RUNS]\n"
                             "Colours FILE in memory RUNS times (default 9) as the editor does on\n"
                             "each change and prints the median throughput.\n");
        return 2;
    }
    std::string text;
    if (!ReadFile(argv[1], text)) {
        std::fprintf(stderr, "bench_engine: cannot read %s\n", argv[1]);
        return 1;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 9;

    std::vector<double> seconds;
    std::vector<double> cpuSeconds;
    std::size_t outputSize = 0;
    // The editor keeps one stream for its passes and empties it before each one; a new
    // scanner is made every time.
    TMemoryStream stream;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ProcessSeconds();
        TkelHTMLRTF writer;
        stream.Clear();
        writer.SetText(text);
        writer.SaveToStream(stream);
        const double cpuStop = ProcessSeconds();
        const auto stop = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
        cpuSeconds.push_back(cpuStop - cpuStart);
        outputSize = static_cast<std::size_t>(stream.Size());
    }
    const double median = Summarise(seconds).median;
    const double cpuMedian = Summarise(cpuSeconds).median;
    const double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("input_bytes %zu\noutput_bytes %zu\nruns %d\nmedian_seconds %.6f\n"
                "median_cpu_seconds %.6f\nmedian_mb_per_s %.1f\nmedian_cpu_mb_per_s %.1f\n",
                text.size(), outputSize, runs, median, cpuMedian, mb / median, mb / cpuMedian);
    return 0;
}
