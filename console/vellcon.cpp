// The console core, host side: TConsole, TConsoleUtils, ConsoleInstance and
// the registration of the executers that the listed libraries offer.
#include "console/vellcon.h"

#include <QMetaObject>
#include <QObject>
#include <memory>
#include <unordered_map>

#include "base/BaseUnits.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"
#include "editor/AppException.h"
#include "platform/Module.h"

namespace {

// A library takes part only when it exports both of these names; RegisterExecuters passes over one
// that lacks either.
constexpr const char* kVellConGetNumRegister = "Vell_ConGetNumRegister";
constexpr const char* kVellConGetRegister = "Vell_ConGetRegister";

using TConGetNumRegister = int (*)();
using TConGetRegister = TConExecuterClass (*)(int index);

// Set once the constructor has returned and cleared before the destructor starts, so it never
// points at a half-built or half-freed console.
TConsole* g_console = nullptr;

bool IsBlankOrControl(char c)
{
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative,
    // compare below the space and be dropped as a blank.
    return static_cast<unsigned char>(c) <= ' ';
}

// The text before the first tab or space.
std::string FirstWord(const std::string& line)
{
    const size_t end = line.find_first_of(" \t");
    return end == std::string::npos ? line : line.substr(0, end);
}

// The trigger stored for a prefix name: the value of the first line with
// that name.
std::string PrefixTrigger(const TStringList& prefixes, const std::string& name)
{
    // With the lines "A=X" and "A=Y" the name "A" gives "X" both times a caller's loop meets it,
    // since the search starts from the top again.
    for (int i = 0; i < prefixes.Count(); ++i)
        if (SameTextAscii(prefixes.Names(i), name))
            return prefixes.ValueFromIndex(i);
    return "";
}

// Splits a command word at its first "." into class filter and name.
void SplitClassFilter(const std::string& command, std::string& filter, std::string& name)
{
    // "TFoo.Bar.Baz" gives the filter "TFoo" and the name "Bar.Baz". An empty filter, from "Bar"
    // or ".Bar", makes FindCommandClass look at all executers.
    const size_t dot = command.find('.');
    if (dot == std::string::npos) {
        filter.clear();
        name = command;
    } else {
        filter = command.substr(0, dot);
        name = command.substr(dot + 1);
    }
}

}  // namespace

// ------------------------------------------------------------------ classes

namespace {

class TConsoleUtilsCore final : public TConsoleUtils {
public:
    TStream* VellStream(const std::string& name) override;
    bool StreamExists(const std::string& name) override;
    TStream* TrackedStream(const std::string& name) override;
    void* VellProc(const std::string& name) override;
};

class TConsoleCore final : public TConsole {
public:
    TConsoleCore();
    ~TConsoleCore() override;

    void WriteShort(const std::string& line) override;
    void Write(const std::string& line) override;
    TCommandResult ExecuteShort(const std::string& line) override;
    TCommandResult ExecuteLine(const std::string& line) override;
    TCommandResult ExecuteCommand(const std::string& command, TStringList* params) override;
    TCommandResult ExecuteArgs(const std::string& command, const std::vector<std::string>& args) override;
    void RegisterExecuter(TConExecuterClass executerClass) override;
    std::string ReadOutputShort() override;
    std::string ReadOutput() override;
    std::string ReadLastOutput() override;
    bool HasOutput() override;
    int Depth() override;
    void AddObject(const std::string& name, void* object) override;
    void SetCallback(TCaptureCallback callback) override;
    TCaptureCallback GetCallback() override;
    TCommandContext* Context() override;
    bool CommandExists(const std::string& line) override;
    TConObjectRecord* TrackObject(void* object, const std::vector<std::string>& classes,
                                  TConFreeProc freeProc) override;
    TConObjectRecord* TrackComponent(QObject* object) override;
    TConObjectRecord* FindObject(const void* object) override;
    bool FreeObject(TConObjectRecord* record) override;
    void HandleException(const std::exception& e) override;

private:
    struct Records;
    void RegisterExecuters();
    TConExecuterClass FindCommandClass(const std::string& command, TCommandMethod* method, TConExecuter** executer);

    // Owned. It has to exist before the first TrackObject and is deleted last in the destructor.
    Records* FRecords = nullptr;
    // Set when a command ran past kMaxCommandDepth: every line fails until
    // the outermost command has returned.
    bool FUnwinding = false;
};

}  // namespace

// ------------------------------------------------------------------ records

