// The executer boundary and the basic commands of the console library.
#include "console/ConBase.h"

#include <string_view>
#include <unordered_map>
#include <vector>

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

// A value is scanned again from its second character on, so a variable whose
// value leads back to itself would be expanded without end. Such a
// reference is followed again this many times in one parameter (the whole
// line a command writes, 255 characters, then shows the endless text), and
// after that left as it stands.
constexpr int kMaxSelfExpansions = 255;

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A text being scanned: the parameter itself, or the rest of a variable's
// value that was put in its "$name".
struct OpenText {
    std::string_view text;
    size_t pos = 0;
    // The variables list's line whose value this is; -1 for the parameter.
    int line = -1;
};

}  // namespace

bool ExpandVariables(std::string& text, const TStringList* vars)
{
    if (text.find('$') == std::string::npos)
        return true;
    std::string out;
    out.reserve(text.size());
    // The texts being scanned, innermost last. A value scanned to its end
    // stays here until the scan goes on in a text below it, so a reference
    // that ends a value still counts as made from inside that value.
    std::vector<OpenText> open { { text, 0, -1 } };
    std::unordered_map<std::string, int> lineOf;
    // Per line of the list: its value once read (the vector never grows, so
    // the open texts may point into it), and how many open texts it has.
    const size_t lines = vars ? static_cast<size_t>(vars->Count()) : 0;
    std::vector<std::string> valueOf(lines);
    std::vector<char> valueRead(lines, 0);
    std::vector<int> openCount(lines, 0);
    int selfExpansions = 0;
    // The innermost text at or below index i that has characters left; -1
    // when none has.
    const auto live = [&open](int i) {
        while (i >= 0 && open[static_cast<size_t>(i)].pos >= open[static_cast<size_t>(i)].text.size())
            --i;
        return i;
    };
    for (;;) {
        if (out.size() > kMaxExpandedText)
            return false;
        while (!open.empty() && open.back().pos >= open.back().text.size()) {
            if (open.back().line >= 0)
                --openCount[static_cast<size_t>(open.back().line)];
            open.pop_back();
        }
        if (open.empty())
            break;
        OpenText& top = open.back();
        const size_t dollar = top.text.find('$', top.pos);
        const size_t stop = dollar == std::string_view::npos ? top.text.size() : dollar;
        out.append(top.text.substr(top.pos, stop - top.pos));
        top.pos = stop;
        if (dollar == std::string_view::npos)
            continue;
        ++top.pos;
        // The reference reads on into the texts below when its value ends.
        int at = live(static_cast<int>(open.size()) - 1);
        const auto here = [&]() -> OpenText& { return open[static_cast<size_t>(at)]; };
        if (at >= 0 && here().text[here().pos] == '$') {
            ++here().pos;
            out += '$';
            continue;
        }
        std::string name;
        while (at >= 0) {
            OpenText& t = here();
            size_t end = t.pos;
            while (end < t.text.size() && IsNameChar(t.text[end]))
                ++end;
            name.append(t.text.substr(t.pos, end - t.pos));
            t.pos = end;
            if (end < t.text.size())
                break;
            at = live(at);
        }
        // Without a variables list a name stands for itself; it holds no "$".
        if (!vars && !name.empty()) {
            out += name;
            continue;
        }
        std::string_view value;
        int line = -1;
        if (vars && !name.empty()) {
            const auto [known, fresh] = lineOf.try_emplace(name, -1);
            if (fresh)
                known->second = vars->IndexOfName(name);
            line = known->second;
        }
        if (line >= 0 && static_cast<size_t>(line) < lines) {
            const auto l = static_cast<size_t>(line);
            if (!valueRead[l]) {
                valueOf[l] = vars->ValueFromIndex(line);
                valueRead[l] = 1;
            }
            value = valueOf[l];
        }
        if (value.empty()) {
            // The character that followed the reference takes its place and
            // is passed over.
            if (at >= 0)
                out += here().text[here().pos++];
            continue;
        }
        if (line >= 0 && openCount[static_cast<size_t>(line)] > 0) {
            if (selfExpansions >= kMaxSelfExpansions) {
                out += '$';
                out += name;
                continue;
            }
            ++selfExpansions;
        }
        out += value[0];
        open.push_back({ value.substr(1), 0, line });
        if (line >= 0)
            ++openCount[static_cast<size_t>(line)];
    }
    text = std::move(out);
    return true;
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
    if (params->Count() == 0)
        return crFailed;
    for (int i = 0; i < params->Count(); ++i) {
        std::string text = (*params)[i];
        if (!ExpandVariables(text, vars)) {
            console->WriteShort("Error: a parameter grows past " + std::to_string(kMaxExpandedText)
                + " characters when its variables are put in; \"" + (*params)[0] + "\" was not run");
            return crFailed;
        }
        params->SetStrings(i, text);
    }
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
