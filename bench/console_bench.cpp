// Console dispatch: one trivial command, and a script of 10,000 lines mixing
// output, variables and function calls, run the way start-up scripts run.
// The benchmark program lies in the program folder beside the console
// library, which it loads as the console window does.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "base/Vellstream.h"
#include "console/ConVisual.h"
#include "console/vellcon.h"
#include "platform/Files.h"
#include "platform/Module.h"

namespace {

TConsole* BenchConsole()
{
    static TConsole* console = [] {
        if (vellplatform::ModuleHandle m = vellplatform::LoadModule("VELLCONSOLE.DLL"))
            LibraryList().AddObject("vellconsole.dll", m);
        TConsole* c = ConsoleInstance();
        while (c->HasOutput())
            c->ReadOutput();
        return c;
    }();
    return console;
}

void DrainOutput(TConsole* console)
{
    while (console->HasOutput())
        console->ReadOutput();
}

void BM_DispatchTrivialCommand(benchmark::State& state)
{
    TConsole* console = BenchConsole();
    if (console->FExecuters->Count() == 0) {
        state.SkipWithError("the console library is not in the program folder");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(console->ExecuteLine("Echo x"));
        console->ReadOutput();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchTrivialCommand);

// 10,000 lines: the function definition, then echo, variable and call lines
// in turn.
std::string MakeScript()
{
    std::string script = "Function f {\nVar Echo called $1\n}\n";
    int lines = 3;
    for (int i = 0; lines < 10000; ++i, ++lines) {
        switch (i % 4) {
        case 0: script += "Echo line " + std::to_string(i) + "\n"; break;
        case 1: script += "VarSet v Echo " + std::to_string(i) + "\n"; break;
        case 2: script += "Var Echo value $v\n"; break;
        default: script += "Call f " + std::to_string(i) + "\n"; break;
        }
    }
    return script;
}

void BM_Script10000Lines(benchmark::State& state)
{
    TConsole* console = BenchConsole();
    if (console->FExecuters->Count() == 0) {
        state.SkipWithError("the console library is not in the program folder");
        return;
    }
    const std::string file = vellplatform::TempFolder() + "console_bench_" + std::to_string(::getpid()) + ".zarniscript";
    std::ofstream(file, std::ios::binary) << MakeScript();
    for (auto _ : state) {
        RunConsoleScript(file);
        state.PauseTiming();
        DrainOutput(console);
        console->ExecuteLine("Stack_Empty");
        state.ResumeTiming();
    }
    ::unlink(file.c_str());
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Script10000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