struct TConsoleCore::Records {
    // Context of the connections to destroyed Qt objects, so none outlives
    // the records.
    QObject guard;
    // Holds only objects still alive, keyed by address. A dead object's entry is erased, so a new
    // object at the same address gets a record of its own.
    std::unordered_map<const void*, TConObjectRecord*> live;
    // Owns the records, dead ones included. The pointers handed out stay valid while the vector
    // grows because only the unique_ptrs move.
    std::vector<std::unique_ptr<TConObjectRecord>> all;
    // Owned by the console and freed by its destructor; the context holds just a pointer to it.
    TStringList* baseState = nullptr;
};

TConObjectRecord* TConsoleCore::TrackObject(void* object, const std::vector<std::string>& classes, TConFreeProc freeProc)
{
    if (!object)
        return nullptr;
    // For an object already known, the classes and the free routine of this call are ignored: the
    // first call decides. An object first tracked with a null routine therefore cannot be made
    // freeable by tracking it again.
    const auto it = FRecords->live.find(object);
    if (it != FRecords->live.end())
        return it->second;
    auto record = std::make_unique<TConObjectRecord>();
    record->object = object;
    record->classes = classes;
    record->freeProc = freeProc;
    TConObjectRecord* r = record.get();
    FRecords->all.push_back(std::move(record));
    FRecords->live.emplace(object, r);
    return r;
}

TConObjectRecord* TConsoleCore::TrackComponent(QObject* object)
{
    if (!object)
        return nullptr;
    // Leaving here for a known object also keeps a second "destroyed" connection from being made.
    if (TConObjectRecord* known = FindObject(object))
        return known;
    std::vector<std::string> classes;
    // The chain runs from the object's own class to its root, so a plain QLabel gives QLabel,
    // QFrame, QWidget, QObject and then the three names added below.
    for (const QMetaObject* mo = object->metaObject(); mo; mo = mo->superClass())
        classes.emplace_back(mo->className());
    // Every Qt object is a component of the design: it has a name and an owner.
    for (const char* c : {"TComponent", "TPersistent", "TObject"})
        classes.emplace_back(c);
    TConObjectRecord* r = TrackObject(object, classes, nullptr);
    Records* records = FRecords;
    // Qt emits this signal from the QObject destructor, when the derived parts are already gone,
    // so the pointer serves only as a map key. Deleting the records destroys the guard, which cuts
    // the connection before the captured pointers go stale.
    QObject::connect(object, &QObject::destroyed, &records->guard, [records, r](QObject* gone) {
        r->alive = false;
        const auto it = records->live.find(gone);
        // The entry is erased only if it still belongs to this record; the address may by then
        // stand for another one.
        if (it != records->live.end() && it->second == r)
            records->live.erase(it);
    });
    return r;
}

TConObjectRecord* TConsoleCore::FindObject(const void* object)
{
    const auto it = FRecords->live.find(object);
    return it == FRecords->live.end() ? nullptr : it->second;
}

bool TConsoleCore::FreeObject(TConObjectRecord* record)
{
    // A null free routine marks an object the host keeps, such as the console's own lists and the
    // executers, so the call is refused for those.
    if (!record || !record->alive || !record->freeProc)
        return false;
    const auto it = FRecords->live.find(record->object);
    if (it == FRecords->live.end() || it->second != record)
        return false;
    // The object leaves the map and reads as dead before its free routine runs. Code reached from
    // that routine thus no longer finds it, and a nested FreeObject on the same record returns
    // false instead of freeing twice.
    FRecords->live.erase(it);
    record->alive = false;
    record->freeProc(record->object);
    return true;
}

void TConsoleCore::HandleException(const std::exception& e)
{
    LogApplicationException(nullptr, e);
}

// ------------------------------------------------------------------ utilities

TStream* TConsoleUtilsCore::VellStream(const std::string& name)
{
    // The leading "::" picks the global function; without it the member would call itself without
    // end. The same holds for the three methods below.
    return ::VellStream(ShortString(name));
}

bool TConsoleUtilsCore::StreamExists(const std::string& name)
{
    return ::StreamExists(ShortString(name));
}

TStream* TConsoleUtilsCore::TrackedStream(const std::string& name)
{
    return ::TrackedStream(ShortString(name));
}

void* TConsoleUtilsCore::VellProc(const std::string& name)
{
    return ::VellProc(ShortString(name));
}

// ------------------------------------------------------------------ console

