// The component commands' routines (TVCLCon): the path to a component, the
// text of a property value, printing of properties and the component tree,
// and the type-information texts. Compiled into the console library.
//
// The design's type kinds map onto Qt's meta types as follows: integer for
// the plain integer types, char for char and QChar, enumeration for enums
// and bool, float for double and float, long string for QString and
// QByteArray, set for flags, class for pointers to QObject, variant for
// QVariant, record for geometry, colour and font values, dynamic array for
// string and variant lists, int64 for 64-bit integers, unknown otherwise.
// Events are the signals of a component's class, named "On" + the signal's
// name with its first letter in upper case.
#pragma once

#include <QList>
#include <string>

#include "console/vellcon.h"

class QObject;
class QWidget;
class QMetaEnum;
class QMetaMethod;
class QMetaProperty;
class QVariant;
class TConsole;

// The type kinds of the design's type information, by their numbers.
enum TypeKind {
    tkUnknown = 0,
    tkInteger = 1,
    tkChar = 2,
    tkEnumeration = 3,
    tkFloat = 4,
    tkString = 5,
    tkSet = 6,
    tkClass = 7,
    tkMethod = 8,
    tkWChar = 9,
    tkLString = 10,
    tkWString = 11,
    tkVariant = 12,
    tkArray = 13,
    tkRecord = 14,
    tkInterface = 15,
    tkInt64 = 16,
    tkDynArray = 17,
};

// The editor's form registry, reached through its invokable methods.
class ScreenAccess {
public:
    explicit ScreenAccess(QObject* screen);
    int FormCount() const;
    QWidget* Form(int index) const;
    // The live components owner owns, in owner order.
    QList<QObject*> Components(QObject* owner) const;
    QObject* Owner(QObject* component) const;
    bool IsForm(QObject* object) const;
    // The registry's one handler per event: sender's signal (a signature such
    // as "clicked()") to receiver's slot.
    bool SetEventHandler(QObject* sender, const std::string& signal, QObject* receiver,
                         const std::string& slotName) const;

private:
    QObject* screen_;
};

// The named object "Screen" when the console knows it as a Qt object, or null.
QObject* ContextScreen(TCommandContext* context);
// The component's name in the system's 8-bit text.
std::string ComponentName(const QObject* component);
// The component a path of names separated by "." leads to: the first form of
// that name, then, name by name, the first component of that name the
// current one owns. Null when any name is not found, and for an empty path.
QObject* FindComponentByPath(const std::string& path, QObject* screen);

TypeKind PropertyTypeKind(const QMetaProperty& prop);
std::string PropertyValueText(const QObject* instance, const QMetaProperty& prop);
void ListEnumNames(const QMetaEnum& enumerator, TStringList& list);
std::string MethodSignatureText(const QMetaMethod& method);
std::string EventName(const QMetaMethod& signal);

// Sets the property from a text by its type kind; false, with the property
// unchanged, for a text that is neither a value name nor a number of the
// type's range, a path to a component of another class, or a kind that
// cannot be set from text. Raises EConvertError for a float text that is no
// number.
bool SetPropertyFromText(QObject* instance, const QMetaProperty& prop, const std::string& text, QObject* screen);
// The value SetPropertyFromText would write, without writing it.
bool PropertyValueFromText(const QMetaProperty& prop, const std::string& text, QObject* screen, QVariant& value);
// Refreshes the event table's row for the form's class: "Self" (the form),
// then one line per slot of the form's own classes, name "=" signature text.
// Lines once made stay; a row whose form is gone serves the new form.
void CollectFormEventHandlers(TCommandContext* context, TStringList& table, QObject* form);
// The event table's row for a form class, and the form it lends handlers to
// (null when that form is gone).
TStringList* EventRow(TConsole* console, TStringList& table, const std::string& formClass);
QObject* EventRowSelf(TConsole* console, TStringList& row);
// The current state's event table, made when missing, refreshed from every form.
TStringList* FetchEventTableFor(TCommandContext* context, QObject* screen);
// The form that owns the component (the component itself when it is a form),
// up the owner chain; null when none.
QObject* OwningForm(QObject* component, QObject* screen);
// SetPropertyFromText for every property of that exact name; for an event of
// that name, binds the owning form's handler named by the text when the
// event table holds it with the event's signature text.
void AlterPropertyByName(QObject* instance, const std::string& propName, const std::string& text, QObject* screen);

void PrintProperties(QObject* instance, TConsole* console, const std::string& prefix, bool showProperties,
                     bool showEvents);
void PrintComponentTree(QObject* component, TConsole* console, QObject* screen, const std::string& indent,
                        int detail, int depth = 0);
