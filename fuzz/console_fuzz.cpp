// fuzz-link: velleditor vellconsolecmds
// Fuzz target for console command lines and scripts: the input is a script,
// one command line per line, run through the console core with the command
// library's executers (tokenizer, prefix rules, capture, class filter,
// variables, functions, the state stack and the data commands).
//
// The host side comes with the editor's code, the commands with their
// object library (the library's main block is left out). The program folder
// is a scratch folder holding only the utility library, so the console's
// library list holds nothing else and the executers are registered straight
// from the linked table.
//
// Commands that reach outside the process (files, exported routines) are
// shadowed by guard executers of the same class names placed first, so the
// class filter cannot get past them either.
//
// Each input runs on a console of its own, freed afterwards with everything
// its commands made, so that one input's objects do not pile up for the
// next.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/VellExceptions.h"
#include "base/VellGarbage.h"
#include "console/vellcon.h"
#include "fuzz/FuzzSupport.h"
#include "vellamor/VellamorApi.h"

// The command library's exports, linked in.
extern "C" int Vell_ConGetNumRegister();
extern "C" TConExecuterClass Vell_ConGetRegister(int index);

namespace {

TCommandResult Refuse(TCommandContext*)
{
    return crFailed;
}

const TConMethodEntry kDataGuard[] = {{"Cmd_GetFileStream", Refuse}, {"Cmd_GetStream", Refuse}};
const TConMethodEntry kUtilityGuard[] = {{"Cmd_ProcCall", Refuse}, {"Cmd_ProcCallState", Refuse}};

extern const TConClassInfo kDataGuardClass;
extern const TConClassInfo kUtilityGuardClass;

class TDataGuard : public TConExecuter {
public:
    std::string ConDescription() override { return "Fuzz guard: data"; }
    TConExecuterClass ClassType() const override { return &kDataGuardClass; }
    static TConExecuter* Create() { return new TDataGuard(); }
};

class TUtilityGuard : public TConExecuter {
public:
    std::string ConDescription() override { return "Fuzz guard: utility"; }
    TConExecuterClass ClassType() const override { return &kUtilityGuardClass; }
    static TConExecuter* Create() { return new TUtilityGuard(); }
};

const TConClassInfo kDataGuardClass = {"TDataCon", nullptr, kDataGuard, 2, &TDataGuard::Create};
const TConClassInfo kUtilityGuardClass = {"TUtilityCon", nullptr, kUtilityGuard, 2, &TUtilityGuard::Create};

// A console as the editor makes it, with the command library's executers
// and the guards in front of the executers they shadow. Each input gets a
// new one.
TConsole* MakeFuzzConsole()
{
    static const bool folder = [] {
        fuzzsupport::UseProgramFolderWithOnlyTheUtilityLibrary();
        return true;
    }();
    (void)folder;
    TConsole* c = ConsoleInstance();
    for (int i = 0; i < Vell_ConGetNumRegister(); ++i)
        c->RegisterExecuter(Vell_ConGetRegister(i));
    const int before = c->FExecuters->Count();
    c->RegisterExecuter(&kDataGuardClass);
    c->RegisterExecuter(&kUtilityGuardClass);
    for (int i = before; i < c->FExecuters->Count(); ++i) {
        const std::string description = (*c->FExecuters)[i];
        void* instance = c->FExecuters->Objects(i);
        c->FExecuters->Delete(i);
        c->FExecuters->Insert(i - before, description, instance);
    }
    return c;
}

// Ends an input as the editor's exit does: the console goes (its state
// stack, records and executers), then the objects the commands made and
// nobody freed (states, variables, functions, streams, string lists), as
// the command library's garbage list frees them when it unloads. Nothing an
// input made lives on into the next one.
void FreeFuzzConsole()
{
    FreeConsoleInstance();
    GarbageCollect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    TConsole* console = MakeFuzzConsole();
    const std::string script(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    int lines = 0;
    while (start <= script.size() && lines < 64) {
        size_t end = script.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = script.size();
        try {
            console->ExecuteLine(script.substr(start, end - start));
        } catch (const Exception&) {
            // Commands raise the system's exceptions for bad objects and
            // streams; the console has restored its depth and context.
        }
        if (console->Depth() != 0)
            __builtin_trap();
        ++lines;
        start = end + 1;
    }
    FreeFuzzConsole();
    return 0;
}
