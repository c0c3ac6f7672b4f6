// Medians and tails of the benchmarks' timing samples, and this process's memory figures.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct Figures {
    double median = 0, p99 = 0, worst = 0;
};

/// The median, the 99th percentile (by rank) and the largest of the samples; zeros for none.
inline Figures Summarise(std::vector<double> samples) {
    Figures f;
    if (samples.empty()) return f;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    f.median = samples[n / 2];
    f.p99 = samples[std::min(n - 1, n * 99 / 100)];
    f.worst = samples.back();
    return f;
}

/// A field of /proc/self/status in KiB ("VmRSS" for resident memory, "VmHWM" for its peak),
/// or -1 when it cannot be read.
inline long StatusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    long value = -1;
    char line[256];
    const std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
            value = std::strtol(line + length + 1, nullptr, 10);
            break;
        }
    std::fclose(status);
    return value;
}
