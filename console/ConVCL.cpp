// The component commands of the console library (TVCLCon): selection of
// forms and the components they own, and printing of the component tree
// with property values and events. The editor's forms and components are Qt
// objects; the form list and the owners come from the editor's form registry,
// the named object "Screen", reached through its invokable methods.
#include <QMetaEnum>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include "base/VellExceptions.h"
#include "base/VellUtil.h"
#include "base/baseutil.h"
#include "console/ConBase.h"
#include "console/ConVCL.h"
#include "console/ConVCLEditor.h"
#include "platform/Cp1252.h"

namespace {

// Runs console commands that pick components, print them, change them and edit them as text. The
// working state hangs on the command context under three names: the selection, the event table and
// the table of text snapshots. Raw pointers in these lists are checked against the console's
// records before use, and commands whose work may run foreign code first copy the selection into
// QPointers. Text editing goes in order: VCLBeginEdit writes a snapshot of each selected
// component, VCLEdit, VCLSet and VCLClear change only the snapshot lines, and VCLApplyEdit reads
// them back into the components. Property text passes through PropertyValueFromText both there and
// in VCLAlter.
constexpr const char* kConVCLSelection = "ConVCL_Selection";

// An absent parameter and an empty one look the same to the caller, so commands that need a
// parameter test ParamCount first. The index must not be negative, as only the upper end is
// checked.
std::string Param(TStringList* params, int index)
{
    return params && index < params->Count() ? (*params)[index] : std::string();
}

// A missing parameter list counts as zero parameters, which lets the commands test for too few
// parameters without a separate null check.
int ParamCount(TStringList* params)
{
    return params ? params->Count() : 0;
}

// Gives the class name from the Qt meta object, so a subclass without Q_OBJECT reports its nearest
// ancestor that has it. The object must not be null.
std::string ClassNameOf(const QObject* object)
{
    return object->metaObject()->className();
}

// The selection list of the current state, or null. Lines of components
// destroyed since they were selected are dropped first.
TStringList* Selection(TCommandContext* context)
{
    // A non-null result also tells the caller that the context has a console, because the list is
    // refused without one. Cmd_VCLSelectClasses relies on this when it uses the console unchecked.
    // The walk below runs from the end so that a deletion does not shift lines still to be looked
    // at.
    TConsole* console = ContextConsole(context);
    TStringList* list = RecordStrings(StateObject(context, kConVCLSelection));
    if (!list || !console)
        return nullptr;
    // Every selected component is known to the console, which forgets it when
    // it is destroyed.
    for (int i = list->Count() - 1; i >= 0; --i)
        if (!RecordInheritsFrom(console->FindObject(list->Objects(i)), "QObject"))
            list->Delete(i);
    return list;
}

// The selection, made and stored when there is none.
TStringList* MakeSelection(TCommandContext* context)
{
    // The list is stored in the state object, so the selection lasts from one command to the next.
    // Commands that add to the selection come here; those that only read or shrink it call
    // Selection and get null when nothing was ever selected.
    if (TStringList* list = Selection(context))
        return list;
    TVellStringList* list = nullptr;
    TConObjectRecord* record = NewTrackedStrings(context, &list);
    if (!record)
        return nullptr;
    SetStateObject(context, kConVCLSelection, record);
    return list;
}

// A line's component; the lines were checked by Selection.
QObject* LineComponent(const TStringList& list, int index)
{
    // The cast from void* gives a usable pointer only because AppendComponent stored exactly a
    // QObject*. Storing a QWidget* or another subclass pointer directly in the list would break
    // that pairing.
    return static_cast<QObject*>(list.Objects(index));
}

void AppendComponent(TCommandContext* context, TStringList& list, QObject* component)
{
    TConsole* console = ContextConsole(context);
    if (!console || !component)
        return;
    // Tracking must accompany each added line: Selection drops lines whose object the console does
    // not know as a QObject, so an untracked component would vanish from the selection at the next
    // command. The line's text is the name at this moment and does not follow a later rename.
    console->TrackComponent(component);
    list.AddObject(ComponentName(component), component);
}

bool MaskMatches(const std::string& mask, const std::string& name)
{
    return Vell_MatchWildcard(mask, name);
}

}  // namespace

// --------------------------------------------------------------- screen

ScreenAccess::ScreenAccess(QObject* screen) : screen_(screen) {}

// The result is preset, so a null registry or a call that Qt cannot resolve yields 0 and not a
// random count. The same pattern serves the other wrappers here. A direct connection runs the
// method before invokeMethod returns, which is what makes the return argument ready to read.
int ScreenAccess::FormCount() const
{
    int count = 0;
    if (screen_)
        QMetaObject::invokeMethod(screen_, "FormCount", Qt::DirectConnection, Q_RETURN_ARG(int, count));
    return count;
}

// Callers must be ready for null, which also comes back when the registry has no such method. The
// type written in the return argument has to agree with the registry's declaration, since Qt
// matches such calls at run time and the compiler cannot check them.
QWidget* ScreenAccess::Form(int index) const
{
    QWidget* form = nullptr;
    if (screen_)
        QMetaObject::invokeMethod(screen_, "Form", Qt::DirectConnection, Q_RETURN_ARG(QWidget*, form),
                                  Q_ARG(int, index));
    return form;
}

// Copies the owned components into a list of its own, so the caller can loop over it while the
// registry changes. Null entries are left out, which spares callers a null test, but the pointers
// are plain and do not notice a component being destroyed.
QList<QObject*> ScreenAccess::Components(QObject* owner) const
{
    QList<QObject*> list;
    if (!screen_ || !owner)
        return list;
    int count = 0;
    QMetaObject::invokeMethod(screen_, "ComponentCount", Qt::DirectConnection, Q_RETURN_ARG(int, count),
                              Q_ARG(QObject*, owner));
    for (int i = 0; i < count; ++i) {
        QObject* c = nullptr;
        QMetaObject::invokeMethod(screen_, "Component", Qt::DirectConnection, Q_RETURN_ARG(QObject*, c),
                                  Q_ARG(QObject*, owner), Q_ARG(int, i));
        if (c)
            list.append(c);
    }
    return list;
}

// Asks the registry and not QObject::parent(), because ownership in the design is kept apart from
// the Qt parent. Null means no owner, no registry or no component, and it ends the climbs in
// OwningForm and SetEventFromText.
QObject* ScreenAccess::Owner(QObject* component) const
{
    QObject* owner = nullptr;
    if (screen_ && component)
        QMetaObject::invokeMethod(screen_, "Owner", Qt::DirectConnection, Q_RETURN_ARG(QObject*, owner),
                                  Q_ARG(QObject*, component));
    return owner;
}

// Compares by identity against each registered form, so the cost grows with the number of forms. A
// null object matches only if the registry itself hands out a null form, hence callers test for
// null beforehand.
bool ScreenAccess::IsForm(QObject* object) const
{
    for (int i = 0; i < FormCount(); ++i)
        if (Form(i) == object)
            return true;
    return false;
}

// The signal travels as its full signature, such as clicked(bool), while the slot travels as a
// bare name. False covers both a refusal by the registry and a call that could not be made.
bool ScreenAccess::SetEventHandler(QObject* sender, const std::string& signal, QObject* receiver,
                                   const std::string& slotName) const
{
    bool done = false;
    if (screen_)
        QMetaObject::invokeMethod(screen_, "SetEventHandler", Qt::DirectConnection, Q_RETURN_ARG(bool, done),
                                  Q_ARG(QObject*, sender), Q_ARG(QString, QString::fromLatin1(signal.c_str())),
                                  Q_ARG(QObject*, receiver), Q_ARG(QString, QString::fromLatin1(slotName.c_str())));
    return done;
}

// The context stores the registry as an untyped pointer, so the console's record is what justifies
// the cast to QObject*. Commands take a null result as a reason to fail before they touch
// anything.
QObject* ContextScreen(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    void* screen = ContextObject(context, "Screen");
    if (!console || !screen)
        return nullptr;
    // Only an object the console knows as a component is used as one.
    TConObjectRecord* record = console->FindObject(screen);
    return RecordInheritsFrom(record, "QObject") ? static_cast<QObject*>(screen) : nullptr;
}

// Component names live as Unicode in Qt but the console works on bytes in code page 1252, so names
// are converted here once and compared as std::string everywhere else.
std::string ComponentName(const QObject* component)
{
    return vellplatform::QStringToCp1252(component->objectName(), false);
}

// Resolves a dotted path such as "Form1.Panel1.Button1": the first name is looked up among the
// forms, and each further name among the components owned by the one found before. The comparison
// respects case. Where siblings share a name the first one is taken, and the search does not
// return to try the second if a later name fails.
QObject* FindComponentByPath(const std::string& path, QObject* screen)
{
    ScreenAccess access(screen);
    TStringList names;
    // An empty path names nothing (the tokenizer gives no name at all).
    if (path.empty() || Vell_StrSLTokenize(path, names, VellCharSet(".")) == 0)
        return nullptr;
    QObject* current = nullptr;
    for (int i = 0; i < access.FormCount() && !current; ++i)
        if (QWidget* form = access.Form(i); form && ComponentName(form) == names[0])
            current = form;
    for (int n = 1; current && n < names.Count(); ++n) {
        QObject* next = nullptr;
        for (QObject* c : access.Components(current))
            if (ComponentName(c) == names[n]) {
                next = c;
                break;
            }
        // A name that was not found makes current null, which both ends the loop and becomes the
        // result, so a partly matching path never yields the last component that did match.
        current = next;
    }
    return current;
}

// --------------------------------------------------------------- type texts

void ListEnumNames(const QMetaEnum& enumerator, TStringList& list)
{
    for (int i = 0; i < enumerator.keyCount(); ++i)
        list.Add(enumerator.key(i));
}

// Builds the text by which events and handlers are compared, so its exact spelling matters. A
// signal clicked(bool checked) gives "Procedure( Sender: TObject; checked: bool )". A parameter
// without a name is numbered from one, so a lone unnamed int becomes "Arg1: int". Any change to
// the format must hit both sides, which holds as long as both come from here.
std::string MethodSignatureText(const QMetaMethod& method)
{
    // An event of the design always passes its sender first.
    std::string text = "Procedure( Sender: TObject";
    const QList<QByteArray> names = method.parameterNames();
    for (int i = 0; i < method.parameterCount(); ++i) {
        const std::string name = i < names.size() && !names[i].isEmpty() ? names[i].toStdString()
                                                                          : "Arg" + std::to_string(i + 1);
        text += "; " + name + ": " + QMetaType(method.parameterType(i)).name();
    }
    return text + " )";
}

// Turns a signal name into the event name users type: "clicked" becomes "OnClicked". Only a
// leading ASCII lower case letter is raised; other first characters stay as they are.
std::string EventName(const QMetaMethod& signal)
{
    std::string name = signal.name().toStdString();
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z')
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    return "On" + name;
}

