// What the program's forms and components need beyond Qt's object tree, so
// that the console can walk and change them as the design describes:
//  - the ordered list of forms, in creation order (Qt keeps no such order);
//  - an owner for each component, separate from its visual parent (a menu
//    item's parent is its menu, its owner the form);
//  - the owned components of each owner, in the order they were registered;
//  - one recorded handler per event (a Qt signal may have many receivers; the
//    design's event property holds one);
//  - creation of a component by class name.
// One instance per process, reached as Screen() and handed to the console
// library as the named object "Screen". Every object is tracked through
// QPointer, so a destroyed form or component drops out by itself.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <vector>

class FormRegistry : public QObject {
    Q_OBJECT

public:
    // Creates a component of a registered class, owned by owner (which may be
    // null); the factory sets the visual parent it needs.
    using ClassFactory = std::function<QObject*(QObject* owner)>;

    // One event's recorded handler: the receiver and the name of its slot.
    struct EventHandler {
        QPointer<QObject> receiver;
        QString slotName;
    };

    FormRegistry();
    ~FormRegistry() override;

    // Appends form to the form list (a form registered twice keeps its first
    // place). The form leaves the list when it is destroyed.
    void RegisterForm(QWidget* form);
    // Number of live forms; the form at index (creation order), or null.
    Q_INVOKABLE int FormCount() const;
    Q_INVOKABLE QWidget* Form(int index) const;
    // The first form whose objectName equals name exactly, or null.
    Q_INVOKABLE QWidget* FindForm(const QString& name) const;
    QList<QWidget*> Forms() const;

    // Records owner as component's owner and appends component to owner's
    // owned list. A component registered again moves to its new owner's end.
    void RegisterComponent(QObject* owner, QObject* component);
    // Registers, owned by form, every descendant of form with a non-empty
    // objectName (other than Qt's own "qt_" inner widgets) that has no owner
    // yet, depth first in child order (the way a designed form owns all its
    // components directly). Qt's own inner objects ("qt_..." names, a main
    // window's "_layout", a tab bar's scroll buttons) are left out.
    void RegisterNamedDescendants(QWidget* form);
    // component's owner, or null.
    Q_INVOKABLE QObject* Owner(QObject* component) const;
    // The live components owned by owner, in registration order.
    QList<QObject*> Components(QObject* owner) const;
    Q_INVOKABLE int ComponentCount(QObject* owner) const;
    Q_INVOKABLE QObject* Component(QObject* owner, int index) const;
    // The first component owned by owner whose objectName equals name exactly.
    Q_INVOKABLE QObject* FindComponent(QObject* owner, const QString& name) const;

    // Connects signal (a normalized signature such as "triggered()" or
    // "clicked(bool)") of sender to receiver's slot slotName, replacing the
    // handler recorded before for that signal (disconnected first). A null
    // receiver or empty slotName clears the handler. Returns false, changing
    // nothing, when the signal or a compatible slot does not exist.
    Q_INVOKABLE bool SetEventHandler(QObject* sender, const QString& signal, QObject* receiver, const QString& slotName);
    // The handler recorded for sender's signal; receiver null when none.
    EventHandler GetEventHandler(QObject* sender, const QString& signal) const;
    // Sets the handlers of a window's events in one go: each sender's signal
    // to receiver's slot of that name. Returns the bindings that could not be
    // made (slot names), for the caller to log.
    struct EventBinding {
        QObject* sender;
        const char* signal;
        const char* slot;
    };
    QStringList BindEvents(QObject* receiver, std::initializer_list<EventBinding> bindings);

    // Registers a factory under a class name (compared exactly). The standard
    // controls (QPushButton, QLabel, QLineEdit, QCheckBox, QRadioButton,
    // QFrame, QGroupBox, QPlainTextEdit, QListWidget, QComboBox, QProgressBar,
    // QWidget) are registered from the start; each needs a widget owner.
    void RegisterClassFactory(const QString& className, ClassFactory factory);
    bool HasClass(const QString& className) const;
    // A new component of the class, registered as owned by owner; null when
    // the class is unknown.
    Q_INVOKABLE QObject* CreateComponent(const QString& className, QObject* owner);

    // Published fields: a member of an object that refers to a component of
    // one class (a form's mnuLoad, lstKey, ...), registered by name so the
    // console can read and replace the reference. A field only ever takes a
    // live object of its class; there is no way to write anything else.
    template <typename T>
    void RegisterField(QObject* object, const char* name, T*& member)
    {
        T** slot = &member;
        RegisterFieldAccess(
            object, QString::fromLatin1(name), &T::staticMetaObject, [slot] { return static_cast<QObject*>(*slot); },
            [slot](QObject* value) {
                T* typed = qobject_cast<T*>(value);
                if (!typed)
                    return false;
                *slot = typed;
                return true;
            });
    }
    // Whether object has a field of that name (ASCII letters without regard
    // to case).
    Q_INVOKABLE bool HasField(QObject* object, const QString& name) const;
    // The field's class name ("" when there is no such field) and its value.
    Q_INVOKABLE QString FieldClassName(QObject* object, const QString& name) const;
    Q_INVOKABLE QObject* FieldValue(QObject* object, const QString& name) const;
    // Makes the field refer to value when value is a live object of the
    // field's class (or a descendant); otherwise changes nothing and returns
    // false.
    Q_INVOKABLE bool SetField(QObject* object, const QString& name, QObject* value);

signals:
    void FormAdded(QWidget* form);

private:
    struct FieldAccess {
        QString name;
        const QMetaObject* fieldClass = nullptr;
        std::function<QObject*()> get;
        std::function<bool(QObject*)> set;
    };
    void RegisterFieldAccess(QObject* object, const QString& name, const QMetaObject* fieldClass,
                             std::function<QObject*()> get, std::function<bool(QObject*)> set);
    const FieldAccess* FindField(QObject* object, const QString& name) const;
    void Forget(QObject* object);

    std::vector<QPointer<QWidget>> forms_;
    QHash<QObject*, QPointer<QObject>> owners_;
    QHash<QObject*, QList<QPointer<QObject>>> owned_;
    QHash<QObject*, QHash<QString, EventHandler>> handlers_;
    QHash<QString, ClassFactory> factories_;
    QHash<QObject*, QList<FieldAccess>> fields_;
};

// The process-wide registry.
FormRegistry& Screen();

// Registers a window's component reference as its published field under the
// member's own name: VELL_FIELD(Screen(), this, btnSave).
#define VELL_FIELD(registry, object, member) (registry).RegisterField((object), #member, (object)->member)
