// The executer boundary and the basic commands of the console library.
#include "console/ConBase.h"

#include "base/VellExport.h"
#include "base/VellUtil.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"

// --------------------------------------------------------------- accessors

namespace {

TStringList* Entry(TCommandContext* context, int index)
{
    return static_cast<TStringList*>(context->Items(index));
}

TStringList* NamedObjects(TCommandContext* context)
{
    if (!context || context->Count() < 2)
        return nullptr;
    return Entry(context, context->Count() - 1);
}

TConObjectRecord* LiveRecord(void* value)
{
    auto* record = static_cast<TConObjectRecord*>(value);
    return record && record->alive ? record : nullptr;
}

}  // namespace

TConsole* ContextConsole(TCommandContext* context)
{
    TStringList* named = NamedObjects(context);
    if (!named || named->Count() < 1)
        return nullptr;
    return static_cast<TConsole*>(named->Objects(0));
}

TConsoleUtils* ContextConsoleUtils(TCommandContext* context)
{
    TStringList* named = NamedObjects(context);
    if (!named || named->Count() < 2)
        return nullptr;
    return static_cast<TConsoleUtils*>(named->Objects(1));
}

void* ContextObject(TCommandContext* context, const std::string& name)
{
    TStringList* named = NamedObjects(context);
    if (!named)
        return nullptr;
    const int i = named->IndexOf(ShortString(name));
    return i < 0 ? nullptr : named->Objects(i);
}

TStringList* CurrentState(TCommandContext* context)
{
    if (!context || context->Count() < 3)
        return nullptr;
    TConsole* console = ContextConsole(context);
    if (!console)
        return nullptr;
    const int depth = console->Depth();
    if (depth < 0 || depth > context->Count() - 3)
        return nullptr;
    return Entry(context, depth);
}

TConObjectRecord* StateObject(TCommandContext* context, const std::string& name)
{
    TStringList* state = CurrentState(context);
    if (!state)
        return nullptr;
    const int i = state->IndexOf(ShortString(name));
    return i < 0 ? nullptr : LiveRecord(state->Objects(i));
}

TConObjectRecord* FindStateObject(TCommandContext* context, const std::string& name)
{
    if (!context || context->Count() < 3)
        return nullptr;
    TConsole* console = ContextConsole(context);
    if (!console)
        return nullptr;
    const std::string key = ShortString(name);
    for (int i = console->Depth(); i <= context->Count() - 3; ++i) {
        TStringList* state = Entry(context, i);
        if (!state)
            continue;
        const int line = state->IndexOf(key);
        if (line >= 0)
            if (TConObjectRecord* record = LiveRecord(state->Objects(line)))
                return record;
    }
    return nullptr;
}

void SetStateObject(TCommandContext* context, const std::string& name, TConObjectRecord* record)
{
    TStringList* state = CurrentState(context);
    if (!state)
        return;
    const std::string key = ShortString(name);
    const int i = state->IndexOf(key);
    if (record) {
        if (i < 0)
            state->AddObject(key, record);
        else
            state->SetObjects(i, record);
    } else if (i >= 0) {
        state->Delete(i);
    }
}

TStringList* ContextParams(TCommandContext* context)
{
    return context && context->Count() > 0 ? Entry(context, 0) : nullptr;
}

TStringList* ConsolePrefixes(TConsole* console)
{
    return console ? console->FPrefixes : nullptr;
}

TStringList* ConsolePrefixExceptions(TConsole* console)
{
    return console ? console->FPrefixExceptions : nullptr;
}

TConObjectRecord* TrackObject(TCommandContext* context, void* object, const std::vector<std::string>& classes,
                              TConFreeProc freeProc)
{
    TConsole* console = ContextConsole(context);
    return console ? console->TrackObject(object, classes, freeProc) : nullptr;
}

