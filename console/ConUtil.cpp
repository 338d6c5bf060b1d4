// The utility commands (TUtilityCon) and the data object commands
// (TDataCon) of the console library.
#include <QObject>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/VellGarbage.h"
#include "base/VellUtil.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"
#include "console/ConBase.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "vellamor/VellamorApi.h"

namespace {

// Function stores a body under this prefix plus the function's name, and Call builds the same key
// to find it: "Greet" becomes "Func_Greet". Both must use the one constant, or defined functions
// would not be found.
constexpr const char* kFuncPrefix = "Func_";

// A missing parameter reads as an empty text, which is how the commands recognise an optional one
// that was left out. A null list counts as empty; index must not be negative.
std::string Param(TStringList* params, int index)
{
    return params && index < params->Count() ? (*params)[index] : std::string();
}

int ParamCount(TStringList* params)
{
    return params ? params->Count() : 0;
}

// The pointer arrives as the bare address handed to TrackObject, so this cast holds for stream
// classes whose TStream part lies at that same address.
void FreeStream(void* p)
{
    delete static_cast<TStream*>(p);
}

// The value of a text that Vell_IsNumeric accepts (decimal or hex with "$",
// "x" or "0x"); false for anything else.
bool NumericValue(const std::string& text, long long& value)
{
    // This test comes first because strtoll reports no error here; on false, value is left
    // untouched.
    if (!Vell_IsNumeric(text))
        return false;
    size_t i = 0;
    // Blanks are skipped by hand, since the sign and the hex prefix are looked for at exact
    // positions. For " -$1F" the blank goes, "-" sets negative, "$" selects base 16, strtoll reads
    // "1F" as 31 and the result is -31.
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // The base is given outright rather than left to strtoll, so "010" is ten and not an octal
    // eight. Digits beyond the range of long long are clamped by strtoll instead of wrapping.
    value = std::strtoll(text.c_str() + i, nullptr, base);
    if (negative)
        value = -value;
    return true;
}

// --------------------------------------------------------------- ProcCall

// The exports whose calling form the console knows. A routine is called only
// through the form of its own declaration: calling an export of another shape
// as a routine without arguments that answers an object would corrupt the
// program's memory. Results become objects: texts and numbers a string list
// of lines, streams the stream itself.
enum class ProcForm {
    Text,         // std::string ()
    Version,      // uint64_t ()
    Real,         // double ()
    FillList,     // void (TStringList*), the state object is the list
    TextOfText,   // std::string (const std::string&), the first line of a list
    ActOnText,    // void (const std::string&), the first line of a list
    StreamOfText, // TMemoryStream* (const std::string&), the text of a list
    TextOfStream, // void (TStream*, std::string&), the state object is the stream
};

// The name is both the key RunProc looks up and the text shown in refusals.
struct KnownProc {
    const char* name;
    ProcForm form;
};

// CallKnownProc casts the routine's address purely by the form listed here, so a row must match
// the export's real declaration exactly. A routine with a new shape needs a new ProcForm, a case
// in CallKnownProc and, if it takes an object, an entry in TakesObject.
const KnownProc kKnownProcs[] = {
    {"Vell_TempPath", ProcForm::Text},
    {"Vell_WindowsPath", ProcForm::Text},
    {"Vell_ReadVersionInfo", ProcForm::Text},
    {"Vell_AppVersion", ProcForm::Version},
    {"DU7Ze_EditorVersion", ProcForm::Real},
    {"Zarni_GetPlugins", ProcForm::FillList},
    {"Vell_ReadFileVersionInfo", ProcForm::TextOfText},
    {"LGPRepair", ProcForm::ActOnText},
    {"LGPPack", ProcForm::ActOnText},
    {"DU7Ze_EncodeText", ProcForm::StreamOfText},
    {"DU7Ze_DecodeText", ProcForm::TextOfStream},
};

const KnownProc* FindKnownProc(const std::string& name)
{
    // The comparison is exact, case included. A name that differs only in case is unknown here
    // even if the routine itself was found.
    for (const KnownProc& p : kKnownProcs)
        if (name == p.name)
            return &p;
    return nullptr;
}

// Decides whether an argument is demanded or refused before the call. A form that takes an object
// but is left out here would be turned away whenever one is given.
bool TakesObject(ProcForm form)
{
    return form == ProcForm::FillList || form == ProcForm::TextOfText || form == ProcForm::ActOnText
           || form == ProcForm::StreamOfText || form == ProcForm::TextOfStream;
}

TConObjectRecord* TextResult(TCommandContext* context, const std::string& text)
{
    // NewTrackedStrings leaves list null when there is no console; the record is then null too and
    // the text is dropped.
    TVellStringList* list = nullptr;
    TConObjectRecord* record = NewTrackedStrings(context, &list);
    if (list)
        list->SetText(text);
    return record;
}

// Calls the routine in its known form; result is the answered object (null
// for none). False, with a line in the output, when the form does not fit
// the command or the argument.
bool CallKnownProc(TCommandContext* context, TConsole* console, const KnownProc& known, void* routine,
                   TConObjectRecord* argument, TConObjectRecord*& result)
{
    // Cleared at the start because the FillList and ActOnText forms never set it; they answer no
    // object of their own.
    result = nullptr;
    const bool wantsObject = TakesObject(known.form);
    // Comparing the two flags catches both mistakes at once: an object given to a form without
    // arguments, and none given to a form that needs one. The message then names the command that
    // fits.
    if (wantsObject != (argument != nullptr)) {
        console->WriteShort(std::string("Routine ") + known.name
                            + (wantsObject ? " needs a state object: use ProcCallState"
                                           : " takes no argument: use ProcCall"));
        return false;
    }
    // The argument is viewed both as a list and as a stream; a view its class does not support is
    // null, and each case below tests the one it needs. An empty list gives an empty argText, not
    // a failure.
    TStringList* argList = RecordStrings(argument);
    TStream* argStream = RecordStream(argument);
    const std::string argText = argList && argList->Count() > 0 ? (*argList)[0] : std::string();
    switch (known.form) {
    case ProcForm::Text:
        result = TextResult(context, reinterpret_cast<std::string (*)()>(routine)());
        return true;
    case ProcForm::Version:
        result = TextResult(context, std::to_string(reinterpret_cast<uint64_t (*)()>(routine)()));
        return true;
    // "%g" keeps six significant digits and drops trailing zeros: 1.5 becomes "1.5", while 1234567
    // becomes "1.23457e+06".
    case ProcForm::Real: {
        char text[64];
        std::snprintf(text, sizeof text, "%g", reinterpret_cast<double (*)()>(routine)());
        result = TextResult(context, text);
        return true;
    }
    case ProcForm::FillList:
    case ProcForm::TextOfText:
    case ProcForm::ActOnText:
    case ProcForm::StreamOfText:
        // Leaving the switch by break leads to the refusal line at the end; a completed call
        // returns true from inside its case and never gets there.
        if (!argList)
            break;
        // FillList works directly on the list held in the state, so its effect is seen there.
        // StreamOfText differs from the two first-line forms in passing the list's whole text.
        if (known.form == ProcForm::FillList)
            reinterpret_cast<void (*)(TStringList*)>(routine)(argList);
        else if (known.form == ProcForm::TextOfText)
            result = TextResult(context, reinterpret_cast<std::string (*)(const std::string&)>(routine)(argText));
        else if (known.form == ProcForm::ActOnText)
            reinterpret_cast<void (*)(const std::string&)>(routine)(argText);
        else if (TStream* s = reinterpret_cast<TMemoryStream* (*)(const std::string&)>(routine)(argList->Text())) {
            // The stream is ours now: freed by a command or when the library stops.
            GarbageAdd(s);
            // The free routine takes the stream off the garbage list before deleting it. Without
            // that step the list would keep a pointer to a deleted stream and free it a second
            // time.
            result = TrackObject(context, s, StreamClasses(s), [](void* p) {
                GarbageRemove(p);
                delete static_cast<TStream*>(p);
            });
        }
        return true;
    case ProcForm::TextOfStream:
        if (!argStream)
            break;
        {
            std::string text;
            // The stream is passed as it stands, without being rewound here; the answer comes back
            // through the text reference.
            reinterpret_cast<void (*)(TStream*, std::string&)>(routine)(argStream, text);
            result = TextResult(context, text);
        }
        return true;
    }
    console->WriteShort(std::string("Routine ") + known.name + " cannot take that object");
    return false;
}

// Shared by ProcCall and ProcCallState; a null argument means the call was made without an object.
// The address alone is not enough to make the call: the name must also have a known form.
TCommandResult RunProc(TCommandContext* context, const std::string& name, TConObjectRecord* argument)
{
    TConsole* console = ContextConsole(context);
    TConsoleUtils* utils = ContextConsoleUtils(context);
    if (!console || !utils)
        return crFailed;
    // A name that resolves to no routine fails silently, whereas one that resolves but has no
    // known form gets a line in the output.
    void* routine = utils->VellProc(name);
    if (!routine)
        return crFailed;
    const KnownProc* known = FindKnownProc(name);
    if (!known) {
        console->WriteShort("Routine " + ShortString(name) + " has no calling form the console knows");
        return crFailed;
    }
    TConObjectRecord* result = nullptr;
    if (!CallKnownProc(context, console, *known, routine, argument, result))
        return crFailed;
    // Reached only after a completed call, so a refused one leaves the previous result in place. A
    // null result removes the key, which keeps an older object from being taken for this routine's
    // answer.
    SetStateObject(context, kConUtilResult, result);
    return crOK;
}

TCommandResult Cmd_ProcCall(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 1)
        return crFailed;
    return RunProc(context, Param(params, 0), nullptr);
}