TConsoleCore::TConsoleCore()
{
    // The order of construction matters: TrackObject needs the records, and RegisterExecuters
    // needs the output list, the executer list and the library list.
    FRecords = new Records();
    FOutput = new TStringList();
    FExecuters = new TStringList();
    FNamedObjects = new TStringList();
    FUtils = new TConsoleUtilsCore();
    FNamedObjects->AddObject("The Console", this);
    FNamedObjects->AddObject("Console Utilities", FUtils);
    FNamedObjects->AddObject("Registered command executers", FExecuters);
    // With no command running, the context is the base state at index 0, the library list at 1 and
    // the named objects at 2. Each running command puts its parameter list in front, so at depth 2
    // the first state list stands at index 2.
    FContext = new TCommandContext();
    FRecords->baseState = new TStringList();
    FContext->Add(FRecords->baseState);
    FContext->Add(&LibraryList());
    FContext->Add(FNamedObjects);
    // The host's own objects are known to the class tests but may not be
    // freed by a command.
    TrackObject(this, {"TConsole", "TObject"}, nullptr);
    TrackObject(FUtils, {"TConsoleUtils", "TObject"}, nullptr);
    for (TStringList* list : {FExecuters, FNamedObjects, FRecords->baseState, &LibraryList(), FOutput})
        TrackObject(list, StringListClasses(list), nullptr);
    FCallback = nullptr;
    // An executer's create function must not run a command or call ConsoleInstance from here: the
    // prefix lists are still null, and the process-wide reference is not yet set, so a second
    // console would be started.
    RegisterExecuters();
    FDepth = 0;
    FPrefixes = new TStringList();
    FPrefixExceptions = new TStringList();
}

TConsoleCore::~TConsoleCore()
{
    // The final emptying of the state stack goes past any capture and any
    // prefix rule, so no rule a user added can change what runs at exit.
    FCallback = nullptr;
    // A set flag would make ExecuteCommand refuse the line below.
    FUnwinding = false;
    try {
        ExecuteShort("\\Stack_Empty");
    } catch (...) {
        // The executers and lists are freed whatever a command did.
    }
    // The executers go only after the last command has run, since that command is one of their
    // methods. The list holds bare pointers, so they are deleted one by one before it.
    for (int i = 0; i < FExecuters->Count(); ++i)
        delete static_cast<TConExecuter*>(FExecuters->Objects(i));
    delete FExecuters;
    delete FOutput;
    delete FNamedObjects;
    // Frees only the list of pointers. The library list in it is not the console's to delete, and
    // the console's own lists are deleted separately.
    delete FContext;
    delete FUtils;
    delete FPrefixes;
    delete FPrefixExceptions;
    delete FRecords->baseState;
    delete FRecords;
}

void TConsoleCore::WriteShort(const std::string& line)
{
    // Text after the first 255 bytes is lost here, while Write queues the line whole.
    FOutput->Add(ShortString(line));
}

void TConsoleCore::Write(const std::string& line)
{
    FOutput->Add(line);
}

TCommandResult TConsoleCore::ExecuteShort(const std::string& line)
{
    return ExecuteLine(ShortString(line));
}

TCommandResult TConsoleCore::ExecuteLine(const std::string& line)
{
    size_t start = 0;
    // Skips control characters such as line breaks as well, which the tokenizer's delimiters, tab
    // and space, do not cover.
    while (start < line.size() && IsBlankOrControl(line[start]))
        ++start;
    TStringList tokens;
    static const TVellCharSet kDelimiters = VellCharSet("\t ");
    static const TVellCharSet kQuotes = VellCharSet("\"");
    Vell_StrQuotesSLTokenize(line.substr(start), tokens, kDelimiters, kQuotes);
    // An empty or blank line ends here as an error, not as a success.
    if (tokens.Count() == 0)
        return crError;
    // Only the command word is cut to 255 bytes; the parameters keep their full length, unlike
    // those given to ExecuteArgs.
    const std::string command = ShortString(tokens[0]);
    // What remains are the parameters alone. The list is a local, and the context points at it
    // until ExecuteCommand returns.
    tokens.Delete(0);
    return ExecuteCommand(command, &tokens);
}

TConExecuterClass TConsoleCore::FindCommandClass(const std::string& command, TCommandMethod* method,
                                             TConExecuter** executer)
{
    std::string filter;
    std::string name;
    SplitClassFilter(command, filter, name);
    // The cut comes after "Cmd_" is put in front, so at most 251 bytes of the command's name
    // count.
    const std::string methodName = ShortString("Cmd_" + name);
    // Executers are tried in the order of registration, and the first with a matching method of
    // its own or of an ancestor wins. A class filter is the way to reach a later one with the same
    // command.
    for (int i = 0; i < FExecuters->Count(); ++i) {
        auto* instance = static_cast<TConExecuter*>(FExecuters->Objects(i));
        const TConExecuterClass cls = instance->ClassType();
        // The filter must equal the executer's own class name, case included; ancestors do not
        // count. The method name is compared without regard to case.
        if (!filter.empty() && filter != cls->className)
            continue;
        if (TCommandMethod m = FindClassMethod(cls, methodName)) {
            if (method)
                *method = m;
            if (executer)
                *executer = instance;
            return cls;
        }
    }
    return nullptr;
}