// --------------------------------------------------------------- sub-objects

TFont::TFont(QObject* holder, int propertyIndex, QObject* parent)
    : QObject(parent), holder_(holder), index_(propertyIndex)
{
}

// Fetches a fresh copy of the holder's font at each call and caches nothing, so a change made to
// the holder elsewhere is seen at once. Without a holder a default QFont comes back.
QFont TFont::Read() const
{
    if (!holder_)
        return QFont();
    return holder_->metaObject()->property(index_).read(holder_).value<QFont>();
}

// Stores the whole font through the holder's own property setter. This is why the setters below
// first read, then change one attribute, then write: a font built from scratch would reset the
// other attributes.
void TFont::Write(const QFont& font)
{
    if (holder_)
        holder_->metaObject()->property(index_).write(holder_, font);
}

QString TFont::Name() const
{
    return Read().family();
}

void TFont::SetName(const QString& value)
{
    // An empty family name is ignored and the font stays as it was.
    if (value.isEmpty())
        return;
    QFont font = Read();
    font.setFamily(value);
    Write(font);
}

// QFont reports a point size of -1 when the size was given in pixels; that case is shown as 0.
// SetSize refuses 0, so writing the shown value back does not disturb a pixel-sized font.
int TFont::Size() const
{
    const int points = Read().pointSize();
    return points > 0 ? points : 0;
}

void TFont::SetSize(int value)
{
    // Accepts 1 to 1000 points. The check comes before the read, so a refused size does not call
    // the holder's setter at all.
    if (value < 1 || value > 1000)
        return;
    QFont font = Read();
    font.setPointSize(value);
    Write(font);
}

TFont::TFontStyles TFont::Style() const
{
    const QFont font = Read();
    TFontStyles style;
    style.setFlag(fsBold, font.bold());
    style.setFlag(fsItalic, font.italic());
    style.setFlag(fsUnderline, font.underline());
    style.setFlag(fsStrikeOut, font.strikeOut());
    return style;
}

// The set is taken as the complete new state: a style that is not in it is switched off. Setting
// only fsBold on an italic font therefore gives bold and not italic. Family and size are kept
// because the font is read first.
void TFont::SetStyle(TFontStyles value)
{
    QFont font = Read();
    font.setBold(value.testFlag(fsBold));
    font.setItalic(value.testFlag(fsItalic));
    font.setUnderline(value.testFlag(fsUnderline));
    font.setStrikeOut(value.testFlag(fsStrikeOut));
    Write(font);
}

// Classes declare themselves with Q_CLASSINFO under this key, and the value does not matter. Qt
// looks through the ancestors too, so a subclass of a marked class counts as marked.
bool IsSubObjectClass(const QMetaObject* mo)
{
    return mo && mo->indexOfClassInfo("SubObject") >= 0;
}

// A separate marker from "SubObject". For a collection to be reached through a property, its class
// must carry both marks, since SubObjectOf tests for the first and the text form then asks for
// this one.
bool IsCollectionClass(const QMetaObject* mo)
{
    return mo && mo->indexOfClassInfo("Collection") >= 0;
}

// Collections are reached by method name alone, so any QObject class with these invokable methods
// can serve. A collection that lacks the method, or a null pointer, counts as empty.
int CollectionCount(QObject* collection)
{
    int count = 0;
    if (collection)
        QMetaObject::invokeMethod(collection, "Count", Qt::DirectConnection, Q_RETURN_ARG(int, count));
    return count;
}

QObject* CollectionItem(QObject* collection, int index)
{
    QObject* item = nullptr;
    if (collection)
        QMetaObject::invokeMethod(collection, "Item", Qt::DirectConnection, Q_RETURN_ARG(QObject*, item),
                                  Q_ARG(int, index));
    return item;
}

// Asks without changing anything, which lets ReadComponentText reject a text before the first
// write. An unanswered call counts as no.
bool CollectionCanHaveCount(QObject* collection, int count)
{
    bool can = false;
    if (collection)
        QMetaObject::invokeMethod(collection, "CanHaveCount", Qt::DirectConnection, Q_RETURN_ARG(bool, can),
                                  Q_ARG(int, count));
    return can;
}

bool CollectionSetCount(QObject* collection, int count)
{
    bool done = false;
    if (collection)
        QMetaObject::invokeMethod(collection, "SetCount", Qt::DirectConnection, Q_RETURN_ARG(bool, done),
                                  Q_ARG(int, count));
    return done;
}

// Gives an item that stands for the items' class, needed because property lines may describe items
// that do not exist until the count is raised.
QObject* CollectionItemPrototype(QObject* collection)
{
    QObject* item = nullptr;
    if (collection)
        QMetaObject::invokeMethod(collection, "ItemPrototype", Qt::DirectConnection, Q_RETURN_ARG(QObject*, item));
    return item;
}

QObject* SubObjectOf(QObject* instance, const QMetaProperty& prop, QObject* fontParent)
{
    if (!instance)
        return nullptr;
    // A QFont is a value and not an object, so it needs a TFont wrapper. The wrapper is looked up
    // among the direct children of fontParent by holder and property index, and made only when
    // there is none, so asking repeatedly gives the same object. It belongs to fontParent. Without
    // a parent the result is null, and callers in the text form build a temporary TFont
    // themselves.
    if (prop.metaType().id() == QMetaType::QFont) {
        if (!fontParent)
            return nullptr;
        for (TFont* font : fontParent->findChildren<TFont*>(Qt::FindDirectChildrenOnly))
            if (font->Holder() == instance && font->PropertyIndex() == prop.propertyIndex())
                return font;
        return new TFont(instance, prop.propertyIndex(), fontParent);
    }
    // An object pointer alone is not enough: a property that merely refers to another component
    // has a class without the "SubObject" mark and yields null. Otherwise the text form would
    // write the referred component's properties as if they were part of this one.
    if (!(prop.metaType().flags() & QMetaType::PointerToQObject) || !IsSubObjectClass(prop.metaType().metaObject()))
        return nullptr;
    return prop.read(instance).value<QObject*>();
}

// Sorts Qt types into the kinds on which printing, parsing and the text form all switch. A type
// given a new kind here changes behaviour in each of those, so they need to be looked at together.
TypeKind PropertyTypeKind(const QMetaProperty& prop)
{
    // Flags must be tested before enumerations, because Qt reports a flag type as an enumeration
    // type too. In the other order sets would be handled as single values.
    if (prop.isFlagType())
        return tkSet;
    if (prop.isEnumType())
        return tkEnumeration;
    switch (prop.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return tkInteger;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return tkInt64;
    case QMetaType::Bool:
        // A bool counts as an enumeration but has no QMetaEnum behind it, so the code for this
        // kind has to test for Bool before it asks the property for its enumerator.
        return tkEnumeration;
    case QMetaType::Char:
    case QMetaType::QChar:
        return tkChar;
    case QMetaType::Double:
    case QMetaType::Float:
        return tkFloat;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return tkLString;
    case QMetaType::QVariant:
        return tkVariant;
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return tkDynArray;
    case QMetaType::QRect:
    case QMetaType::QRectF:
    case QMetaType::QSize:
    case QMetaType::QSizeF:
    case QMetaType::QPoint:
    case QMetaType::QPointF:
    case QMetaType::QColor:
        return tkRecord;
    case QMetaType::QFont:
        return tkClass;
    default:
        break;
    }
    // Object pointers have type ids given out at run time and cannot appear as case labels, hence
    // the test of the type flag after the switch.
    if (prop.metaType().flags() & QMetaType::PointerToQObject)
        return tkClass;
    return tkUnknown;
}

// Makes the display text for printing, which is not meant to be read back; TextFormValue makes the
// readable form. A set shows only its number and type name, and kinds without a case here, such as
// tkInt64 and tkDynArray, fall to the default text.
std::string PropertyValueText(const QObject* instance, const QMetaProperty& prop)
{
    const QVariant value = prop.read(instance);
    switch (PropertyTypeKind(prop)) {
    case tkUnknown:
        return "(Unknown type)";
    case tkInteger:
        return std::to_string(value.toLongLong());
    case tkChar: {
        const std::string c = vellplatform::QStringToCp1252(value.toString(), false);
        return c.substr(0, 1);
    }
    case tkEnumeration: {
        if (prop.metaType().id() == QMetaType::Bool)
            return value.toBool() ? "1 (True)" : "0 (False)";
        const int ordinal = value.toInt();
        // A value without a key gives a null pointer, which must not reach the string. An
        // enumeration holding 7 with no key for it prints as "7 ()".
        const char* key = prop.enumerator().valueToKey(ordinal);
        return std::to_string(ordinal) + " (" + (key ? key : "") + ")";
    }
    case tkFloat: {
        char text[64];
        // Fifteen significant digits are what a double holds reliably in decimal, so 0.1 prints as
        // "0.1" and not with the stray digits of its binary form.
        std::snprintf(text, sizeof text, "%.15g", value.toDouble());
        return text;
    }
    case tkSet:
        return std::to_string(value.toInt()) + ": Set of " + prop.enumerator().enumName();
    case tkClass:
        return "Class variable";
    case tkLString:
        return vellplatform::QStringToCp1252(value.toString(), false);
    case tkVariant:
        return vellplatform::QStringToCp1252(value.toString(), false);
    case tkArray:
        return "Array type";
    case tkRecord:
        return "Record type";
    default:
        return "(Not implemented yet, domo...)";
    }
}

// --------------------------------------------------------------- printing

void PrintProperties(QObject* instance, TConsole* console, const std::string& prefix, bool showProperties,
                     bool showEvents)
{
    // With neither part wanted it returns before any property is read, so no getter of the
    // component runs.
    if (!showProperties && !showEvents)
        return;
    TStringList properties;
    TStringList events;
    const QMetaObject* mo = instance->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty prop = mo->property(i);
        properties.Add(prefix + prop.name() + " = " + PropertyValueText(instance, prop) + " ["
                       + prop.typeName() + "]");
    }
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Signal || m.access() == QMetaMethod::Private)
            continue;
        // A line pairs the event name with the handler shape and the Qt signature, for instance
        // "OnClicked = Procedure( Sender: TObject; checked: bool ) [clicked(bool)]".
        events.Add(prefix + EventName(m) + " = " + MethodSignatureText(m) + " [" + m.methodSignature().toStdString()
                   + "]");
    }
    // Meta object order runs from the base class down, which scatters related names, so the
    // finished lines are sorted. The prefix is the same on each line and does not affect the
    // order.
    properties.Sort();
    events.Sort();
    if (showProperties) {
        console->WriteShort(prefix + "Properties:");
        for (int i = 0; i < properties.Count(); ++i)
            console->WriteShort(properties[i]);
    }
    if (showEvents) {
        console->WriteShort(prefix + "Events:");
        for (int i = 0; i < events.Count(); ++i)
            console->WriteShort(events[i]);
    }
}

