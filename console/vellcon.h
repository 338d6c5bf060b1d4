// The console core: one declaration compiled into both the editor's library
// (the host side: TConsole, TConsoleUtils) and the console command library
// (the executer side: TConExecuter and the context accessors of ConBase.h).
//
// The command library calls the virtual operations of TConsole and
// TConsoleUtils through their tables and reads the fields FPrefixes and
// FPrefixExceptions directly, so the order of both is part of the interface
// between the two modules. New virtual operations are only ever appended at
// the end of a class; fields are never reordered. Nothing here may be a
// non-virtual, non-inline member defined in only one module: each module
// reaches the other's code through virtual calls alone.
//
// Objects, strings and lists cross between the modules freely: both are built
// by one toolchain against one libstdc++ and share one heap.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "base/StringList.h"

class QObject;
class TStream;
class TConsole;
class TConsoleUtils;
class TConExecuter;

// The root of the console's classes; its virtual destructor comes first in
// every table.
class TObject {
public:
    virtual ~TObject() = default;
};

// The persistent base: three virtual operations before any of a descendant's.
class TPersistent : public TObject {
public:
    virtual void AssignTo(TPersistent* /*dest*/) {}
    virtual void DefineProperties(void* /*filer*/) {}
    virtual void Assign(TPersistent* source)
    {
        if (source)
            source->AssignTo(this);
    }
};

// A list of pointers (the command context).
class TList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    void* Items(int index) const { return index >= 0 && index < Count() ? items_[index] : nullptr; }
    void Add(void* item) { items_.push_back(item); }
    void Insert(int index, void* item) { items_.insert(items_.begin() + index, item); }
    void Delete(int index)
    {
        if (index >= 0 && index < Count())
            items_.erase(items_.begin() + index);
    }
    void Clear() { items_.clear(); }

private:
    std::vector<void*> items_;
};

// The result of every command and execute operation.
enum TCommandResult : uint8_t { crOK = 0, crFailed = 1, crError = 2 };

// The list handed to every command: from index 0 the parameter lists of the
// running commands (innermost first, Depth of them), then the state lists
// (current first, base last), then the library list, then the named objects.
// Every entry is a TStringList.
using TCommandContext = TList;

// A command: no object, everything through the context.
using TCommandMethod = TCommandResult (*)(TCommandContext* context);

// The capture hook: true keeps the capture going, false ends it.
using TCaptureCallback = bool (*)(const std::string& line, TCommandContext* context);

// ---------------------------------------------------------------------------
// Object records. Every object that a state list may hold is known to the
// console by a record: its class names along the ancestor chain (the class
// tests between the modules compare names, never C++ types), whether it is
// still alive, and how it may be freed. A state line holds the record, never
// the bare object, so a freed object reads as none wherever it is still
// named, even when a new object later takes its address. Records live as
// long as the console.
// ---------------------------------------------------------------------------

// Frees an object that a command made (the free of RemoveState ... free).
using TConFreeProc = void (*)(void* object);

struct TConObjectRecord {
    void* object = nullptr;
    bool alive = true;
    // Class names, the object's own first, its root last.
    std::vector<std::string> classes;
    // Null for objects that a command may not free (the host's own).
    TConFreeProc freeProc = nullptr;
};

// True when the record names a live object whose class, or an ancestor, is
// called name (compared without regard to case).
bool RecordInheritsFrom(const TConObjectRecord* record, const std::string& name);

// Class chains of the system's data classes, by the object's dynamic type.
std::vector<std::string> StringListClasses(const TStringList* list);
std::vector<std::string> StreamClasses(TStream* stream);

// ---------------------------------------------------------------------------
// Executer classes. A class reference is the address of the class's
// description; commands are its methods named "Cmd_" + command name.
// ---------------------------------------------------------------------------

struct TConMethodEntry {
    const char* name;
    TCommandMethod method;
};

struct TConClassInfo {
    const char* className;
    const TConClassInfo* parent;
    const TConMethodEntry* methods;
    int methodCount;
    // Makes an instance with no arguments; null for an abstract class.
    TConExecuter* (*create)();
};

using TConExecuterClass = const TConClassInfo*;

// The command method named exactly methodName (ASCII letters without regard
// to case) in the class or, failing that, its ancestors; null when none.
TCommandMethod FindClassMethod(TConExecuterClass cls, const std::string& methodName);
// False for no class; true when the class's name equals name without regard
// to case; otherwise the same test on its parent.
bool ClassInheritsFromName(TConExecuterClass cls, const std::string& name);