TCommandResult TConsoleCore::ExecuteCommand(const std::string& commandIn, TStringList* params)
{
    // The test for an empty command also allows command[0] to be read further down.
    if (commandIn.empty() || !params)
        return crError;
    // A command that nested too deeply has ended the whole line: everything
    // still running under the outermost command fails at once.
    if (FUnwinding)
        return crError;
    std::string command = commandIn;
    // Built before any prefix is applied, so the capture hook and the trigger search see the line
    // as given, a leading backslash included. The command Say with the parameter a"b becomes Say
    // "a""b".
    const std::string line = RebuildCommandLine(command, *params);

    // While a capture is set no command runs, not even one with a backslash. The line on which the
    // hook returns false is still taken by it, and the next one runs normally.
    if (FCallback) {
        if (!FCallback(line, FContext))
            FCallback = nullptr;
        return crOK;
    }

    // For a command among the exceptions both steps are skipped: no prefix is applied, and a
    // leading backslash stays part of its name.
    if (FPrefixExceptions->IndexOf(UpperCaseAscii(command)) < 0) {
        if (command[0] == '\\') {
            command.erase(0, 1);
        } else {
            // Triggers are compared as stored against the upper-case line, so one with a
            // lower-case ASCII letter never matches. The line stays fixed through the loop, so a
            // prefix added by one rule cannot set off the next.
            const std::string upperLine = UpperCaseAscii(line);
            for (int i = 0; i < FPrefixes->Count(); ++i) {
                const std::string name = FPrefixes->Names(i);
                const std::string trigger = PrefixTrigger(*FPrefixes, name);
                if (!trigger.empty() && upperLine.find(trigger) != std::string::npos) {
                    // The old command becomes the first parameter of the prefix, in the caller's
                    // own list. If rules A and B both match "Say x", the first pass gives "A Say
                    // x" and the second "B A Say x", so the last match runs outermost.
                    params->Insert(0, command);
                    command = ShortString(name);
                }
            }
        }
    }

    TCommandMethod method = nullptr;
    // An unknown command fails before the depth test, so it never starts the unwinding.
    if (!FindCommandClass(command, &method, nullptr))
        return crError;

    // With a limit of 120 the 121st nested command is refused. Failing that one alone would let a
    // command that calls itself in a loop go on trying at each level; the flag makes the outer
    // levels fail too until the depth is back at 0.
    if (FDepth >= kMaxCommandDepth) {
        WriteShort("Error: commands nested more than " + std::to_string(kMaxCommandDepth) + " deep; \"" + command
                   + "\" was not run");
        FUnwinding = true;
        return crError;
    }
    // The depth and the parameter lists at the front of the context must change together, because
    // the depth tells where the state lists begin.
    ++FDepth;
    FContext->Insert(0, params);
    TCommandResult result = crError;
    try {
        result = method(FContext);
    } catch (...) {
        // Delete(0) drops whatever stands first, so a command must leave its own parameter list at
        // the front. The same clean-up follows a normal return; without it here, an exception
        // would leave a pointer to a dead list in the context.
        FContext->Delete(0);
        if (--FDepth == 0)
            FUnwinding = false;
        throw;
    }
    FContext->Delete(0);
    if (--FDepth == 0)
        FUnwinding = false;
    return result;
}

TCommandResult TConsoleCore::ExecuteArgs(const std::string& command, const std::vector<std::string>& args)
{
    // The arguments bypass the tokenizer, so blanks and quotes inside one do not split it. Each is
    // cut to 255 bytes.
    TStringList params;
    for (const std::string& a : args)
        params.Add(ShortString(a));
    return ExecuteCommand(ShortString(command), &params);
}

void TConsoleCore::RegisterExecuters()
{
    TStringList& libraries = LibraryList();
    // The order of the libraries, and of the indexes within one, becomes the order in which
    // FindCommandClass searches.
    for (int i = 0; i < libraries.Count(); ++i) {
        WriteShort("Trying to register VellStream library " + libraries[i]);
        void* module = libraries.Objects(i);
        auto getNum = reinterpret_cast<TConGetNumRegister>(vellplatform::ModuleExport(module, kVellConGetNumRegister));
        auto get = reinterpret_cast<TConGetRegister>(vellplatform::ModuleExport(module, kVellConGetRegister));
        if (!getNum || !get)
            continue;
        const int count = getNum();
        for (int n = 0; n < count; ++n)
            RegisterExecuter(get(n));
    }
}

