// The component commands' routines (TVCLCon): the path to a component, the
// text of a property value, printing of properties and the component tree,
// and the type-information texts. Compiled into the console library.
//
// The design's type kinds map onto Qt's meta types as follows: integer for
// the plain integer types, char for char and QChar, enumeration for enums
// and bool, float for double and float, long string for QString and
// QByteArray, set for flags, class for pointers to QObject, variant for
// QVariant, record for geometry and colour values, dynamic array for string
// and variant lists, int64 for 64-bit integers, unknown otherwise. A font
// (QFont) is of class kind: a sub-object reached through TFont below.
// Events are the signals of a component's class, named "On" + the signal's
// name with its first letter in upper case.
//
// Sub-objects: a class carrying the class info "SubObject" (the program's
// collections and their items, TFont) is part of the component that holds
// it, not a component of its own. The property editor opens it like a
// component; the text form writes its properties as dotted lines
// ("Font.Name = 'Sans'"), and a collection ("Collection" class info) as items
// between "Columns = <" and "end>".
#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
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

// A component's font property seen as an object: each property reads the
// holder's font and each change writes it back at once.
class TFont : public QObject {
    Q_OBJECT
    Q_CLASSINFO("SubObject", "true")
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)

public:
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    // holder's property at propertyIndex must be of type QFont.
    TFont(QObject* holder, int propertyIndex, QObject* parent = nullptr);
    QObject* Holder() const { return holder_.data(); }
    int PropertyIndex() const { return index_; }

    QString Name() const;
    // An empty name leaves the font as it was.
    void SetName(const QString& value);
    // The size in points; 0 for a font sized in pixels.
    int Size() const;
    // 1 to 1000 points; anything else leaves the font as it was.
    void SetSize(int value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles value);

private:
    QFont Read() const;
    void Write(const QFont& font);

    QPointer<QObject> holder_;
    int index_;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::TFontStyles)

// Whether objects of the class are sub-objects (class info "SubObject"), and
// collections (class info "Collection").
bool IsSubObjectClass(const QMetaObject* mo);
bool IsCollectionClass(const QMetaObject* mo);
// A collection's operations, through its invokable methods.
int CollectionCount(QObject* collection);
QObject* CollectionItem(QObject* collection, int index);
bool CollectionCanHaveCount(QObject* collection, int count);
bool CollectionSetCount(QObject* collection, int count);
QObject* CollectionItemPrototype(QObject* collection);
// The sub-object a property of class kind holds: the object a pointer to a
// sub-object class refers to, or, for a font, a TFont over it (made with
// fontParent as parent, or the one already there). Null for a component
// reference and for a property that holds none.
QObject* SubObjectOf(QObject* instance, const QMetaProperty& prop, QObject* fontParent);

// The component's text form (one "object" block with its owned components'
// blocks), and reading a text form back into root. Reading checks every line
// first and changes nothing unless the whole text reads; it raises
// EReadError naming the first line it cannot read.
void WriteComponentText(QObject* component, QObject* screen, TStringList& out);
void ReadComponentText(QObject* root, const TStringList& lines, QObject* screen);

void PrintProperties(QObject* instance, TConsole* console, const std::string& prefix, bool showProperties,
                     bool showEvents);
void PrintComponentTree(QObject* component, TConsole* console, QObject* screen, const std::string& indent,
                        int detail, int depth = 0);