// The base of every executer: no fields, no constructor of its own.
class TConExecuter : public TPersistent {
public:
    // The description under which the host registers the executer.
    virtual std::string ConDescription() = 0;
    // The class reference the instance was made from.
    virtual TConExecuterClass ClassType() const = 0;
};

// ---------------------------------------------------------------------------
// The console.
// ---------------------------------------------------------------------------

// How deep commands may nest before the console refuses to run more: a
// function that calls itself ends there with an error instead of
// overflowing the stack.
constexpr int kMaxCommandDepth = 120;

// The host's named-stream and function lookups, forwarded unchanged.
// Abstract here, so that each module's type information for it stands on its
// own; the host defines the working class.
class TConsoleUtils : public TObject {
public:
    virtual TStream* VellStream(const std::string& name) = 0;
    virtual bool StreamExists(const std::string& name) = 0;
    virtual TStream* TrackedStream(const std::string& name) = 0;
    virtual void* VellProc(const std::string& name) = 0;
};

// The console. The host defines the working class (ConsoleInstance); the
// command library sees only this declaration.
class TConsole : public TObject {
public:
    virtual void WriteShort(const std::string& line) = 0;
    virtual void Write(const std::string& line) = 0;
    virtual TCommandResult ExecuteShort(const std::string& line) = 0;
    virtual TCommandResult ExecuteLine(const std::string& line) = 0;
    virtual TCommandResult ExecuteCommand(const std::string& command, TStringList* params) = 0;
    virtual TCommandResult ExecuteArgs(const std::string& command, const std::vector<std::string>& args) = 0;
    virtual void RegisterExecuter(TConExecuterClass executerClass) = 0;
    virtual std::string ReadOutputShort() = 0;
    virtual std::string ReadOutput() = 0;
    virtual std::string ReadLastOutput() = 0;
    virtual bool HasOutput() = 0;
    virtual int Depth() = 0;
    virtual void AddObject(const std::string& name, void* object) = 0;
    virtual void SetCallback(TCaptureCallback callback) = 0;
    virtual TCaptureCallback GetCallback() = 0;
    virtual TCommandContext* Context() = 0;
    virtual bool CommandExists(const std::string& line) = 0;
    // Appended operations: the object records.
    // The record of a live object, made on first use; a second call for the
    // same live object gives the same record.
    virtual TConObjectRecord* TrackObject(void* object, const std::vector<std::string>& classes,
                                          TConFreeProc freeProc) = 0;
    // The record of a Qt object; it reads as dead once the object is destroyed.
    virtual TConObjectRecord* TrackComponent(QObject* object) = 0;
    // The record of a live tracked object, or null.
    virtual TConObjectRecord* FindObject(const void* object) = 0;
    // Frees a live object that has a free routine; the record then reads as
    // dead. False, changing nothing, for any other record.
    virtual bool FreeObject(TConObjectRecord* record) = 0;
    // Appended: the host's exception handling, for an exception that a
    // window of the command library caught in its own event handling (an
    // exception must not unwind through the toolkit's event loop). The
    // editor logs it as it logs one that escapes a handler of its own.
    virtual void HandleException(const std::exception& e) = 0;

    // Fields, in the shared order.
    TStringList* FOutput = nullptr;
    TStringList* FNamedObjects = nullptr;
    TStringList* FExecuters = nullptr;
    TCommandContext* FContext = nullptr;
    TConsoleUtils* FUtils = nullptr;
    int FDepth = 0;
    TCaptureCallback FCallback = nullptr;
    TStringList* FPrefixes = nullptr;
    TStringList* FPrefixExceptions = nullptr;
};

// The process-wide console: made on the first call (which registers the
// executers of every listed library), the same object afterwards.
TConsole* ConsoleInstance();
// Frees the console (the console core's unit stop): runs "Stack_Empty",
// frees the executers, clears the process-wide reference.
void FreeConsoleInstance();
// Registers the console core's unit stop with the module's units, so the
// console is freed before the library list releases the libraries.
void RegisterConsoleUnit();

// The rebuilt form of one parameter: in double quotes, each double quote
// inside written twice, so the tokenizer gives back the same text.
std::string QuoteConsoleParameter(const std::string& parameter);
// Command, then a space and the quoted form of each parameter.
std::string RebuildCommandLine(const std::string& command, const TStringList& params);
// Cuts a text to the 255 characters of a short string.
inline std::string ShortString(const std::string& s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}