TCommandResult Cmd_ProcCallState(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 1)
        return crFailed;
    // Without a second parameter the last result is used, so calls can be chained: ProcCall
    // Vell_TempPath leaves a list under the result key, and a following ProcCallState with just a
    // routine name receives that list. Only the current state is searched.
    TConObjectRecord* argument = StateObject(context, ParamCount(params) > 1 ? Param(params, 1) : kConUtilResult);
    if (!argument)
        return crFailed;
    return RunProc(context, Param(params, 0), argument);
}

// --------------------------------------------------------------- states

TCommandResult Cmd_RemoveState(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    TStringList* state = CurrentState(context);
    if (!console || !state || ParamCount(params) < 1)
        return crFailed;
    // Shortened once here so that the lookup, the removal and the message all use the same form of
    // the name.
    const std::string name = ShortString(Param(params, 0));
    const int line = state->IndexOf(name);
    if (line < 0)
        return crFailed;
    // The record is fetched before its line is deleted, and without a test for life: a key whose
    // object is already gone can still be removed.
    auto* record = static_cast<TConObjectRecord*>(state->Objects(line));
    SetStateObject(context, name, nullptr);
    // The result key is dropped whatever it holds, so it does not go on naming an object that is
    // about to be freed.
    SetStateObject(context, kConUtilResult, nullptr);
    // The order of the tests matters: FreeObject is tried only on "free" with a live record, and
    // the message appears only when it declines. The word must be in lower case. Other states may
    // still hold the record, which then reads as no object.
    if (Param(params, 1) == "free" && record && record->alive && !console->FreeObject(record))
        console->WriteShort("RemoveState: " + name + " belongs to the program and was not freed");
    return crOK;
}

