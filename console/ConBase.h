// The executer side of the console: the accessors through which every
// command of the console library reads and changes the command context, the
// class tests by name, the executer class descriptions and the basic
// commands (TBasicCon). Compiled into the console library only.
//
// State lists hold object records (console/vellcon.h), never bare objects:
// StateObject and FindStateObject give the record of a live object or null,
// so a freed object reads as none wherever it is still named.
#pragma once

#include <cstddef>
#include <string>

#include "console/vellcon.h"

class TVellStringList;

// --------------------------------------------------------------- accessors

// The console (object 0 of the named objects), or null.
TConsole* ContextConsole(TCommandContext* context);
// The console's utilities (object 1 of the named objects), or null.
TConsoleUtils* ContextConsoleUtils(TCommandContext* context);
// A named host object ("Screen", "GetClassFunc", ...) by name without regard
// to case, or null. The object is as the host stored it (not a record).
void* ContextObject(TCommandContext* context, const std::string& name);
// The current state list, or null.
TStringList* CurrentState(TCommandContext* context);
// The live object stored under name in the current state, or null.
TConObjectRecord* StateObject(TCommandContext* context, const std::string& name);
// The live object stored under name in the current state or, failing that,
// the older states down to the base state; null when none holds it.
TConObjectRecord* FindStateObject(TCommandContext* context, const std::string& name);
// Stores record under name in the current state (replacing what was there,
// which is not freed); null removes the key. Nothing without a state.
void SetStateObject(TCommandContext* context, const std::string& name, TConObjectRecord* record);
// The parameter list of the running command.
TStringList* ContextParams(TCommandContext* context);
// The console's prefix rules and prefix exceptions, read directly.
TStringList* ConsolePrefixes(TConsole* console);
TStringList* ConsolePrefixExceptions(TConsole* console);

// The record of an object a command made or received, or null without a
// console. freeProc (may be null) is how RemoveState ... free frees it.
TConObjectRecord* TrackObject(TCommandContext* context, void* object, const std::vector<std::string>& classes,
                              TConFreeProc freeProc);
// A new TVellStringList, known to the console as freeable; null without a
// console (nothing is made then).
TConObjectRecord* NewTrackedStrings(TCommandContext* context, TVellStringList** list = nullptr);

// Class tests by name along the ancestor chain.
bool ClassInheritsFrom(TConExecuterClass cls, TConExecuterClass other);
bool ObjectInheritsFrom(const TConObjectRecord* object, const std::string& className);

// The object of a record as a string list or stream, when its class says so.
TStringList* RecordStrings(const TConObjectRecord* record);
TStream* RecordStream(const TConObjectRecord* record);

// --------------------------------------------------------------- executers

extern const TConClassInfo kTConExecuterClass;
extern const TConClassInfo kTBasicConClass;
extern const TConClassInfo kTVCLConClass;
extern const TConClassInfo kTUtilityConClass;
extern const TConClassInfo kTDataConClass;

// Defines an executer class: its description and class reference.
#define VELL_CON_EXECUTER(Name, Description)                                            \
    class Name : public TConExecuter {                                                  \
    public:                                                                             \
        std::string ConDescription() override { return Description; }                  \
        TConExecuterClass ClassType() const override { return &k##Name##Class; }        \
        static TConExecuter* Create() { return new Name(); }                            \
    };

VELL_CON_EXECUTER(TBasicCon, "Vellamor basic console commands")
VELL_CON_EXECUTER(TVCLCon, "Vellamor VCL interface commands")
VELL_CON_EXECUTER(TUtilityCon, "Vellamor console utility commands")
VELL_CON_EXECUTER(TDataCon, "Vellamor console data object commands")

// The state keys of the library.
inline constexpr const char* kConBaseVars = "ConBase_Vars";
inline constexpr const char* kConUtilResult = "ConUtil_Result";

// The longest text a parameter may expand to. Values that hold several
// references to further values can multiply a short line beyond any memory;
// such a line is refused rather than cut. Far above any text a command
// takes, and small enough that a refusal comes at once.
inline constexpr size_t kMaxExpandedText = size_t(4) << 20;

// Expands the variables of one parameter in place (Var's rule). vars may be
// null (then a name stands for itself). A value that leads back to itself
// is followed only so far; the reference is then left as it stands. False,
// with text unchanged, when the expansion would be longer than
// kMaxExpandedText.
bool ExpandVariables(std::string& text, const TStringList* vars);