void PrintComponentTree(QObject* component, TConsole* console, QObject* screen, const std::string& indent,
                        int detail, int depth)
{
    // Prints the component, then its details between braces, then its children two spaces deeper.
    // Bit 1 of detail asks for properties and bit 2 for events, so 3 gives both, and the same
    // value goes down to the children unchanged.
    console->WriteShort(indent + ComponentName(component) + ": " + ClassNameOf(component));
    if (detail != 0) {
        console->WriteShort(indent + "{");
        PrintProperties(component, console, indent + "  ", detail & 1, detail & 2);
        console->WriteShort(indent + "}");
    }
    // Ownership is a tree; the bound only guards against a registry made to
    // point in a circle.
    if (depth > 64)
        return;
    for (QObject* child : ScreenAccess(screen).Components(component))
        PrintComponentTree(child, console, screen, indent + "  ", detail, depth + 1);
}

namespace {

// Maps the first parameter to the detail bits used by the printing code: "properties" is 1,
// "events" is 2 and "full" is their sum, 3. Other words, different case or no parameter give 0,
// which prints names alone.
int DetailOf(TStringList* params)
{
    const std::string word = Param(params, 0);
    if (word == "properties")
        return 1;
    if (word == "events")
        return 2;
    if (word == "full")
        return 3;
    return 0;
}

// --------------------------------------------------------------- commands

TCommandResult Cmd_VCLSelectForms(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!screen || ParamCount(params) < 1)
        return crFailed;
    // Made before the search, so the command adds to an existing selection and starts one
    // otherwise. A mask that matches no form still counts as success and leaves the selection as
    // it was.
    TStringList* selection = MakeSelection(context);
    if (!selection)
        return crFailed;
    ScreenAccess access(screen);
    for (int i = 0; i < access.FormCount(); ++i)
        if (QWidget* form = access.Form(i); form && MaskMatches(Param(params, 0), ComponentName(form)))
            AppendComponent(context, *selection, form);
    return crOK;
}

TCommandResult Cmd_VCLPrintTree(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TConsole* console = ContextConsole(context);
    if (!screen || !console)
        return crFailed;
    // DetailOf copes with a missing parameter list, so this command works with no parameters and
    // then prints only the names and classes.
    const int detail = DetailOf(ContextParams(context));
    ScreenAccess access(screen);
    for (int i = 0; i < access.FormCount(); ++i)
        if (QWidget* form = access.Form(i))
            PrintComponentTree(form, console, screen, "", detail, 0);
    return crOK;
}

TCommandResult Cmd_VCLSelectComponent(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!screen || ParamCount(params) < 1)
        return crFailed;
    TStringList* selection = MakeSelection(context);
    if (!selection)
        return crFailed;
    // The path is matched exactly and not as a mask, and it names one component. When nothing is
    // found the command fails with the lines already selected left in place.
    QObject* found = FindComponentByPath(Param(params, 0), screen);
    if (!found)
        return crFailed;
    AppendComponent(context, *selection, found);
    return crOK;
}

TCommandResult Cmd_VCLClearSelection(TCommandContext* context)
{
    // Empties the list but leaves it in the state. Later commands then find an empty selection and
    // not a missing one, so printing it succeeds with no output.
    if (TStringList* selection = Selection(context))
        selection->Clear();
    return crOK;
}

TCommandResult Cmd_VCLPrintSelection(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    TConsole* console = ContextConsole(context);
    if (!selection || !console)
        return crFailed;
    const int detail = DetailOf(ContextParams(context));
    for (int i = 0; i < selection->Count(); ++i) {
        // Prints the name stored at selection time, while the details below come from the
        // component as it is now.
        console->WriteShort((*selection)[i]);
        if (detail == 0)
            continue;
        console->WriteShort("{");
        if (QObject* component = LineComponent(*selection, i))
            PrintProperties(component, console, "", detail & 1, detail & 2);
        console->WriteShort("}");
    }
    return crOK;
}

TCommandResult Cmd_VCLGetSelCount(TCommandContext* context)
{
    TConsole* console = ContextConsole(context);
    if (!console)
        return crFailed;
    TStringList* selection = Selection(context);
    // A selection that was never made counts as 0 here, unlike in the printing command, which
    // fails in that case.
    console->WriteShort(std::to_string(selection ? selection->Count() : 0));
    return crOK;
}

TCommandResult Cmd_VCLSelectChildren(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!selection || !screen || ParamCount(params) < 1)
        return crFailed;
    ScreenAccess access(screen);
    // The count is frozen before children are appended, so the loop expands only the components
    // that were selected at the start and does not go on into the grandchildren.
    const int count = selection->Count();
    for (int i = 0; i < count; ++i) {
        QObject* owner = LineComponent(*selection, i);
        if (!owner)
            continue;
        for (QObject* child : access.Components(owner))
            if (MaskMatches(Param(params, 0), ComponentName(child)))
                AppendComponent(context, *selection, child);
    }
    if (ParamCount(params) > 1 && Param(params, 1) == "1")
        for (int i = 0; i < count; ++i)
            selection->Delete(0);
    return crOK;
}

TCommandResult Cmd_VCLDeSelect(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    TStringList* params = ContextParams(context);
    if (!selection || ParamCount(params) < 1)
        return crFailed;
    // Matches the mask against the stored line text, which is the name at selection time, and not
    // against the component's present name.
    for (int i = selection->Count() - 1; i >= 0; --i)
        if (MaskMatches(Param(params, 0), (*selection)[i]))
            selection->Delete(i);
    return crOK;
}

TCommandResult Cmd_VCLSelectClasses(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    TStringList* params = ContextParams(context);
    if (!selection || ParamCount(params) < 2)
        return crFailed;
    const std::string mask = Param(params, 0);
    const bool except = Param(params, 1) == "except";
    const bool inherits = ParamCount(params) > 2 && Param(params, 2) == "inherits";
    // Matching lines are removed, or with "except" the others are. With a QLabel and a QPushButton
    // selected and the mask "QPush*", the plain form leaves the label and "except" leaves the
    // button. With "inherits" the ancestors count too, through the console's record. Going
    // backwards keeps the remaining indexes valid.
    for (int i = selection->Count() - 1; i >= 0; --i) {
        TConObjectRecord* record = ContextConsole(context)->FindObject(selection->Objects(i));
        bool matches = false;
        if (inherits)
            matches = RecordInheritsFrom(record, mask);
        else if (QObject* c = LineComponent(*selection, i))
            matches = MaskMatches(mask, ClassNameOf(c));
        if (except ? !matches : matches)
            selection->Delete(i);
    }
    return crOK;
}

// --------------------------------------------------------------- changes

// Components that VCLNew made: the only ones VCLKillChildren may destroy, as
// the program's own code keeps pointers to every component it made itself.
QList<QPointer<QObject>>& ConsoleMadeComponents()
{
    // QPointers are kept because a component may be destroyed by other code. Its entry then turns
    // null and cannot match a new component that happens to get the same address.
    static QList<QPointer<QObject>> made;
    return made;
}

// The component must not be null: entries of destroyed components read as null and would compare
// equal to it. Both callers see to that, one by testing first, the other because Components leaves
// out null entries.
bool MadeByConsole(QObject* component)
{
    for (const QPointer<QObject>& p : ConsoleMadeComponents())
        if (p == component)
            return true;
    return false;
}

// Text read as an integer: optional sign, decimal or hexadecimal after "$".
bool TextToInteger(const std::string& text, long long& value)
{
    // "$1F" gives 31 and "-$10" gives -16, as the sign comes before the dollar. A sign or dollar
    // with nothing after it is refused, and so are spaces. The value is assigned only on success.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // Covers the empty text, a lone sign and a lone "$" in one test, as in each case no digit is
    // left at i. It also caps the number of digits.
    if (i >= text.size() || text.size() - i > 18)
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * base + d;
    }
    value = negative ? -v : v;
    return true;
}

// Gives the key's value, not its position, which matters for enumerations with gaps and for flags.
// On failure value is left untouched.
bool KeyOfName(const QMetaEnum& e, const std::string& name, int& value)
{
    for (int k = 0; k < e.keyCount(); ++k)
        if (SameTextAscii(e.key(k), name)) {
            value = e.value(k);
            return true;
        }
    return false;
}

}  // namespace

// Parses text into a value that fits the property without writing anything, so ReadComponentText
// can check a whole text first. After a false result the caller must ignore value, since the class
// case may have filled it already. A bad floating point text raises EConvertError, unlike the
// other kinds, and callers have to allow for that.
bool PropertyValueFromText(const QMetaProperty& prop, const std::string& text, QObject* screen, QVariant& value)
{
    if (!prop.isWritable())
        return false;
    long long n = 0;
    const bool isNumber = TextToInteger(text, n);
    switch (PropertyTypeKind(prop)) {
    case tkInteger: {
        // A text that is no number, or a number the type cannot hold, leaves
        // the property as it was.
        if (!isNumber)
            return false;
        QVariant wide(n);
        // The conversion may succeed by cutting bits off, so the result is compared with the
        // number asked for. For an unsigned char property 300 would wrap to 44, and since 44 is
        // not 300 the text is refused.
        if (!wide.convert(prop.metaType()) || wide.toLongLong() != n)
            return false;
        value = wide;
        break;
    }
    case tkChar:
        if (text.empty())
            return false;
        // Only the first character of the text is used. The empty text was refused above, since
        // taking character 0 of an empty string is not allowed.
        value = QVariant::fromValue(QChar(vellplatform::Cp1252ToQString(text.substr(0, 1), false).at(0)));
        break;
    case tkEnumeration: {
        if (prop.metaType().id() == QMetaType::Bool) {
            // Accepts the words in any case or the numbers 1 and 0. Other numbers are refused, not
            // taken as true.
            if (SameTextAscii(text, "True") || (isNumber && n == 1))
                value = true;
            else if (SameTextAscii(text, "False") || (isNumber && n == 0))
                value = false;
            else
                return false;
            break;
        }
        const QMetaEnum e = prop.enumerator();
        int v = 0;
        // The key name is tried first and a number second. A number counts only if some key has
        // that value, so an enumeration property is not given an undeclared value this way.
        if (!KeyOfName(e, text, v)) {
            if (!isNumber || !e.valueToKey(static_cast<int>(n)))
                return false;
            v = static_cast<int>(n);
        }
        value = v;
        break;
    }
    case tkFloat: {
        char* end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        // strtod stops at the first character it cannot use, so the end pointer must have reached
        // the terminator: "1.5x" is refused. The empty text needs its own test because there the
        // end is reached with nothing read.
        if (text.empty() || !end || *end != '\0')
            throw EConvertError("'" + text + "' is not a valid floating point value");
        value = d;
        break;
    }
    case tkLString:
        value = vellplatform::Cp1252ToQString(text, false);
        break;
    case tkSet: {
        const QMetaEnum e = prop.enumerator();
        int all = 0;
        // Collects the bits that have a key. With keys 1, 2 and 4 the mask is 7, so the number 5
        // is accepted and 8 is refused further down because it has a bit outside the mask.
        for (int k = 0; k < e.keyCount(); ++k)
            all |= e.value(k);
        int bits = 0;
        if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
            std::string inner;
            // Blanks are removed before splitting, so that "[a, b]" and "[a,b]" give the same
            // parts. "[]" gives no bits and so clears the set.
            for (char c : text.substr(1, text.size() - 2))
                if (c != ' ' && c != '\t')
                    inner += c;
            TStringList parts;
            Vell_StrSLTokenize(inner, parts, VellCharSet(","));
            for (int i = 0; i < parts.Count(); ++i) {
                int v = 0;
                if (KeyOfName(e, parts[i], v))
                    bits |= v;
            }
        } else {
            if (!isNumber || n < 0 || (n & ~static_cast<long long>(all)) != 0)
                return false;
            bits = static_cast<int>(n);
        }
        value = bits;
        break;
    }
    case tkClass: {
        QObject* target = FindComponentByPath(text, screen);
        const QMetaObject* wanted = prop.metaType().metaObject();
        // The target's class must be the property's class or a descendant of it. An empty or
        // unknown path finds no target and is refused, so this route cannot set a reference to
        // none.
        if (!target || !wanted || !target->metaObject()->inherits(wanted))
            return false;
        value = QVariant::fromValue(target);
        // The value holds a plain QObject* at first and is converted to the property's own pointer
        // type, so that its type agrees with what the setter expects.
        if (!value.convert(prop.metaType()))
            return false;
        break;
    }
    case tkVariant:
        value = QVariant(vellplatform::Cp1252ToQString(text, false));
        break;
    default:
        return false;
    }
    return true;
}