// The object a CopyState source names (see CopyState).
TConObjectRecord* FindByPath(TCommandContext* context, TConsole* console, const std::string& source)
{
    // The whole source is tried as a key first, so a key that itself contains a dot wins over
    // reading it as a path.
    if (TConObjectRecord* direct = StateObject(context, source))
        return direct;
    TStringList parts;
    Vell_StrSLTokenize(source, parts, VellCharSet("."));
    // A single part would only repeat the lookup that has just failed.
    if (parts.Count() < 2)
        return nullptr;
    // The first part is a key of the current state, and each further part steps into the object
    // reached so far. With "Data.Items.2", Data is looked up in the state, the object beside its
    // line "Items" comes next, and then the object at index 2 of that list.
    TConObjectRecord* at = StateObject(context, parts[0]);
    for (int i = 1; at && i < parts.Count(); ++i) {
        const std::string& part = parts[i];
        long long n = -1;
        void* next = nullptr;
        bool moved = false;
        if (TStringList* list = RecordStrings(at)) {
            // A line's text goes before its number: in a list with a line "2", the part "2" means
            // that line, wherever it stands. Only otherwise is it an index, counted from 0.
            const int line = list->IndexOf(part);
            if (line >= 0) {
                next = list->Objects(line);
                moved = true;
            } else if (NumericValue(part, n) && n >= 0 && n < list->Count()) {
                next = list->Objects(static_cast<int>(n));
                moved = true;
            }
        } else if (RecordInheritsFrom(at, "TList")) {
            auto* list = static_cast<TList*>(at->object);
            // A TList has no line texts, so only an index can select an item. The range is checked
            // on the long long value, before it is narrowed to int.
            if (NumericValue(part, n) && n >= 0 && n < list->Count()) {
                next = list->Items(static_cast<int>(n));
                moved = true;
            }
        }
        // Only objects the console knows are reached: anything else may be a
        // routine, a handle or an object that is gone.
        if (moved)
            at = next ? console->FindObject(next) : nullptr;
    }
    return at;
}