TConObjectRecord* NewTrackedStrings(TCommandContext* context, TVellStringList** list)
{
    if (!ContextConsole(context))
        return nullptr;
    auto* made = new TVellStringList();
    if (list)
        *list = made;
    return TrackObject(context, made, StringListClasses(made),
                       [](void* p) { delete static_cast<TVellStringList*>(p); });
}

bool ClassInheritsFrom(TConExecuterClass cls, TConExecuterClass other)
{
    return other && ClassInheritsFromName(cls, other->className);
}

bool ObjectInheritsFrom(const TConObjectRecord* object, const std::string& className)
{
    return RecordInheritsFrom(object, className);
}

TStringList* RecordStrings(const TConObjectRecord* record)
{
    return RecordInheritsFrom(record, "TStringList") ? static_cast<TStringList*>(record->object) : nullptr;
}

TStream* RecordStream(const TConObjectRecord* record)
{
    return RecordInheritsFrom(record, "TStream") ? static_cast<TStream*>(record->object) : nullptr;
}

// --------------------------------------------------------------- Var

namespace {

// A value that names itself from its second character on would grow
// without end; past these bounds the rest of the text is left as it stands.
constexpr int kMaxExpansions = 4096;
constexpr size_t kMaxExpandedLength = 65536;

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

void ExpandVariables(std::string& text, const TStringList* vars)
{
    size_t scan = 0;
    int expansions = 0;
    while (expansions < kMaxExpansions && text.size() <= kMaxExpandedLength) {
        const size_t dollar = text.find('$', scan);
        if (dollar == std::string::npos)
            return;
        const size_t d = dollar + 1;
        if (d < text.size() && text[d] == '$') {
            text.erase(d, 1);
            scan = d;
            continue;
        }
        size_t end = d;
        while (end < text.size() && IsNameChar(text[end]))
            ++end;
        const std::string name = text.substr(d, end - d);
        const std::string value = vars ? (name.empty() ? std::string() : vars->Values(name)) : name;
        text.replace(dollar, end - dollar, value);
        scan = d;
        ++expansions;
    }
}

// --------------------------------------------------------------- TBasicCon

namespace {

TCommandResult Cmd_Echo(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || !params)
        return crFailed;
    std::string line;
    for (int i = 0; i < params->Count(); ++i) {
        if (i > 0)
            line += ' ';
        line += (*params)[i];
    }
    console->WriteShort(line);
    return crOK;
}

TCommandResult Cmd_Stack_Push(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    if (!console)
        return crFailed;
    auto* state = new TVellStringList();
    // Known to the console so that Stack_Pop's free leaves its record dead.
    console->TrackObject(state, StringListClasses(state), [](void* p) { delete static_cast<TVellStringList*>(p); });
    context->Insert(console->Depth(), state);
    return crOK;
}

TCommandResult Cmd_Stack_Clear(TCommandContext* context)
{
    TStringList* state = CurrentState(context);
    if (!state)
        return crFailed;
    state->Clear();
    return crOK;
}

TCommandResult Cmd_Stack_Pop(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    if (!console || console->Depth() + 3 >= context->Count())
        return crFailed;
    // The inner lines go past the prefix rules, which could otherwise turn
    // them into any other command.
    console->ExecuteShort("\\Stack_Clear");
    const int depth = console->Depth();
    if (depth + 3 >= context->Count())
        return crFailed;
    auto* state = static_cast<TStringList*>(context->Items(depth));
    context->Delete(depth);
    // Stack_Push made it and gave it a free routine.
    if (!console->FreeObject(console->FindObject(state)))
        delete state;
    return crOK;
}

TCommandResult Cmd_Stack_Empty(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    if (!console)
        return crFailed;
    // One pop per pushed state at most: a pop that keeps answering OK (a
    // rule or a command that pushes again) cannot hold the loop forever.
    const int pushed = context->Count() - console->Depth() - 3;
    for (int i = 0; i <= pushed; ++i)
        if (console->ExecuteShort("\\Stack_Pop") != crOK)
            break;
    console->ExecuteShort("\\Stack_Clear");
    return crOK;
}

TCommandResult Cmd_Var(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || !params)
        return crFailed;
    const TStringList* vars = RecordStrings(StateObject(context, kConBaseVars));
    for (int i = 0; i < params->Count(); ++i) {
        std::string text = (*params)[i];
        ExpandVariables(text, vars);
        params->SetStrings(i, text);
    }
    if (params->Count() == 0)
        return crFailed;
    TStringList rest(*params);
    const std::string command = rest[0];
    rest.Delete(0);
    return console->ExecuteCommand(ShortString("\\" + command), &rest);
}