// True only when the text was understood and Qt accepted the write. A text that cannot be read
// leaves the property alone, but a bad floating point text raises through here.
bool SetPropertyFromText(QObject* instance, const QMetaProperty& prop, const std::string& text, QObject* screen)
{
    QVariant value;
    return PropertyValueFromText(prop, text, screen, value) && prop.write(instance, value);
}

// --------------------------------------------------------------- events

namespace {

// The table has one line per form class, whose object is a row. A row has a line "Self" whose
// object is a form of that class, and one line "handler=signature" for each slot that may handle
// events.
constexpr const char* kConVCLEventList = "ConVCL_EventList";
constexpr const char* kSelf = "Self";

// The event table the last VCLAlter fetched (the design's unit-level
// reference); only read while that command runs.
TStringList* g_eventTable = nullptr;
// The console used to check rows while the table is lent. It is set and cleared together with
// g_eventTable, and AlterPropertyByName hands it on because its own parameters have no console.
TConsole* g_eventConsole = nullptr;

// The rows and their "Self" forms are plain objects, as in any list; the
// console's records tell whether they are still there.
TStringList* RowOf(TConsole* console, TStringList& table, const std::string& formClass)
{
    // Null covers both a class without a row and a row the console no longer knows.
    // CollectFormEventHandlers answers either by making a new row.
    const int i = table.IndexOf(formClass);
    return i < 0 ? nullptr : RecordStrings(console->FindObject(table.Objects(i)));
}

// The form the row lends to a handler: its "Self", while that form lives.
QObject* RowSelf(TConsole* console, TStringList& row)
{
    // The pointer comes from the console's record, so a form that has been destroyed gives null
    // here although the row still holds its old address.
    const int i = row.IndexOf(kSelf);
    TConObjectRecord* record = i < 0 ? nullptr : console->FindObject(row.Objects(i));
    return RecordInheritsFrom(record, "QObject") ? static_cast<QObject*>(record->object) : nullptr;
}

}  // namespace

void CollectFormEventHandlers(TCommandContext* context, TStringList& table, QObject* form)
{
    TConsole* console = ContextConsole(context);
    if (!console || !form)
        return;
    const std::string formClass = ClassNameOf(form);
    // The form is tracked before its row is looked at, because RowSelf accepts a form only when
    // the console has a record of it.
    console->TrackComponent(form);
    // Rows are kept by class, so several forms of one class share a row. The form that was there
    // first stays its "Self" for as long as it lives.
    TStringList* row = RowOf(console, table, formClass);
    if (!row) {
        TVellStringList* made = nullptr;
        if (!NewTrackedStrings(context, &made))
            return;
        made->AddObject(kSelf, form);
        table.AddObject(formClass, made);
        row = made;
    } else if (!RowSelf(console, *row)) {
        // The form the row was made for is gone: the row serves this one.
        const int self = row->IndexOf(kSelf);
        if (self >= 0)
            row->SetObjects(self, form);
    }
    // The handlers are the form's own slots: those its class and its
    // ancestors up to the toolkit's classes declare.
    const QMetaObject* mo = form->metaObject();
    // Method indexes begin with the base classes, so starting at QWidget's method count skips what
    // QWidget and QObject declare. Going from the end down meets the most derived declaration of a
    // name first, and the name test below then keeps that one and passes over the ancestors'
    // versions.
    for (int i = mo->methodCount() - 1; i >= QWidget::staticMetaObject.methodCount(); --i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.access() == QMetaMethod::Private)
            continue;
        const std::string name = m.name().toStdString();
        if (row->IndexOfName(name) >= 0)
            continue;
        // The part before "=" is what users name as handler, and the part after it is compared
        // with the event's text in SetEventFromText, so both must be built by MethodSignatureText.
        row->Add(name + "=" + MethodSignatureText(m));
    }
}

namespace {

TStringList* FetchEventTable(TCommandContext* context, QObject* screen)
{
    // The table is kept in the state and filled up on each call: known rows stay, and forms opened
    // since get theirs. On return the two globals are set, and the caller has to clear them again,
    // since the list belongs to the state and not to this code.
    TStringList* table = RecordStrings(StateObject(context, kConVCLEventList));
    if (!table) {
        TVellStringList* made = nullptr;
        TConObjectRecord* record = NewTrackedStrings(context, &made);
        if (!record)
            return nullptr;
        SetStateObject(context, kConVCLEventList, record);
        table = made;
    }
    ScreenAccess access(screen);
    for (int i = 0; i < access.FormCount(); ++i)
        CollectFormEventHandlers(context, *table, access.Form(i));
    g_eventTable = table;
    g_eventConsole = ContextConsole(context);
    return table;
}

// Binds the component's event to a handler of its owning form, through the
// form registry's one handler per event. Nothing changes unless the owning
// form's row holds the handler with exactly the event's signature text.
bool SetEventFromText(TConsole* console, QObject* instance, const QMetaMethod& signal, const std::string& handler,
                      QObject* screen)
{
    if (!g_eventTable || !console)
        return false;
    ScreenAccess access(screen);
    QObject* form = instance;
    // Climbs the owners until a registered form is reached; a component that is a form itself
    // stops at once. The bound of 64 ends the climb if the owners run in a circle, which is why
    // the result is tested once more below.
    for (int guard = 0; form && !access.IsForm(form) && guard < 64; ++guard)
        form = access.Owner(form);
    if (!form || !access.IsForm(form))
        return false;
    TStringList* row = RowOf(console, *g_eventTable, ClassNameOf(form));
    if (!row)
        return false;
    QObject* self = RowSelf(console, *row);
    // Parameter names are part of the compared text. For the signal clicked(bool checked) a slot
    // onOk(bool checked) fits, while onOk(bool on) does not, since "checked: bool" and "on: bool"
    // differ.
    const std::string signature = MethodSignatureText(signal);
    // The handler name is matched without regard to case, but the registry gets the spelling from
    // the row, which is the slot's real name. Nothing is bound when the row's form is gone.
    for (int i = 0; i < row->Count(); ++i)
        if (SameTextAscii(row->Names(i), handler) && row->ValueFromIndex(i) == signature && self)
            return access.SetEventHandler(instance, signal.methodSignature().toStdString(), self, row->Names(i));
    return false;
}

}  // namespace

TStringList* EventRow(TConsole* console, TStringList& table, const std::string& formClass)
{
    return RowOf(console, table, formClass);
}

QObject* EventRowSelf(TConsole* console, TStringList& row)
{
    return RowSelf(console, row);
}

// For callers outside VCLAlter: the table is brought up to date and returned, but the globals are
// cleared right away so that no later call finds a table nobody lent it.
TStringList* FetchEventTableFor(TCommandContext* context, QObject* screen)
{
    TStringList* table = FetchEventTable(context, screen);
    g_eventTable = nullptr;
    g_eventConsole = nullptr;
    return table;
}

QObject* OwningForm(QObject* component, QObject* screen)
{
    ScreenAccess access(screen);
    QObject* form = component;
    // The same climb as in SetEventFromText. Null means that no registered form lies above the
    // component, or that the bound was used up first.
    for (int guard = 0; form && !access.IsForm(form) && guard < 64; ++guard)
        form = access.Owner(form);
    return form && access.IsForm(form) ? form : nullptr;
}

// Looks for the name first among the properties and then among the events, with case respected:
// "OnClicked" reaches the signal clicked. Refused values and unknown names are not reported to the
// caller. Events can be bound only while VCLAlter lends its table; at other times only the
// property part has an effect.
void AlterPropertyByName(QObject* instance, const std::string& propName, const std::string& text, QObject* screen)
{
    const QMetaObject* mo = instance->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i)
        if (propName == mo->property(i).name())
            SetPropertyFromText(instance, mo->property(i), text, screen);
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() == QMetaMethod::Signal && EventName(m) == propName)
            SetEventFromText(g_eventConsole, instance, m, text, screen);
    }
}

namespace {

TCommandResult Cmd_VCLAlter(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!selection || !screen || ParamCount(params) < 2)
        return crFailed;
    // Fetched before the targets are gathered and before any value is set, so that an event name
    // among the parameters finds the rows of the forms open now.
    FetchEventTable(context, screen);
    // The table is only lent for this command, also when a value raises.
    struct LentTable {
        // Running this in a destructor clears the globals on the normal way out and also when a
        // bad floating point text raises EConvertError from within the loop.
        ~LentTable()
        {
            g_eventTable = nullptr;
            g_eventConsole = nullptr;
        }
    } lent;
    // A changed property may run handlers that destroy selected components.
    QList<QPointer<QObject>> targets;
    // Raw pointers from the selection are turned into QPointers here in one go, before the first
    // setter can run. Components destroyed on the way then read as null and are passed over.
    for (int i = 0; i < selection->Count(); ++i)
        targets.append(LineComponent(*selection, i));
    for (const QPointer<QObject>& c : targets)
        if (c)
            AlterPropertyByName(c, Param(params, 0), Param(params, 1), screen);
    return crOK;
}