TCommandResult Cmd_CopyState(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || ParamCount(params) < 2)
        return crFailed;
    TConObjectRecord* found = FindByPath(context, console, Param(params, 0));
    if (!found)
        return crFailed;
    // Both keys receive the same record; the object itself is not duplicated. Freeing it through
    // either name makes the other read as none as well.
    SetStateObject(context, Param(params, 1), found);
    SetStateObject(context, kConUtilResult, found);
    return crOK;
}

TCommandResult Cmd_PullState(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (!ContextConsole(context) || ParamCount(params) < 1)
        return crFailed;
    // The search starts in the current state and goes on to older ones, and the record found is
    // then stored in the current state, where commands that use StateObject can see it. Finding
    // nothing is not an error: the command still answers OK.
    if (TConObjectRecord* found = FindStateObject(context, Param(params, 0)))
        SetStateObject(context, Param(params, 0), found);
    return crOK;
}

// --------------------------------------------------------------- PrintStack

class StackPrinter {
public:
    // The console is used without further tests, so it must not be null.
    StackPrinter(TConsole* console) : console_(console) {}

    // Prints one value. inState: value is a state line's record; entry: value
    // is a context entry (always a string list).
    void Print(void* value, const std::string& indent, bool nested, bool entry, bool recordsInside)
    {
        TConObjectRecord* record = nullptr;
        if (entry) {
            record = console_->FindObject(value);
        } else {
            // An address the console does not know is only reported, never followed, since nothing
            // shows what it points to. A context entry needs no record, because its type is known
            // from its place in the context.
            record = console_->FindObject(value);
            if (!record) {
                console_->WriteShort(indent + "Stored data (not an Object)");
                return;
            }
        }
        const std::string className = record ? record->classes.front() : "TStringList";
        std::string line = indent;
        // The cast to QObject is made only for records of class TComponent; their object name is
        // put before the class name.
        if (record && RecordInheritsFrom(record, "TComponent"))
            line += vellplatform::QStringToCp1252(static_cast<QObject*>(record->object)->objectName(), false) + ": ";
        console_->WriteShort(line + className);
        // A structure that holds itself is listed, not entered again.
        if (onPath_.count(value) || onPath_.size() > kMaxNesting)
            nested = false;
        onPath_.insert(value);
        if (record && RecordInheritsFrom(record, "TList")) {
            if (nested) {
                auto* list = static_cast<TList*>(value);
                // The items are bare objects, so the recursion passes false for recordsInside;
                // empty slots are skipped without a line.
                for (int i = 0; i < list->Count(); ++i)
                    if (list->Items(i))
                        Print(list->Items(i), indent + "  ", true, false, false);
            }
        } else if (entry || RecordInheritsFrom(record, "TStringList")) {
            auto* list = static_cast<TStringList*>(value);
            for (int i = 0; i < list->Count(); ++i) {
                // The lines are written even when nested is false; that flag only holds back the
                // objects stored beside them.
                console_->WriteShort(indent + "  " + (*list)[i]);
                void* object = list->Objects(i);
                // State lists hold records where other lists hold bare objects, so the object is
                // taken out of its record first. A dead record gives null, and its key is then
                // shown with nothing beneath it.
                if (recordsInside) {
                    auto* held = static_cast<TConObjectRecord*>(object);
                    object = held && held->alive ? held->object : nullptr;
                }
                if (nested && object)
                    Print(object, indent + "    ", true, false, false);
            }
        }
        onPath_.erase(value);
    }

private:
    // The test runs before the value is added to the path: with 32 others on it a value is still
    // entered, with 33 it is only listed.
    static constexpr size_t kMaxNesting = 32;
    TConsole* console_;
    std::set<void*> onPath_;
};