TCommandResult Cmd_VarSet(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || !params || params->Count() == 0)
        return crFailed;
    TConObjectRecord* varsRecord = StateObject(context, kConBaseVars);
    if (!RecordStrings(varsRecord))
        varsRecord = NewTrackedStrings(context);
    if (!varsRecord)
        return crFailed;
    const std::string name = (*params)[0];
    TCommandResult result;
    if (params->Count() == 1) {
        RecordStrings(varsRecord)->SetValue(name, " ");
        result = crFailed;
    } else {
        TStringList rest(*params);
        const std::string command = rest[1];
        rest.Delete(0);
        rest.Delete(0);
        result = console->ExecuteCommand(ShortString(command), &rest);
        const std::string value = result == crError ? command : console->ReadLastOutput();
        // The command may have freed the list it ran under; then the value
        // goes to a new one.
        if (!RecordStrings(varsRecord))
            varsRecord = NewTrackedStrings(context);
        RecordStrings(varsRecord)->SetValue(name, value);
    }
    SetStateObject(context, kConBaseVars, varsRecord);
    return result == crError ? crFailed : result;
}

TCommandResult Cmd_VarShift(TCommandContext* context)
{
    TStringList* vars = RecordStrings(StateObject(context, kConBaseVars));
    if (!vars)
        return crFailed;
    for (int n = 1;; ++n) {
        const std::string value = vars->Values(std::to_string(n));
        vars->SetValue(std::to_string(n - 1), value);
        if (value.empty())
            break;
    }
    return crOK;
}

TCommandResult Cmd_ConsoleCall(TCommandContext* context)
{
    // The console's class lists no methods that a command could call, so
    // the name is never found.
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!console || !params || params->Count() == 0)
        return crFailed;
    return crFailed;
}

const TConMethodEntry kBasicMethods[] = {
    {"Cmd_Echo", Cmd_Echo},
    {"Cmd_Stack_Push", Cmd_Stack_Push},
    {"Cmd_Stack_Pop", Cmd_Stack_Pop},
    {"Cmd_Stack_Clear", Cmd_Stack_Clear},
    {"Cmd_Stack_Empty", Cmd_Stack_Empty},
    {"Cmd_Var", Cmd_Var},
    {"Cmd_VarSet", Cmd_VarSet},
    {"Cmd_VarShift", Cmd_VarShift},
    {"Cmd_ConsoleCall", Cmd_ConsoleCall},
};

}  // namespace

const TConClassInfo kTConExecuterClass = {"TConExecuter", nullptr, nullptr, 0, nullptr};
const TConClassInfo kTBasicConClass = {"TBasicCon", &kTConExecuterClass, kBasicMethods,
                                       static_cast<int>(std::size(kBasicMethods)), &TBasicCon::Create};

// --------------------------------------------------------------- exports

namespace {

const TConClassInfo* const kRegister[] = {&kTBasicConClass, &kTVCLConClass, &kTUtilityConClass, &kTDataConClass};

}  // namespace

VELL_API int Vell_ConGetNumRegister()
{
    return static_cast<int>(std::size(kRegister));
}

VELL_API TConExecuterClass Vell_ConGetRegister(int index)
{
    if (index < 0 || index >= Vell_ConGetNumRegister())
        return nullptr;
    return kRegister[index];
}