// Calls the component's method of that name (ASCII letters without regard
// to case) when it has a shape the console may call: no arguments, or, as
// an event handler, one object argument that receives the component.
bool CallMethod(QObject* component, const std::string& name, bool asEvent)
{
    const QMetaObject* mo = component->metaObject();
    // Searching from the last method down finds a subclass's version before the ancestor's. The
    // first method of the name with a callable shape decides the result, and overloads with other
    // shapes are skipped.
    for (int i = mo->methodCount() - 1; i >= 0; --i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Slot && m.methodType() != QMetaMethod::Method)
            continue;
        if (m.access() == QMetaMethod::Private || !SameTextAscii(m.name().toStdString(), ShortString(name)))
            continue;
        if (m.parameterCount() == 0)
            return m.invoke(component, Qt::DirectConnection);
        // The parameter's class must be the component's own class or an ancestor of it, so a
        // handler that wants a QPushButton is not handed a QLabel. The address of the QObject
        // pointer can stand in for the typed one, as moc requires QObject to be the first base
        // class.
        if (asEvent && m.parameterCount() == 1 && (m.parameterMetaType(0).flags() & QMetaType::PointerToQObject)
            && component->metaObject()->inherits(m.parameterMetaType(0).metaObject()))
            return m.invoke(component, Qt::DirectConnection, QGenericArgument(m.parameterTypeName(0), &component));
    }
    return false;
}

TCommandResult CallOnSelection(TCommandContext* context, bool asEvent)
{
    TStringList* selection = Selection(context);
    TStringList* params = ContextParams(context);
    if (!selection || ParamCount(params) < 1)
        return crFailed;
    // One successful call is enough for the command to succeed. Components without such a method
    // are passed over, and the loop goes on after a call has worked.
    bool called = false;
    // The selection may change while a method runs: work on the components
    // as they stand now, each still checked before its call.
    QList<QPointer<QObject>> targets;
    for (int i = 0; i < selection->Count(); ++i)
        targets.append(LineComponent(*selection, i));
    for (const QPointer<QObject>& c : targets)
        if (c && CallMethod(c, Param(params, 0), asEvent))
            called = true;
    return called ? crOK : crFailed;
}

TCommandResult Cmd_VCLCall(TCommandContext* context)
{
    return CallOnSelection(context, false);
}

TCommandResult Cmd_VCLCallEvent(TCommandContext* context)
{
    return CallOnSelection(context, true);
}

// The registry's published fields, reached through its invokable methods.
bool HasField(QObject* screen, QObject* object, const std::string& name)
{
    bool has = false;
    QMetaObject::invokeMethod(screen, "HasField", Qt::DirectConnection, Q_RETURN_ARG(bool, has),
                              Q_ARG(QObject*, object), Q_ARG(QString, QString::fromLatin1(name.c_str())));
    return has;
}

QObject* FieldValue(QObject* screen, QObject* object, const std::string& name)
{
    QObject* value = nullptr;
    QMetaObject::invokeMethod(screen, "FieldValue", Qt::DirectConnection, Q_RETURN_ARG(QObject*, value),
                              Q_ARG(QObject*, object), Q_ARG(QString, QString::fromLatin1(name.c_str())));
    return value;
}

bool SetField(QObject* screen, QObject* object, const std::string& name, QObject* value)
{
    bool done = false;
    QMetaObject::invokeMethod(screen, "SetField", Qt::DirectConnection, Q_RETURN_ARG(bool, done),
                              Q_ARG(QObject*, object), Q_ARG(QString, QString::fromLatin1(name.c_str())),
                              Q_ARG(QObject*, value));
    return done;
}

// A field holds a reference to a component, never a raw number: its value
// prints as the component's name ("0" for none), and the new value is a path
// to a live component of the field's class. Anything else is refused with a
// line and the field keeps its reference.
TCommandResult Cmd_VCLSetField(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    QObject* screen = ContextScreen(context);
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!selection || !screen || !console || ParamCount(params) < 3)
        return crFailed;
    const std::string mask = Param(params, 0);
    const std::string field = Param(params, 1);
    const std::string value = Param(params, 2);
    for (int i = 0; i < selection->Count(); ++i) {
        QObject* c = LineComponent(*selection, i);
        // Components outside the mask or without the field are skipped silently, so a mixed
        // selection can be handled with a single command.
        if (!c || !MaskMatches(mask, ComponentName(c)) || !HasField(screen, c, field))
            continue;
        // The old value is read and printed before the change; afterwards the earlier reference
        // could no longer be shown. A line looks like "Panel1:Button2", or "Panel1:0" when the
        // field was empty.
        const QObject* old = FieldValue(screen, c, field);
        console->WriteShort((*selection)[i] + ":" + (old ? ComponentName(old) : std::string("0")));
        QObject* target = FindComponentByPath(value, screen);
        // A component the console made may be destroyed by VCLKillChildren,
        // which would leave the program holding a dangling reference.
        if (target && MadeByConsole(target))
            target = nullptr;
        // Null goes to the registry both for a path that leads nowhere and for a component made by
        // the console, so both end in the same refusal line when the registry answers false.
        if (!SetField(screen, c, field, target))
            console->WriteShort("VCLSetField: " + value + " is no live component of the field's class; " + field
                                + " was kept");
    }
    return crOK;
}

TCommandResult Cmd_VCLKillChildren(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    QObject* screen = ContextScreen(context);
    TConsole* console = ContextConsole(context);
    TStringList* params = ContextParams(context);
    if (!selection || !screen || !console || ParamCount(params) < 1)
        return crFailed;
    // The owners are gathered before the first deletion, as QPointers. If one selected component
    // is a child of another and gets deleted, its entry turns null and the loop passes over it.
    QList<QPointer<QObject>> owners;
    for (int i = 0; i < selection->Count(); ++i)
        if (QObject* c = LineComponent(*selection, i); c && MaskMatches(Param(params, 0), ComponentName(c)))
            owners.append(c);
    for (const QPointer<QObject>& owner : owners) {
        if (!owner)
            continue;
        for (QObject* child : ScreenAccess(screen).Components(owner)) {
            // Only components recorded by VCLNew are deleted; the others are reported by name and
            // stay. Deleting an owner also lets its destructor do away with whatever it owns in
            // Qt's sense.
            if (MadeByConsole(child))
                delete child;
            else
                console->WriteShort("VCLKillChildren: " + ComponentName(child) + " belongs to the program and was kept");
        }
    }
    return crOK;
}

// Allows ASCII letters, digits and the underscore, with no digit in front: "Button1" passes,
// "1Button" and "My Button" do not. Shutting out the dot also keeps such a name usable in the
// dotted paths of FindComponentByPath.
bool ValidComponentName(const std::string& name)
{
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

TCommandResult Cmd_VCLNew(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!screen || ParamCount(params) < 3)
        return crFailed;
    using TGetClassFunc = const QMetaObject* (*)(const std::string& name);
    std::string className = Param(params, 0);
    // An optional lookup that turns the typed class name into the one the meta object carries.
    // When the function is absent or does not know the name, the text goes on unchanged and the
    // registry decides. The stored pointer has to be a function of exactly this type, since the
    // cast cannot check it.
    if (auto getClass = reinterpret_cast<TGetClassFunc>(ContextObject(context, "GetClassFunc")))
        if (const QMetaObject* mo = getClass(className))
            className = mo->className();
    QObject* owner = FindComponentByPath(Param(params, 1), screen);
    if (!owner)
        return crFailed;
    // The name is checked before anything is made, so a refused name leaves
    // no component behind.
    const std::string name = Param(params, 2);
    if (!ValidComponentName(name))
        throw EInvalidOperation("Component name \"" + name + "\" is not a valid component name");
    // Names are compared without regard to case among the owner's components only, so the same
    // name may be used again under another owner.
    for (QObject* c : ScreenAccess(screen).Components(owner))
        if (SameTextAscii(ComponentName(c), name))
            throw EInvalidOperation("A component named " + name + " already exists");
    QObject* made = nullptr;
    QMetaObject::invokeMethod(screen, "CreateComponent", Qt::DirectConnection, Q_RETURN_ARG(QObject*, made),
                              Q_ARG(QString, QString::fromLatin1(className.c_str())), Q_ARG(QObject*, owner));
    if (!made)
        return crFailed;
    made->setObjectName(vellplatform::Cp1252ToQString(name, false));
    // Recording the component is what later allows VCLKillChildren to delete it and makes
    // VCLSetField refuse it as a target.
    ConsoleMadeComponents().append(made);
    auto* widget = qobject_cast<QWidget*>(made);
    auto* ownerWidget = qobject_cast<QWidget*>(owner);
    if (widget && ownerWidget) {
        // Ownership in the registry does not make a widget appear inside its owner, so the Qt
        // parent is set as well. Qt hides a widget when its parent changes, hence the call to
        // show. Components that are not widgets need neither.
        widget->setParent(ownerWidget);
        widget->show();
    }
    return crOK;
}

TCommandResult Cmd_VCLSetParent(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TStringList* params = ContextParams(context);
    if (!screen || ParamCount(params) < 2)
        return crFailed;
    auto* control = qobject_cast<QWidget*>(FindComponentByPath(Param(params, 0), screen));
    auto* parent = qobject_cast<QWidget*>(FindComponentByPath(Param(params, 1), screen));
    if (!control || !parent)
        return crFailed;
    // A control cannot go inside itself or one of its own children.
    for (QWidget* w = parent; w; w = w->parentWidget())
        if (w == control)
            return crFailed;
    // The state is read before setParent, which hides the control. isVisible is false for a
    // control inside a hidden window even if it was never hidden itself; isHidden tells these
    // apart, so such a control is shown again and one hidden on purpose stays hidden.
    const bool visible = control->isVisible() || !control->isHidden();
    control->setParent(parent);
    if (visible)
        control->show();
    return crOK;
}

}  // namespace

// --------------------------------------------------------------- text form