TCommandResult Cmd_PrintStack(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console)
        return crFailed;
    // Entries below depth are parameter lists, the last two are console information, and the
    // states lie between. With count 5 and depth 1, entry 0 is a parameter list, 1 and 2 are
    // states, and 3 and 4 belong to the console.
    const int count = context->Count();
    const int depth = console->Depth();
    const std::string mode = Param(params, 0);
    // Entries below this index also show the objects they hold. In that example "params" gives 1,
    // "states" 3 and "full" 5, so each mode includes the ones before it; any other text leaves 0
    // and just the lines are shown.
    int limit = 0;
    if (mode == "full")
        limit = count;
    else if (mode == "states")
        limit = count - 2;
    else if (mode == "params")
        limit = depth;
    StackPrinter printer(console);
    for (int i = 0; i < count; ++i) {
        const char* kind = i < depth ? "Parameter list" : i < count - 2 ? "Execute state on stack" : "Console information";
        console->WriteShort("Stack item " + std::to_string(i + 1) + " " + kind);
        // Tells the printer that this entry's objects are records. A wrong answer would make it
        // read a bare object as a record, or look up a record as though it were an object.
        const bool state = i >= depth && i < count - 2;
        printer.Print(context->Items(i), "  ", i < limit, true, state);
    }
    return crOK;
}

// --------------------------------------------------------------- functions

TCommandResult Cmd_ExecuteStrings(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || ParamCount(params) < 1)
        return crFailed;
    // Older states are searched too, so a function defined before a Stack_Push can still be run
    // after it.
    TStringList* body = RecordStrings(FindStateObject(context, Param(params, 0)));
    if (!body)
        return crFailed;
    // The lines may change or free the list they come from.
    const TStringList lines(*body);
    // The answers of the lines are ignored: a failing line does not stop those after it, and the
    // command still answers OK.
    for (int i = 0; i < lines.Count(); ++i)
        console->ExecuteShort(lines[i]);
    return crOK;
}

// Set by Function as the console's callback to gather the body line by line. It answers false only
// for a line that is exactly "}", so a brace with blanks around it does not count as the end.
bool CaptureFunctionLine(const std::string& line, TCommandContext* context)
{
    if (line == "}")
        return false;
    TConsole* console = ContextConsole(context);
    // Empty lines and lines whose command does not exist are left out of the body without a
    // message. The list is looked up again for each line instead of being kept, so if it has been
    // freed meanwhile the line is simply dropped.
    if (console && !line.empty() && console->CommandExists(line))
        if (TStringList* body = RecordStrings(StateObject(context, kConUtilResult)))
            body->Add(line);
    return true;
}

TCommandResult Cmd_Function(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || ParamCount(params) < 2 || Param(params, 1) != "{")
        return crFailed;
    // One list goes under two keys: the function's own, which Call searches for, and the result
    // key, through which CaptureFunctionLine finds it. Both must be set before the callback, or
    // the first lines would have nowhere to go.
    TConObjectRecord* body = NewTrackedStrings(context);
    SetStateObject(context, ShortString(kFuncPrefix + Param(params, 0)), body);
    SetStateObject(context, kConUtilResult, body);
    console->SetCallback(CaptureFunctionLine);
    return crOK;
}

TCommandResult Cmd_Call(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* given = ContextParams(context);
    if (!console || ParamCount(given) < 1)
        return crFailed;
    // A copy is edited because the given list belongs to the context and the commands run below go
    // through the same context.
    TStringList params(*given);
    // Repeated command words are dropped, so "Call Call Greet" still calls Greet.
    while (params.Count() > 0 && SameTextAscii(params[0], "CALL"))
        params.Delete(0);
    if (params.Count() == 0)
        return crFailed;
    // "Greet()" and "Greet" mean the same function. The bare name is written back because it
    // becomes variable 0.
    std::string name = params[0];
    if (Vell_EndsWith(name, "()"))
        name.resize(name.size() - 2);
    params.SetStrings(0, name);
    // Checked before any variable is set, so calling an unknown function leaves the variables as
    // they were.
    if (!FindStateObject(context, kFuncPrefix + name))
        return crFailed;
    // Cmd_VarSet turns crError into crFailed, so crError here means that VarSet itself did not
    // run, and the loop is skipped. Each parameter is echoed and VarSet keeps the output: "Call
    // Greet Bob" sets 0 to Greet and 1 to Bob. The quoting holds a parameter with blanks together.
    if (console->ExecuteShort("VarSet 1 \"\"") != crError)
        for (int i = 0; i < params.Count(); ++i)
            console->ExecuteShort("VarSet " + std::to_string(i) + " Echo " + QuoteConsoleParameter(params[i]));
    // Call pushes no state of its own. The numbered variables therefore live in the caller's
    // current state, and a call made inside the body replaces them.
    return console->ExecuteShort(ShortString("ExecuteStrings " + std::string(kFuncPrefix) + name));
}

TCommandResult Cmd_AddPrefix(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || ParamCount(params) < 2)
        return crFailed;
    // A rule is kept as one "prefix=COMMAND" line: "AddPrefix $ var" adds "$=VAR". The prefix
    // keeps its case; only the command is put in upper case.
    ConsolePrefixes(console)->Add(Param(params, 0) + "=" + UpperCaseAscii(Param(params, 1)));
    return crOK;
}

TCommandResult Cmd_ExceptPrefix(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || ParamCount(params) < 1)
        return crFailed;
    ConsolePrefixExceptions(console)->Add(UpperCaseAscii(Param(params, 0)));
    return crOK;
}

// --------------------------------------------------------------- Mem

TCommandResult Cmd_Mem(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    if (!console)
        return crFailed;
    // Read once before any output, so that the figures all describe the same moment although
    // writing them may itself use memory.
    const THeapStatus h = GetHeapStatus();
    const auto line = [&](const char* label, uint64_t value) {
        const auto v = static_cast<int64_t>(value);
        console->WriteShort(std::string(label) + Vell_FileSizeStr(v) + " (" + std::to_string(v) + " bytes)");
    };
    line("Total address space: ", h.totalAddrSpace);
    line("   Total uncommitted: ", h.totalUncommitted);
    line("   Total committed: ", h.totalCommitted);
    line("Total allocated: ", h.totalAllocated);
    line("Total free memory: ", h.totalFree);
    line("   In small blocks: ", h.freeSmall);
    line("   In large blocks: ", h.freeBig);
    line("   Unused: ", h.unused);
    line("Memory manager overhead: ", h.overhead);
    console->WriteShort("Error status: " + std::to_string(static_cast<int64_t>(h.heapErrorCode)));
    return crOK;
}

// The row count is taken with std::size where the class is described, so adding a command needs
// only its row here.
const TConMethodEntry kUtilityMethods[] = {
    {"Cmd_ProcCall", Cmd_ProcCall},
    {"Cmd_ProcCallState", Cmd_ProcCallState},
    {"Cmd_RemoveState", Cmd_RemoveState},
    {"Cmd_CopyState", Cmd_CopyState},
    {"Cmd_PrintStack", Cmd_PrintStack},
    {"Cmd_ExecuteStrings", Cmd_ExecuteStrings},
    {"Cmd_Function", Cmd_Function},
    {"Cmd_Call", Cmd_Call},
    {"Cmd_AddPrefix", Cmd_AddPrefix},
    {"Cmd_ExceptPrefix", Cmd_ExceptPrefix},
    {"Cmd_PullState", Cmd_PullState},
    {"Cmd_Mem", Cmd_Mem},
};

// --------------------------------------------------------------- TDataCon

// Stores under the target (when given) and the result key.
void StoreResult(TCommandContext* context, const std::string& target, TConObjectRecord* record, bool resultFirst)
{
    // Both keys end up with the same record in either order; the order decides which line is added
    // first when neither exists yet. A null record removes the keys instead.
    if (resultFirst)
        SetStateObject(context, kConUtilResult, record);
    if (!target.empty())
        SetStateObject(context, target, record);
    if (!resultFirst)
        SetStateObject(context, kConUtilResult, record);
}

TCommandResult Cmd_GetStream(TCommandContext* context)
{
    TConsoleUtils* utils = ContextConsoleUtils(context);
    TStringList* params = ContextParams(context);
    if (!utils || ParamCount(params) < 1)
        return crFailed;
    // The stream is asked for by name from the console's utilities; no name match means failure,
    // with both keys left untouched.
    TStream* stream = utils->TrackedStream(Param(params, 0));
    if (!stream)
        return crFailed;
    // The editor's garbage list frees it at exit, unless a command does first.
    TConObjectRecord* record = TrackObject(context, stream, StreamClasses(stream), [](void* p) {
        delete static_cast<TStream*>(p);
    });
    StoreResult(context, Param(params, 1), record, true);
    return crOK;
}

TCommandResult Cmd_GetFileStream(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    // The console is required before the file is opened, because without one TrackObject gives no
    // record and nothing would own the new stream.
    if (!ContextConsole(context) || ParamCount(params) < 1)
        return crFailed;
    const std::string fileName = Param(params, 0);
    TVellFileStream* stream;
    // An existing file keeps its contents and is opened for reading and writing, while others may
    // not write to it. A missing file, or "overwrite" as third parameter, takes the fmCreate way,
    // which starts with an empty file.
    if (vellplatform::FileExists(fileName) && Param(params, 2) != "overwrite")
        stream = new TVellFileStream(fileName, fmOpenReadWrite | fmShareDenyWrite);
    else
        stream = new TVellFileStream(fileName, fmCreate);
    TConObjectRecord* record = TrackObject(context, stream, StreamClasses(stream), FreeStream);
    StoreResult(context, Param(params, 1), record, false);
    return crOK;
}

TCommandResult Cmd_StringsToStream(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 2)
        return crFailed;
    TStringList* strings = RecordStrings(StateObject(context, Param(params, 0)));
    TStream* stream = RecordStream(StateObject(context, Param(params, 1)));
    if (!strings || !stream)
        return crFailed;
    // The stream is not rewound first, so the text goes in wherever its position stands.
    strings->SaveToStream(*stream);
    return crOK;
}

std::string FirstClass(const TConObjectRecord* record)
{
    return record && !record->classes.empty() ? record->classes.front() : "nil";
}

TCommandResult Cmd_PersistCopy(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 2)
        return crFailed;
    TConObjectRecord* source = StateObject(context, Param(params, 0));
    TConObjectRecord* target = StateObject(context, Param(params, 1));
    // Two kinds of refusal follow: objects that are not persistent make the command fail quietly,
    // while persistent ones that are not string lists raise EConvertError naming both classes.
    if (!ObjectInheritsFrom(source, "TPersistent") || !ObjectInheritsFrom(target, "TPersistent"))
        return crFailed;
    TStringList* from = RecordStrings(source);
    TStringList* to = RecordStrings(target);
    if (!from || !to)
        throw EConvertError("Cannot assign a " + FirstClass(source) + " to a " + FirstClass(target));
    // Source and target can be the same list under two keys; assigning it to itself is left out.
    if (from != to)
        to->Assign(*from);
    return crOK;
}

TCommandResult Cmd_PersistDuplicate(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 2)
        return crFailed;
    TConObjectRecord* source = StateObject(context, Param(params, 0));
    if (!ObjectInheritsFrom(source, "TPersistent"))
        return crFailed;
    // The copy is made by its class's own constructor, which the console
    // library has only for the string lists; other classes are refused.
    TStringList* from = RecordStrings(source);
    if (!from)
        return crFailed;
    TVellStringList* copy = nullptr;
    // The copy is a TVellStringList whatever string list class the source has, with a record and
    // free routine of its own, so freeing one leaves the other alive.
    TConObjectRecord* record = NewTrackedStrings(context, &copy);
    if (!record)
        return crFailed;
    copy->Assign(*from);
    StoreResult(context, Param(params, 1), record, false);
    return crOK;
}

TCommandResult Cmd_StreamToStrings(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 2)
        return crFailed;
    TStream* stream = RecordStream(StateObject(context, Param(params, 0)));
    TStringList* strings = RecordStrings(StateObject(context, Param(params, 1)));
    if (!stream || !strings)
        return crFailed;
    // A stream just written stands at its end, where nothing is left to read, so it is rewound.
    // One standing elsewhere is read on from there: at position 10 of 40, the last 30 bytes become
    // the lines.
    if (stream->Position() >= stream->Size())
        stream->SetPosition(0);
    strings->LoadFromStream(*stream);
    return crOK;
}

TCommandResult Cmd_StreamToStream(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (ParamCount(params) < 2)
        return crFailed;
    TStream* source = RecordStream(StateObject(context, Param(params, 0)));
    TStream* target = RecordStream(StateObject(context, Param(params, 1)));
    if (!source || !target)
        return crFailed;
    if (source == target) {
        // Copying a stream onto itself would read what it has just written.
        const std::string bytes = [&] {
            // All bytes are read into a text before any are written. The read leaves the position
            // at the end, so the write appends: "ab" becomes "abab".
            source->SetPosition(0);
            return source->ReadRest();
        }();
        target->WriteString(bytes);
        return crOK;
    }
    // By the VCL convention a count of 0 copies the whole source from its beginning, wherever its
    // position was. The target is not rewound here.
    target->CopyFrom(*source, 0);
    return crOK;
}

TCommandResult Cmd_NewStream(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (!ContextConsole(context) || ParamCount(params) < 1)
        return crFailed;
    // The parameter and console tests above come before this allocation, so a refused command
    // leaves no stream behind.
    auto* stream = new TVellMemoryStream();
    TConObjectRecord* record = TrackObject(context, stream, StreamClasses(stream), FreeStream);
    StoreResult(context, Param(params, 0), record, true);
    return crOK;
}

TCommandResult Cmd_NewStrings(TCommandContext* context)
{
    TStringList* params = ContextParams(context);
    if (!ContextConsole(context) || ParamCount(params) < 1)
        return crFailed;
    TConObjectRecord* record = NewTrackedStrings(context);
    StoreResult(context, Param(params, 0), record, true);
    return crOK;
}

TCommandResult Cmd_CaptureStrings(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* given = ContextParams(context);
    if (!console || ParamCount(given) < 2)
        return crFailed;
    // The first two entries are taken off a copy: "CaptureStrings L Echo a b" gives the key L, the
    // command Echo and the parameters a and b.
    TStringList rest(*given);
    const std::string name = rest[0];
    const std::string command = rest[1];
    rest.Delete(0);
    rest.Delete(0);
    // The answer is ignored, so output written by a failing command is captured as well.
    console->ExecuteCommand(ShortString(command), &rest);
    TVellStringList* lines = nullptr;
    // The list is made after the command has run, so the command cannot reach or free it. It is
    // never null here, as the console was tested above.
    TConObjectRecord* record = NewTrackedStrings(context, &lines);
    // Reading takes the output away from the console until none is waiting, so the captured lines
    // are not left there to be read again.
    while (console->HasOutput())
        lines->Add(console->ReadOutput());
    // Stored in the state that is current once the command has finished, which is a new one if the
    // command pushed it. The result key is not set here.
    SetStateObject(context, name, record);
    return crOK;
}

const TConMethodEntry kDataMethods[] = {
    {"Cmd_GetStream", Cmd_GetStream},
    {"Cmd_GetFileStream", Cmd_GetFileStream},
    {"Cmd_StringsToStream", Cmd_StringsToStream},
    {"Cmd_PersistCopy", Cmd_PersistCopy},
    {"Cmd_PersistDuplicate", Cmd_PersistDuplicate},
    {"Cmd_StreamToStrings", Cmd_StreamToStrings},
    {"Cmd_StreamToStream", Cmd_StreamToStream},
    {"Cmd_NewStream", Cmd_NewStream},
    {"Cmd_NewStrings", Cmd_NewStrings},
    {"Cmd_CaptureStrings", Cmd_CaptureStrings},
};

}  // namespace

// The extern declaration in the header gives this constant external linkage, which the register
// table in console/ConBase.cpp relies on. Create comes from the VELL_CON_EXECUTER macro.
const TConClassInfo kTUtilityConClass = {"TUtilityCon", &kTConExecuterClass, kUtilityMethods,
                                         static_cast<int>(std::size(kUtilityMethods)), &TUtilityCon::Create};
const TConClassInfo kTDataConClass = {"TDataCon", &kTConExecuterClass, kDataMethods,
                                      static_cast<int>(std::size(kDataMethods)), &TDataCon::Create};
