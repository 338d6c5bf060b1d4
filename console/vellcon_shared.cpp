// The parts of the console core that both modules compile: class tests by
// name, the command lookup in an executer class, and the rebuilt line.
#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

#include "base/Streams.h"
#include "base/Vellstream.h"
#include "console/vellcon.h"

bool RecordInheritsFrom(const TConObjectRecord* record, const std::string& name)
{
    if (!record || !record->alive)
        return false;
    for (const std::string& c : record->classes)
        if (SameTextAscii(c, name))
            return true;
    return false;
}

namespace {

// The dynamic type's name without its namespace decoration ("" on failure).
// Type identity is not compared: each module has its own type information.
std::string DynamicClassName(const std::type_info& type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : "";
    std::free(name);
    return result;
}

}  // namespace

std::vector<std::string> StringListClasses(const TStringList* list)
{
    std::vector<std::string> classes;
    if (list && DynamicClassName(typeid(*list)) == "TVellStringList")
        classes.push_back("TVellStringList");
    for (const char* c : {"TStringList", "TStrings", "TPersistent", "TObject"})
        classes.push_back(c);
    return classes;
}

std::vector<std::string> StreamClasses(TStream* stream)
{
    const std::string own = stream ? DynamicClassName(typeid(*stream)) : "";
    std::vector<std::string> classes;
    if (own == "TVellMemoryStream")
        classes = {"TVellMemoryStream", "TMemoryStream", "TCustomMemoryStream"};
    else if (own == "TMemoryStream")
        classes = {"TMemoryStream", "TCustomMemoryStream"};
    else if (own == "TVellFileStream")
        classes = {"TVellFileStream", "TFileStream", "THandleStream"};
    else if (own == "TFileStream")
        classes = {"TFileStream", "THandleStream"};
    else if (own == "TVellResourceStream")
        classes = {"TVellResourceStream", "TResourceStream", "TCustomMemoryStream"};
    else if (own == "TResourceStream")
        classes = {"TResourceStream", "TCustomMemoryStream"};
    else if (!own.empty())
        classes = {own};
    classes.push_back("TStream");
    classes.push_back("TObject");
    return classes;
}

TCommandMethod FindClassMethod(TConExecuterClass cls, const std::string& methodName)
{
    for (; cls; cls = cls->parent)
        for (int i = 0; i < cls->methodCount; ++i)
            if (SameTextAscii(cls->methods[i].name, methodName))
                return cls->methods[i].method;
    return nullptr;
}

bool ClassInheritsFromName(TConExecuterClass cls, const std::string& name)
{
    for (; cls; cls = cls->parent)
        if (SameTextAscii(cls->className, name))
            return true;
    return false;
}

std::string QuoteConsoleParameter(const std::string& parameter)
{
    // The tokenizer reads two double quotes in a row as one double quote,
    // wherever they stand, before it looks at quoting. So leading double
    // quotes are written (doubled) before the opening quote, where they cannot
    // pair with it, and the rest is quoted with its double quotes doubled.
    size_t lead = 0;
    while (lead < parameter.size() && parameter[lead] == '"')
        ++lead;
    std::string out;
    out.reserve(parameter.size() + 2 * lead + 4);
    out.append(2 * lead, '"');
    if (lead == parameter.size() && lead > 0)
        return out;
    out += '"';
    for (size_t i = lead; i < parameter.size(); ++i) {
        if (parameter[i] == '"')
            out += '"';
        out += parameter[i];
    }
    out += '"';
    return out;
}

std::string RebuildCommandLine(const std::string& command, const TStringList& params)
{
    std::string line = command;
    for (int i = 0; i < params.Count(); ++i) {
        line += ' ';
        line += QuoteConsoleParameter(params[i]);
    }
    return line;
}