namespace {

// State name of the snapshot table. Each line holds a component's name as it was at VCLBeginEdit,
// and its object is the list with that component's text.
constexpr const char* kConVCLComponentEdit = "ConVCL_ComponentEdit";
// The most items of one collection the text form writes or reads.
constexpr int kMaxTextItems = 64;

// Which component each snapshot list was taken of, so VCLApplyEdit never
// reads a snapshot into another component that now has the same name.
QHash<const TStringList*, QPointer<QObject>>& SnapshotOwners()
{
    // The list pointer serves purely as a key and is not followed. The value is a QPointer, so a
    // destroyed component no longer equals any living one.
    static QHash<const TStringList*, QPointer<QObject>> owners;
    return owners;
}

std::string LeftTrim(const std::string& line)
{
    // Takes off blanks and tabs in front only. Text at the end stays, so "end " with a trailing
    // blank is not an "end" line. Cmd_VCLSet relies on the difference in length being the indent.
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return line.substr(i);
}

bool IsObjectLine(const std::string& trimmed)
{
    // A test for the start of the text: rfind from position 0 can match only there. The blank
    // after the word belongs to the test, and ObjectLineName counts on these seven characters.
    return trimmed.rfind("object ", 0) == 0;
}

// The component name of an "object " line ("" and false without ":").
bool ObjectLineName(const std::string& trimmed, std::string& name)
{
    const size_t colon = trimmed.find(':');
    if (colon == std::string::npos)
        return false;
    // In "object Button1: QPushButton" the name starts at 7 and the colon stands at 14, so seven
    // characters are taken and the result is "Button1".
    name = trimmed.substr(7, colon - 7);
    return true;
}

// A string value in the text form: quoted, quotes doubled, control
// characters as #nn between quoted parts.
std::string QuoteText(const std::string& text)
{
    std::string out;
    bool open = false;
    // Keeps track of whether a quoted part is open. A line feed between a and b gives 'a'#10'b',
    // and it's gives 'it''s'. Because each text part opens with a quote of its own, a digit after
    // a control character cannot be taken for part of its code.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 32) {
            if (open)
                out += '\'';
            open = false;
            out += "#" + std::to_string(u);
            continue;
        }
        if (!open)
            out += '\'';
        open = true;
        if (c == '\'')
            out += '\'';
        out += c;
    }
    if (open)
        out += '\'';
    // An empty string must still give a value, as UnquoteText refuses an empty text; it is written
    // as a pair of quotes.
    return out.empty() ? "''" : out;
}

// The reverse of QuoteText: quoted parts and #nn codes follow one another with nothing between
// them. Any other character outside quotes, or a quote left open, makes the whole value invalid.
// The result is meaningful only when true is returned.
bool UnquoteText(const std::string& value, std::string& text)
{
    text.clear();
    size_t i = 0;
    if (value.empty())
        return false;
    while (i < value.size()) {
        if (value[i] == '\'') {
            ++i;
            for (;;) {
                if (i >= value.size())
                    return false;
                if (value[i] == '\'') {
                    // Two quotes in a row stand for one quote within the text, and reading goes
                    // on; a single quote ends the part. The check of i + 1 keeps the look ahead
                    // inside the string.
                    if (i + 1 < value.size() && value[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += value[i++];
            }
        } else if (value[i] == '#') {
            size_t j = ++i;
            while (j < value.size() && value[j] >= '0' && value[j] <= '9')
                ++j;
            // At least one and at most three digits, which also keeps stoi within its range. Codes
            // up to 255 fit one byte, so #256 is refused.
            if (j == i || j - i > 3)
                return false;
            const int code = std::stoi(value.substr(i, j - i));
            if (code > 255)
                return false;
            text += static_cast<char>(code);
            i = j;
        } else {
            return false;
        }
    }
    return true;
}

// The property of that name (ASCII letters without regard to case) as the
// object's class sees it: its own class's first, then each ancestor's. A
// class that declares a property again (a dialog's writable "modal" over the
// widget's read-only one) hides the ancestor's, for the writer and the
// reader alike.
int FindPropertyIndex(const QMetaObject* mo, const std::string& name)
{
    // propertyOffset is where a class's own properties begin, so each round looks only at those
    // the class itself declares. The result is an index valid for the whole meta object, or -1.
    for (const QMetaObject* c = mo; c; c = c->superClass())
        for (int p = c->propertyOffset(); p < c->propertyCount(); ++p)
            if (SameTextAscii(c->property(p).name(), name))
                return p;
    return -1;
}

// Whether the property at index is the one its name finds, not one that a
// descendant class declares again.
bool IsVisibleProperty(const QMetaObject* mo, int index)
{
    // When a subclass declares a property again, both stay in the meta object under one name. The
    // lookup returns the subclass's index, so the ancestor's index fails this test and the
    // property is written once.
    return FindPropertyIndex(mo, mo->property(index).name()) == index;
}

// The property's value as the text form writes it; false for kinds the
// text form does not carry.
bool TextFormValue(const QObject* instance, const QMetaProperty& prop, std::string& out)
{
    const QVariant value = prop.read(instance);
    switch (PropertyTypeKind(prop)) {
    case tkInteger:
        out = std::to_string(value.toLongLong());
        return true;
    case tkEnumeration:
        if (prop.metaType().id() == QMetaType::Bool) {
            out = value.toBool() ? "True" : "False";
            return true;
        } else {
            const char* key = prop.enumerator().valueToKey(value.toInt());
            // A value without a key has no text that could be read back, so the property is left
            // out of the text altogether.
            if (!key)
                return false;
            out = key;
            return true;
        }
    case tkFloat: {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", value.toDouble());
        out = text;
        return true;
    }
    case tkChar:
    case tkLString:
        out = QuoteText(vellplatform::QStringToCp1252(value.toString(), false));
        return true;
    case tkSet: {
        const QMetaEnum e = prop.enumerator();
        const int bits = value.toInt();
        std::string list;
        for (int k = 0; k < e.keyCount(); ++k) {
            const int v = e.value(k);
            // Only keys with exactly one bit are listed. With keys a = 1, b = 2 and both = 3, the
            // value 3 gives "[a, b]": for 3 the test is 3 & 2 = 2, not zero, so the combined key
            // is dropped. A key of 0 would say nothing and is left out too.
            if (v != 0 && (v & (v - 1)) == 0 && (bits & v)) {
                if (!list.empty())
                    list += ", ";
                list += e.key(k);
            }
        }
        out = "[" + list + "]";
        return true;
    }
    default:
        return false;
    }
}

// The properties of obj the text form carries, one line each: indent +
// prefix + name + " = " + value. Sub-objects (class kind) are left to
// WriteSubObject.
void WritePlainProperties(const QObject* obj, const std::string& prefix, TStringList& out, const std::string& indent)
{
    const QMetaObject* mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty prop = mo->property(i);
        // Read-only properties are left out because the reader could not set them. The object's
        // name is left out because it already stands in the "object" line, where the reader uses
        // it to find the component.
        if (!prop.isWritable() || !prop.isStored() || !prop.isDesignable() || std::string(prop.name()) == "objectName"
            || !IsVisibleProperty(mo, i))
            continue;
        std::string value;
        if (TextFormValue(obj, prop, value))
            out.Add(indent + prefix + prop.name() + " = " + value);
    }
}

// A sub-object property: a font or a plain sub-object as dotted lines, a
// collection as its items between "Name = <" and "end>" ("Name = <>" when it
// has none). A widget's font is written only when it was set on the widget
// itself rather than taken from its parent.
void WriteSubObject(QObject* component, const QMetaProperty& prop, TStringList& out, const std::string& indent)
{
    const std::string name = prop.name();
    if (prop.metaType().id() == QMetaType::QFont) {
        const auto* widget = qobject_cast<const QWidget*>(component);
        // An inherited font that was written out would be set on the widget itself when read back,
        // and the widget would then stop following its parent's font.
        if (widget && !widget->testAttribute(Qt::WA_SetFont))
            return;
        // The temporary wrapper reads through to the component's font, so its properties can be
        // written like those of any object. It has no parent and goes away at the end of the
        // block.
        const TFont font(component, prop.propertyIndex());
        WritePlainProperties(&font, name + ".", out, indent);
        return;
    }
    // No font parent is needed, as fonts were dealt with above. Null here means a reference to
    // another component, or a property that is unset, and nothing is written for it.
    QObject* sub = SubObjectOf(component, prop, nullptr);
    if (!sub)
        return;
    if (!IsCollectionClass(sub->metaObject())) {
        WritePlainProperties(sub, name + ".", out, indent);
        return;
    }
    // Limited to the number the reader accepts, so that a text written here is not refused for
    // having too many items.
    const int count = std::min(CollectionCount(sub), kMaxTextItems);
    if (count <= 0) {
        out.Add(indent + name + " = <>");
        return;
    }
    out.Add(indent + name + " = <");
    for (int i = 0; i < count; ++i) {
        out.Add(indent + "  item");
        if (QObject* item = CollectionItem(sub, i))
            WritePlainProperties(item, "", out, indent + "    ");
        // The closing mark sits on the last item's own "end", so a collection of two ends its
        // items with "end" and then "end>". The reader waits for this mark to fix the item count.
        out.Add(indent + "  end" + (i + 1 == count ? ">" : ""));
    }
}

// Writes a block in a fixed order: header, plain properties, sub-objects, owned components, "end".
// Children must come after the properties, since a property line belongs to the innermost open
// block. A component without a name is written as "object " and its class, with no colon.
void WriteComponentBlock(QObject* component, const ScreenAccess& access, TStringList& out, const std::string& indent,
                         int depth)
{
    const std::string name = ComponentName(component);
    out.Add(indent + "object " + (name.empty() ? "" : name + ": ") + ClassNameOf(component));
    WritePlainProperties(component, "", out, indent + "  ");
    const QMetaObject* mo = component->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty prop = mo->property(i);
        if (PropertyTypeKind(prop) == tkClass && prop.isStored() && prop.isDesignable() && IsVisibleProperty(mo, i))
            WriteSubObject(component, prop, out, indent + "  ");
    }
    if (depth < 64)
        for (QObject* child : access.Components(component))
            WriteComponentBlock(child, access, out, indent + "  ", depth + 1);
    out.Add(indent + "end");
}

bool IsItemLine(const std::string& trimmed)
{
    // Accepts a bare "item" and also "item [...]" with something in the brackets, which is not
    // interpreted. Items are counted by their order in the text.
    return trimmed == "item" || (trimmed.rfind("item [", 0) == 0 && trimmed.back() == ']');
}

// One value read from the text form, written only once the whole text reads.
struct PendingWrite {
    // A QPointer, because setters run one after another when the text is applied, and an earlier
    // one may destroy a later target.
    QPointer<QObject> target;      // the component or sub-object; a font's holder
    QMetaProperty prop;            // a property of target, of TFont, or of an item
    QVariant value;
    std::string text; // the value as the line gives it
    int fontProperty = -1;         // the holder's font property, when prop is TFont's
    QPointer<QObject> collection;  // with item: the item of that collection
    // Items are kept as collection and index, not as a pointer, since the item may come into being
    // only when the count ahead of it is applied.
    int item = -1;
    int count = -1;                // when not -1: the collection's new item count
};

// Whether the property already holds what a line gives it: the writer
// writes that very text for the present value. Such a line is not written
// again, since a setter may do more than store the value (a read-only
// editor's new text turns its undo off; an empty folder stands for the
// current one), so text read back unchanged leaves the component as it was.
bool HoldsText(const QObject* obj, const QMetaProperty& prop, const std::string& text)
{
    // Compares text with text, so a line that means the same but is spelled differently, such as
    // "1.50" for 1.5, counts as a change and is written. Kinds that TextFormValue does not carry
    // are always written.
    std::string current;
    return TextFormValue(obj, prop, current) && current == text;
}

}  // namespace

void ReadComponentText(QObject* root, const TStringList& lines, QObject* screen)
{
    // Works in two passes: the whole text is read and checked into a list of writes, and the
    // components are touched only when no line has failed. An error in the text therefore raises
    // EReadError with the components unchanged.
    const ScreenAccess access(screen);
    std::vector<QObject*> stack;
    // Per open block: how many unnamed blocks it held so far.
    std::vector<int> unnamedSeen;
    // In the text's order, so a collection's item count comes after the
    // plain properties before it (a list's columnCount) and before its items.
    std::vector<PendingWrite> writes;
    // The collection whose items are being read, its item count so far, the
    // item open now (-1 for none) and an item to check property lines on.
    QObject* collection = nullptr;
    // Stands in for the open item when its property lines are checked. It is set together with
    // collection and is read only while an item is open.
    QObject* prototype = nullptr;
    int collectionLine = 0;
    // Position in writes of the open collection's count entry. An index is kept and not a pointer,
    // because the vector may move its elements as it grows.
    size_t countWrite = 0;
    int itemCount = 0;
    int item = -1;
    // Throws in each case, and the code after its calls depends on that: there is no return behind
    // it. Line numbers are counted from one in the message.
    const auto fail = [](int line, const std::string& why) {
        throw EReadError("Line " + std::to_string(line + 1) + " of the text form: " + why);
    };
    // A value text read for a property: strings and characters quoted.
    const auto readValue = [&](int line, const QMetaProperty& prop, const std::string& propName, std::string text) {
        const TypeKind kind = PropertyTypeKind(prop);
        if (kind == tkLString || kind == tkChar) {
            std::string plain;
            if (!UnquoteText(text, plain))
                fail(line, "not a string: " + text);
            text = plain;
        }
        QVariant value;
        bool ok = false;
        // A bad floating point text raises in PropertyValueFromText while other kinds return
        // false. Both are turned into one error that names the line.
        try {
            ok = PropertyValueFromText(prop, text, screen, value);
        } catch (const Exception&) {
            ok = false;
        }
        if (!ok)
            fail(line, "not a value of " + propName + ": " + text);
        return value;
    };
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string trimmed = LeftTrim(lines[i]);
        if (trimmed.empty())
            continue;
        if (IsItemLine(trimmed)) {
            // An item may begin only inside an open collection and after the item before it has
            // ended, so items do not nest.
            if (!collection || item >= 0)
                fail(i, "\"item\" outside a collection");
            if (itemCount >= kMaxTextItems)
                fail(i, "too many items");
            item = itemCount++;
            continue;
        }
        if (trimmed == "end" || trimmed == "end>") {
            if (item >= 0) {
                item = -1;
                if (trimmed == "end>") {
                    // Checked as soon as the number of items is known, and reported at the line
                    // where the collection began. The true count then replaces the 0 put into the
                    // list at that line.
                    if (!CollectionCanHaveCount(collection, itemCount))
                        fail(collectionLine, "the collection cannot hold " + std::to_string(itemCount) + " items");
                    writes[countWrite].count = itemCount;
                    collection = nullptr;
                }
                continue;
            }
            if (collection || trimmed == "end>")
                fail(i, "\"" + trimmed + "\" without an item");
            if (stack.empty())
                fail(i, "\"end\" without a component");
            stack.pop_back();
            unnamedSeen.pop_back();
            continue;
        }
        // Between two items nothing but "item" may stand, so a property line there is an error and
        // is not credited to the component.
        if (collection && item < 0)
            fail(i, "not an item of the collection");
        if (IsObjectLine(trimmed)) {
            if (collection)
                fail(i, "a component inside a collection item");
            if (stack.empty()) {
                // The outermost block is the component the caller passed in, whatever name its
                // line gives. Blocks inside it are looked up by name among the owned components.
                stack.push_back(root);
                unnamedSeen.assign(1, 0);
                continue;
            }
            // A named block is the first owned component of that name; an
            // unnamed one (no ":") the next unnamed owned component, in
            // owner order, as the blocks were written.
            std::string name;
            const bool named = ObjectLineName(trimmed, name);
            // For the second unnamed block skip is 1: the search passes the first unnamed
            // component, raising unnamed to 1, and stops at the next. Names compare equal to the
            // empty name here, so named components are passed over.
            const int skip = named ? 0 : unnamedSeen.back()++;
            int unnamed = 0;
            QObject* found = nullptr;
            for (QObject* c : access.Components(stack.back())) {
                if (ComponentName(c) != name)
                    continue;
                if (named || unnamed++ == skip) {
                    found = c;
                    break;
                }
            }
            if (!found)
                fail(i, named ? "no component " + name : std::string("no unnamed component there"));
            stack.push_back(found);
            unnamedSeen.push_back(0);
            continue;
        }
        // Splits at the first " = ", so a string value that itself contains " = " stays whole.
        const size_t eq = trimmed.find(" = ");
        if (eq == std::string::npos || stack.empty())
            fail(i, "not a property line");
        const std::string propName = trimmed.substr(0, eq);
        const std::string valueText = trimmed.substr(eq + 3);
        QObject* target = stack.back();
        if (item >= 0) {
            // Checked on the prototype because the real item may not exist yet. The write later
            // goes to the item with this index, and the property must fit its class.
            const int index = FindPropertyIndex(prototype->metaObject(), propName);
            if (index < 0)
                fail(i, "no item property " + propName);
            const QMetaProperty prop = prototype->metaObject()->property(index);
            if (PropertyTypeKind(prop) == tkClass)
                fail(i, "not a value of " + propName + ": " + valueText);
            PendingWrite w;
            w.prop = prop;
            w.value = readValue(i, prop, propName, valueText);
            w.text = valueText;
            w.collection = collection;
            w.item = item;
            writes.push_back(w);
            continue;
        }
        const size_t dot = propName.find('.');
        const std::string baseName = propName.substr(0, dot);
        const int index = FindPropertyIndex(target->metaObject(), baseName);
        if (index < 0)
            fail(i, "no property " + baseName);
        const QMetaProperty prop = target->metaObject()->property(index);
        // A dot in the name means a property of a sub-object, and "<" or "<>" as value opens a
        // collection. Other lines fall through to the plain property below.
        if (dot != std::string::npos || valueText == "<" || valueText == "<>") {
            // A sub-object's property, or the start of a collection.
            QObject* sub = PropertyTypeKind(prop) == tkClass ? SubObjectOf(target, prop, nullptr) : nullptr;
            const bool isFont = prop.metaType().id() == QMetaType::QFont;
            // SubObjectOf was called without a font parent and so gives null for a font, which is
            // why fonts are let through here separately.
            if (!sub && !isFont)
                fail(i, baseName + " holds no sub-object");
            const bool isCollection = sub && IsCollectionClass(sub->metaObject());
            if (dot == std::string::npos) {
                if (!isCollection)
                    fail(i, baseName + " is no collection");
                if (valueText == "<>") {
                    if (!CollectionCanHaveCount(sub, 0))
                        fail(i, "the collection cannot be emptied");
                    PendingWrite w;
                    w.collection = sub;
                    w.count = 0;
                    writes.push_back(w);
                } else {
                    // From here on the lines belong to the collection until "end>". The count
                    // entry goes into the list now, ahead of the items' properties, so that
                    // applying the list in order makes the items before it fills them.
                    collection = sub;
                    prototype = CollectionItemPrototype(sub);
                    if (!prototype)
                        fail(i, baseName + " is no collection");
                    collectionLine = i;
                    itemCount = 0;
                    countWrite = writes.size();
                    PendingWrite w;
                    w.collection = sub;
                    w.count = 0;
                    writes.push_back(w);
                }
                continue;
            }
            const std::string subName = propName.substr(dot + 1);
            // Only one dot is allowed, so sub-objects of sub-objects are not reached, and a
            // collection has no dotted properties.
            if (isCollection || subName.find('.') != std::string::npos)
                fail(i, "no property " + propName);
            // The wrapper serves to look up TFont's properties and is used only when the property
            // is a font. For other sub-objects the sub-object itself is examined.
            const TFont font(target, index);
            const QObject* probe = isFont ? static_cast<const QObject*>(&font) : sub;
            const int subIndex = FindPropertyIndex(probe->metaObject(), subName);
            if (subIndex < 0)
                fail(i, "no property " + propName);
            const QMetaProperty subProp = probe->metaObject()->property(subIndex);
            if (PropertyTypeKind(subProp) == tkClass)
                fail(i, "not a value of " + propName + ": " + valueText);
            PendingWrite w;
            // For a font the holder is remembered with the index of its font property, as the
            // wrapper made here is gone when the writes are applied.
            w.target = isFont ? target : sub;
            w.prop = subProp;
            w.value = readValue(i, subProp, propName, valueText);
            w.text = valueText;
            if (isFont)
                w.fontProperty = index;
            writes.push_back(w);
            continue;
        }
        PendingWrite w;
        w.target = target;
        w.prop = prop;
        // A read-only property is refused in here too, so a line for one is an error and is not
        // skipped.
        w.value = readValue(i, prop, propName, valueText);
        w.text = valueText;
        writes.push_back(w);
    }
    // Tested before the open blocks, so that an unfinished collection gets the more exact message.
    if (collection)
        fail(lines.Count() - 1, "a collection is not closed");
    if (!stack.empty())
        fail(lines.Count() - 1, "a component block is not closed");
    // Applies the writes in the order of the text. Setters may run other code, so each target is
    // checked again, and a target that is gone is skipped without an error. The count is tested
    // first because entries carrying a count name no property.
    for (PendingWrite& w : writes) {
        if (w.count >= 0) {
            if (w.collection)
                CollectionSetCount(w.collection, w.count);
        } else if (w.item >= 0) {
            QObject* target = w.collection ? CollectionItem(w.collection, w.item) : nullptr;
            if (target && !HoldsText(target, w.prop, w.text))
                w.prop.write(target, w.value);
        } else if (w.target && w.fontProperty >= 0) {
            // Built again from holder and index. Each font line reads and writes the whole font,
            // so several lines for one font add up and do not replace one another.
            TFont font(w.target, w.fontProperty);
            if (!HoldsText(&font, w.prop, w.text))
                w.prop.write(&font, w.value);
        } else if (w.target && !HoldsText(w.target, w.prop, w.text)) {
            w.prop.write(w.target, w.value);
        }
    }
}

// The text starts at indent zero, and lines are appended to out without emptying it first. The
// result is what ReadComponentText takes.
void WriteComponentText(QObject* component, QObject* screen, TStringList& out)
{
    WriteComponentBlock(component, ScreenAccess(screen), out, "", 0);
}

namespace {

TStringList* SnapshotTable(TCommandContext* context)
{
    return RecordStrings(StateObject(context, kConVCLComponentEdit));
}

TStringList* SnapshotAt(TCommandContext* context, TStringList& table, int index)
{
    TConsole* console = ContextConsole(context);
    // The table holds a bare pointer, so the console's record decides whether the snapshot list
    // still exists.
    return console ? RecordStrings(console->FindObject(table.Objects(index))) : nullptr;
}

TCommandResult Cmd_VCLBeginEdit(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    QObject* screen = ContextScreen(context);
    if (!selection || !screen)
        return crFailed;
    TStringList* table = SnapshotTable(context);
    // The table is reused from one edit to the next and emptied below, so a new VCLBeginEdit drops
    // snapshots that were not applied.
    if (!table) {
        TVellStringList* made = nullptr;
        TConObjectRecord* record = NewTrackedStrings(context, &made);
        if (!record)
            return crFailed;
        SetStateObject(context, kConVCLComponentEdit, record);
        table = made;
    }
    table->Clear();
    ScreenAccess access(screen);
    for (int i = 0; i < selection->Count(); ++i) {
        QObject* component = LineComponent(*selection, i);
        TVellStringList* snapshot = nullptr;
        if (!NewTrackedStrings(context, &snapshot))
            return crFailed;
        WriteComponentBlock(component, access, *snapshot, "", 0);
        // Inserting replaces an older entry with the same key, so if a new list gets the address
        // of a former one it is still tied to the right component.
        SnapshotOwners().insert(snapshot, component);
        table->AddObject(ComponentName(component), snapshot);
    }
    return crOK;
}

// Walks every snapshot with the block flags; visit(line index, trimmed text,
// property name) returns how many lines it removed (0 or 1).
template <typename Visit>
void WalkSnapshots(TCommandContext* context, TStringList& table, const std::string& compMask, Visit visit)
{
    for (int s = 0; s < table.Count(); ++s) {
        TStringList* snapshot = SnapshotAt(context, table, s);
        if (!snapshot)
            continue;
        // Holds the flag of each enclosing block. When a child's "end" is reached the parent's
        // flag comes back, so property lines after a child are judged by the parent's name again.
        std::vector<bool> stack;
        bool current = false;
        int items = 0;
        for (int i = 0; i < snapshot->Count();) {
            const std::string trimmed = LeftTrim((*snapshot)[i]);
            if (IsObjectLine(trimmed)) {
                stack.push_back(current);
                std::string name;
                // An unnamed block has no name to match and is passed over even with the mask "*".
                // Its children are judged by their own names.
                current = ObjectLineName(trimmed, name) && Vell_MatchWildcard(compMask, name);
            } else if (IsItemLine(trimmed)) {
                ++items;
            } else if (items > 0 && (trimmed == "end" || trimmed == "end>")) {
                // An open item's "end" closes the item, not the block.
                --items;
            } else if (trimmed == "end") {
                current = stack.empty() ? false : stack.back();
                if (!stack.empty())
                    stack.pop_back();
            } else if (const size_t eq = trimmed.find(" = "); eq != std::string::npos && current) {
                // When the visitor has removed the line, the next one now has the same index, so i
                // must not be raised.
                if (visit(*snapshot, i, trimmed.substr(0, eq)))
                    continue;
            }
            ++i;
        }
    }
}

std::string ReplacedValue(const std::string& stored, const std::string& value)
{
    // Keeps the indent and the name: "  width = 10" with the value 20 becomes "  width = 20". The
    // stored line must contain " = ", which both callers have checked.
    return stored.substr(0, stored.find(" = ")) + " = " + value;
}

TCommandResult Cmd_VCLEdit(TCommandContext* context)
{
    TStringList* table = SnapshotTable(context);
    TStringList* params = ContextParams(context);
    if (!table || ParamCount(params) < 3)
        return crFailed;
    const std::string propMask = Param(params, 1);
    const std::string value = Param(params, 2);
    // The value goes into the text as typed, so strings have to come with their quotes. Whether it
    // suits the property shows only at VCLApplyEdit. The visitor returns false because it changes
    // lines but removes none.
    WalkSnapshots(context, *table, Param(params, 0), [&](TStringList& lines, int i, const std::string& name) {
        if (Vell_MatchWildcard(propMask, name))
            lines.SetStrings(i, ReplacedValue(lines[i], value));
        return false;
    });
    return crOK;
}

TCommandResult Cmd_VCLClear(TCommandContext* context)
{
    TStringList* table = SnapshotTable(context);
    TStringList* params = ContextParams(context);
    if (!table || ParamCount(params) < 3)
        return crFailed;
    const std::string propMask = Param(params, 1);
    // Returning true after the deletion tells the walk to look at the same index again. A removed
    // line means the property keeps its present value when the snapshot is applied; it is not
    // reset.
    WalkSnapshots(context, *table, Param(params, 0), [&](TStringList& lines, int i, const std::string& name) {
        if (!Vell_MatchWildcard(propMask, name))
            return false;
        lines.Delete(i);
        return true;
    });
    return crOK;
}

TCommandResult Cmd_VCLSet(TCommandContext* context)
{
    TStringList* table = SnapshotTable(context);
    TStringList* params = ContextParams(context);
    if (!table || ParamCount(params) < 3)
        return crFailed;
    const std::string compMask = Param(params, 0);
    const std::string propName = Param(params, 1);
    const std::string value = Param(params, 2);
    for (int s = 0; s < table->Count(); ++s) {
        TStringList* snapshot = SnapshotAt(context, *table, s);
        if (!snapshot)
            continue;
        // True from the "object" line of a matching component until its property was replaced or
        // inserted. The property name is compared whole here, without wildcards, since an inserted
        // line needs an exact name.
        bool pending = false;
        int items = 0;
        for (int i = 0; i < snapshot->Count(); ++i) {
            const std::string& stored = (*snapshot)[i];
            const std::string trimmed = LeftTrim(stored);
            const std::string indent = stored.substr(0, stored.size() - trimmed.size());
            if (IsItemLine(trimmed)) {
                ++items;
            } else if (items > 0 && (trimmed == "end" || trimmed == "end>")) {
                --items;
            } else if (IsObjectLine(trimmed)) {
                if (pending) {
                    // The first child's line has been reached without the property, so the line
                    // goes in front of it; behind it the property would belong to the child. The
                    // child's indent is just that of the parent's properties. The child's line
                    // moves to i + 1 and is looked at next, with pending now false.
                    snapshot->Insert(i, indent + propName + " = " + value);
                    pending = false;
                    continue;
                }
                std::string name;
                pending = ObjectLineName(trimmed, name) && Vell_MatchWildcard(compMask, name);
            } else if (trimmed == "end") {
                if (pending) {
                    // A block without children gets the line right before its "end", two blanks
                    // deeper than the "end" itself. As above, the same "end" comes round once more
                    // and is then passed.
                    snapshot->Insert(i, indent + "  " + propName + " = " + value);
                    pending = false;
                    continue;
                }
            } else if (const size_t eq = trimmed.find(" = ");
                       pending && eq != std::string::npos && SameTextAscii(trimmed.substr(0, eq), propName)) {
                snapshot->SetStrings(i, ReplacedValue(stored, value));
                pending = false;
            }
        }
    }
    return crOK;
}

TCommandResult Cmd_VCLApplyEdit(TCommandContext* context)
{
    TStringList* selection = Selection(context);
    TStringList* table = SnapshotTable(context);
    QObject* screen = ContextScreen(context);
    if (!selection || !table || !screen)
        return crFailed;
    ScreenAccess access(screen);
    // Applying one snapshot may run setters that destroy other selected components, so the targets
    // are taken as QPointers beforehand.
    QList<QPointer<QObject>> targets;
    for (int i = 0; i < selection->Count(); ++i)
        targets.append(LineComponent(*selection, i));
    for (const QPointer<QObject>& component : targets) {
        if (!component)
            continue;
        for (int s = 0; s < table->Count(); ++s) {
            TStringList* snapshot = SnapshotAt(context, *table, s);
            if (!snapshot || !SameTextAscii((*table)[s], ComponentName(component)))
                continue;
            // The snapshot of this very component, not of another that now
            // bears its name.
            if (SnapshotOwners().value(snapshot) != component)
                continue;
            // An error in the text raises from here and ends the command. That component is
            // unchanged, but those before it in the selection already have their new values. The
            // table is kept, so the same snapshots can be corrected and applied again.
            ReadComponentText(component, *snapshot, screen);
            break;
        }
    }
    return crOK;
}


// Pairs each command's name with its function, and a new command needs a line here.
// ShowPropertyEditor has a different name from its entry because it is declared in the editor's
// own header.
const TConMethodEntry kVCLMethodTable[] = {
    {"Cmd_VCLSelectForms", Cmd_VCLSelectForms},
    {"Cmd_VCLPrintTree", Cmd_VCLPrintTree},
    {"Cmd_VCLSelectComponent", Cmd_VCLSelectComponent},
    {"Cmd_VCLClearSelection", Cmd_VCLClearSelection},
    {"Cmd_VCLPrintSelection", Cmd_VCLPrintSelection},
    {"Cmd_VCLGetSelCount", Cmd_VCLGetSelCount},
    {"Cmd_VCLSelectChildren", Cmd_VCLSelectChildren},
    {"Cmd_VCLSelectClasses", Cmd_VCLSelectClasses},
    {"Cmd_VCLDeSelect", Cmd_VCLDeSelect},
    {"Cmd_VCLCall", Cmd_VCLCall},
    {"Cmd_VCLCallEvent", Cmd_VCLCallEvent},
    {"Cmd_VCLBeginEdit", Cmd_VCLBeginEdit},
    {"Cmd_VCLApplyEdit", Cmd_VCLApplyEdit},
    {"Cmd_VCLEdit", Cmd_VCLEdit},
    {"Cmd_VCLSet", Cmd_VCLSet},
    {"Cmd_VCLClear", Cmd_VCLClear},
    {"Cmd_VCLSetField", Cmd_VCLSetField},
    {"Cmd_VCLKillChildren", Cmd_VCLKillChildren},
    {"Cmd_VCLShowEditor", ShowPropertyEditor},
    {"Cmd_VCLAlter", Cmd_VCLAlter},
    {"Cmd_VCLNew", Cmd_VCLNew},
    {"Cmd_VCLSetParent", Cmd_VCLSetParent},
};

}  // namespace

// Describes the class with its parent class and its method table. The number of methods is taken
// from the array itself, so adding a line to the table needs no change here.
const TConClassInfo kTVCLConClass = {"TVCLCon", &kTConExecuterClass, kVCLMethodTable,
                                     static_cast<int>(std::size(kVCLMethodTable)), &TVCLCon::Create};
