// Latency samples a guest test prints beside its checks (figures, never pass marks).
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace guest {

inline void printLatency(const std::string& what, std::vector<double> ms) {
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    std::printf("latency %s: p50 %.3f ms, p99 %.3f ms, %zu samples\n", what.c_str(), at(0.5),
                at(0.99), ms.size());
}

}  // namespace guest