void TConsoleCore::RegisterExecuter(TConExecuterClass executerClass)
{
    // A library that answers none for an index below its count offers
    // nothing there.
    if (!executerClass || !executerClass->create)
        return;
    TConExecuter* instance = executerClass->create();
    if (!instance)
        return;
    // The description, not the class, decides what counts as registered already. It can be had
    // only from an instance, so a duplicate is made first and then deleted. Two descriptions that
    // agree in their first 255 bytes count as the same.
    const std::string description = ShortString(instance->ConDescription());
    if (FExecuters->IndexOf(description) >= 0) {
        WriteShort(std::string("Received request to register executer ") + executerClass->className
                   + " but was already registered!");
        delete instance;
        return;
    }
    WriteShort(std::string("Registered new command executer: ") + executerClass->className + ": " + description);
    // From here the instance belongs to the console, whose destructor deletes it.
    FExecuters->AddObject(description, instance);
    std::vector<std::string> classes;
    for (TConExecuterClass c = executerClass; c; c = c->parent)
        classes.emplace_back(c->className);
    for (const char* c : {"TPersistent", "TObject"})
        classes.emplace_back(c);
    // The null free routine keeps a command from freeing an executer that the list still points
    // to.
    TrackObject(instance, classes, nullptr);
}

std::string TConsoleCore::ReadOutputShort()
{
    // The whole line leaves the queue, so anything past 255 bytes cannot be read afterwards.
    return ShortString(ReadOutput());
}

std::string TConsoleCore::ReadOutput()
{
    // An empty queue and a queued empty line both give "", so a caller that drains the output has
    // to ask HasOutput.
    if (FOutput->Count() == 0)
        return "";
    std::string line = FOutput->Strings(0);
    FOutput->Delete(0);
    return line;
}

std::string TConsoleCore::ReadLastOutput()
{
    if (FOutput->Count() == 0)
        return "";
    // Takes the newest line and leaves the older ones in place for ReadOutput.
    const int last = FOutput->Count() - 1;
    std::string line = FOutput->Strings(last);
    FOutput->Delete(last);
    return line;
}

bool TConsoleCore::HasOutput()
{
    return FOutput->Count() > 0;
}

int TConsoleCore::Depth()
{
    return FDepth;
}

void TConsoleCore::AddObject(const std::string& name, void* object)
{
    // Only the name and the pointer are stored: no object record is made, and the console does not
    // delete the object.
    FNamedObjects->AddObject(ShortString(name), object);
}

void TConsoleCore::SetCallback(TCaptureCallback callback)
{
    // A null callback ends the capture; any other receives the following lines in place of their
    // being run.
    FCallback = callback;
}

TCaptureCallback TConsoleCore::GetCallback()
{
    return FCallback;
}

TCommandContext* TConsoleCore::Context()
{
    return FContext;
}

bool TConsoleCore::CommandExists(const std::string& lineIn)
{
    if (lineIn.empty())
        return false;
    std::string line = lineIn;
    // Follows the prefix steps of ExecuteCommand on a copy of the text, running nothing and
    // ignoring a capture in progress.
    if (FPrefixExceptions->IndexOf(UpperCaseAscii(FirstWord(line))) < 0) {
        if (line[0] == '\\') {
            line.erase(0, 1);
        } else {
            for (int i = 0; i < FPrefixes->Count(); ++i) {
                const std::string name = FPrefixes->Names(i);
                const std::string trigger = PrefixTrigger(*FPrefixes, name);
                if (!trigger.empty() && UpperCaseAscii(line).find(trigger) != std::string::npos)
                    line = name + " " + line;
            }
        }
    }
    return FindCommandClass(FirstWord(line), nullptr, nullptr) != nullptr;
}

// ------------------------------------------------------------------ instance

TConsole* ConsoleInstance()
{
    if (!g_console)
        g_console = new TConsoleCore();
    return g_console;
}

void FreeConsoleInstance()
{
    // Deleting null does nothing, so the call is harmless when no console was made. A later
    // ConsoleInstance would build a new one.
    TConsole* console = g_console;
    g_console = nullptr;
    delete console;
}

void RegisterConsoleUnit()
{
    // Registers only the stop routine; the console itself is not built until ConsoleInstance is
    // first called.
    RegisterUnit("vellcon", kUnitRankConsole, nullptr, FreeConsoleInstance);
}
