// What the Google Benchmark programs with windows share: a settings and data
// home of their own, and a main that runs them under a QApplication.
#pragma once

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace benchgui {

// XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh folder (`root`), removed
// with it.
class BenchHome {
public:
    explicit BenchHome(const char* prefix = "quva-bench") {
        root = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        ::mkdtemp(root.data());
        ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    }
    ~BenchHome() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;

    std::string root;
};

// A smoke run (QUVA_BENCH_SMOKE set, as the CTest tests "bench_smoke_*"
// do): a benchmark with a fixed large workload takes a small one; its
// figures then mean nothing.
inline bool SmokeRun() {
    return std::getenv("QUVA_BENCH_SMOKE") != nullptr;
}

// The body of main(): offscreen unless a platform is named, one
// QApplication, then the benchmarks named on the command line.
inline int RunBenchmarks(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchgui
