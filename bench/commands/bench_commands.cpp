// Load and save times of the command files for 1,000 and 20,000 lines: the
// parse and write alone, the whole road through the tree widget, and one
// edit of the context menu with its save and rebuild. The
// "per_line" counter is the time per line; it should stay flat as the file
// grows.
#include "commands/CTreeCtrlX.h"
#include "commands/CommandFiles.h"
#include "commands/core/CommandFileModel.h"
#include "commands/core/CommandFileStore.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string g_folder;

std::string MakeFile(int lines) {
    std::string s;
    for (int line = 0, root = 0; line < lines; ++line) {
        if (line % (lines / 16) == 0 && root < 16)
            s += "<B>Group " + std::to_string(root++) + "\r\n";
        else
            s += "\t;<b>AT+CMD" + std::to_string(line) + "=1,\"value\"\r\n";
    }
    return s;
}

void PerLine(benchmark::State& st, int lines) {
    st.counters["per_line"] = benchmark::Counter(lines, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

void BM_ParseCustomFile(benchmark::State& st) {
    const int lines = int(st.range(0));
    const std::string bytes = MakeFile(lines);
    for (auto _ : st)
        benchmark::DoNotOptimize(cmdfile::ParseCustomFile(bytes));
    PerLine(st, lines);
}

void BM_SerializeCustomFile(benchmark::State& st) {
    const int lines = int(st.range(0));
    const cmdfile::CustomFileDoc doc = cmdfile::ParseCustomFile(MakeFile(lines));
    for (auto _ : st)
        benchmark::DoNotOptimize(cmdfile::SerializeCustomFile(doc));
    PerLine(st, lines);
}

struct TreeSetup {
    CommandFilesState state;
    CTreeCtrlX tree;
    explicit TreeSetup(int lines) {
        state.m_strDataFolder = g_folder;
        state.m_nCustomOnly = 1;
        state.m_bHideCustomFile[1] = state.m_bHideCustomFile[2] = 1;
        state.warn = [](const std::string&) {};
        cmdfile::WriteFileAtomic(g_folder + cmdfile::CustomFileName(0), MakeFile(lines), nullptr);
    }
};

// Free the records, clear the tree, read and parse the file, build the items.
void BM_LoadCommandTree(benchmark::State& st) {
    const int lines = int(st.range(0));
    TreeSetup s(lines);
    for (auto _ : st)
        RebuildCommandTree(s.tree, s.state);
    PerLine(st, lines);
}

// Collect from the tree, serialize, write a temporary file, fsync, rename.
void BM_SaveCustomFile(benchmark::State& st) {
    const int lines = int(st.range(0));
    TreeSetup s(lines);
    RebuildCommandTree(s.tree, s.state);
    QTreeWidgetItem* root = s.tree.topLevelItem(0);
    for (auto _ : st)
        SaveCustomFile(s.tree, s.state, false, false, false, root);
    PerLine(st, lines);
}

// One edit from the context menu: "disable" (then "enable") on a command,
// its file saved, and the tree rebuilt from the files with what was
// expanded opened again. A user notices 100 ms.
void BM_DisableCommandAndRebuild(benchmark::State& st) {
    const int lines = int(st.range(0));
    TreeSetup s(lines);
    s.tree.SetFilesState(&s.state);
    RebuildCommandTree(s.tree, s.state);
    bool disable = true;
    for (auto _ : st) {
        QTreeWidgetItem* root = s.tree.topLevelItem(0);
        root->setExpanded(true);
        s.tree.m_hContextItem = root->child(5);
        if (disable)
            s.tree.OnDisable();
        else
            s.tree.OnEnable();
        disable = !disable;
        s.tree.RebuildKeepingExpansion();
    }
    // The edits reached the file (an odd count leaves the command disabled).
    std::string bytes;
    cmdfile::ReadWholeFile(g_folder + cmdfile::CustomFileName(0), bytes, nullptr);
    if ((bytes.find("\t;<d>") != std::string::npos) == disable)
        st.SkipWithError("the edit did not reach the file");
    PerLine(st, lines);
}

BENCHMARK(BM_ParseCustomFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SerializeCustomFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCommandTree)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveCustomFile)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisableCommandAndRebuild)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    std::string tmpl = (std::filesystem::temp_directory_path() / "quva-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    g_folder = tmpl + "/";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(tmpl);
    return 0;
}
