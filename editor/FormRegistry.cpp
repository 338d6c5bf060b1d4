/*
 * Keeps side tables about live Qt objects, most of them hashes keyed by the object's raw address,
 * and answers lookups by index or name from them. Registering a form, a component or a field hooks
 * that object's destroyed signal to Forget, which removes the object's entries, so a later object
 * at the same address does not inherit them. Lists handed out are built afresh from the QPointers
 * still alive, so indexes are positions among survivors. Creating a component by class name goes
 * through a factory and then through RegisterComponent, like one registered by hand. Event
 * handlers are found by name through Qt's meta-object data and recorded beside the real
 * connection.
 */
#include "editor/FormRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <QMetaObject>

namespace {

template <typename Control>
void RegisterStandardControl(FormRegistry& registry, const char* className)
{
    // The owner doubles as the visual parent here. When it is null or not a widget, the cast gives
    // null and the factory returns null without creating anything, so CreateComponent has nothing
    // to register.
    registry.RegisterClassFactory(QString::fromLatin1(className), [](QObject* owner) -> QObject* {
        auto* parent = qobject_cast<QWidget*>(owner);
        return parent ? new Control(parent) : nullptr;
    });
}

// Names Qt gives its own inner objects: "qt_..." widgets, a main window's
// layout, a tab bar's scroll buttons.
bool IsToolkitInnerName(const QString& name)
{
    // Only the "qt_" test is a prefix match; the other three must equal the whole name, case
    // included, so a component named "my_layout" is still registered.
    return name.startsWith(QLatin1String("qt_")) || name == QLatin1String("_layout")
           || name == QLatin1String("ScrollLeftButton") || name == QLatin1String("ScrollRightButton");
}

}  // namespace

FormRegistry::FormRegistry()
{
    setObjectName(QStringLiteral("Screen"));
    RegisterStandardControl<QPushButton>(*this, "QPushButton");
    RegisterStandardControl<QLabel>(*this, "QLabel");
    RegisterStandardControl<QLineEdit>(*this, "QLineEdit");
    RegisterStandardControl<QCheckBox>(*this, "QCheckBox");
    RegisterStandardControl<QRadioButton>(*this, "QRadioButton");
    RegisterStandardControl<QFrame>(*this, "QFrame");
    RegisterStandardControl<QGroupBox>(*this, "QGroupBox");
    RegisterStandardControl<QPlainTextEdit>(*this, "QPlainTextEdit");
    RegisterStandardControl<QListWidget>(*this, "QListWidget");
    RegisterStandardControl<QComboBox>(*this, "QComboBox");
    RegisterStandardControl<QProgressBar>(*this, "QProgressBar");
    RegisterStandardControl<QWidget>(*this, "QWidget");
}

FormRegistry::~FormRegistry() = default;

FormRegistry& Screen()
{
    // Built on the first call, so the standard factories are in place before any caller can use
    // the registry.
    static FormRegistry instance;
    return instance;
}

void FormRegistry::RegisterForm(QWidget* form)
{
    if (!form)
        return;
    // A destroyed form's QPointer is null and cannot equal form, so a new form that reuses an old
    // address is not mistaken for a duplicate.
    for (const auto& f : forms_)
        if (f == form)
            return;
    forms_.emplace_back(form);
    connect(form, &QObject::destroyed, this, [this](QObject* o) { Forget(o); });
    // Emitted after the append, so a receiver called directly already finds the form in the list.
    emit FormAdded(form);
}

int FormRegistry::FormCount() const
{
    return static_cast<int>(Forms().size());
}

// Indexes count live forms only: with A, B and C registered and B destroyed, Form(1) gives C.
// FormCount uses the same filtered list, so the two agree, but an index should not be kept across
// a form's destruction.
QWidget* FormRegistry::Form(int index) const
{
    const QList<QWidget*> live = Forms();
    if (index < 0 || index >= live.size())
        return nullptr;
    return live[index];
}

QWidget* FormRegistry::FindForm(const QString& name) const
{
    for (QWidget* f : Forms())
        if (f->objectName() == name)
            return f;
    return nullptr;
}

QList<QWidget*> FormRegistry::Forms() const
{
    QList<QWidget*> live;
    for (const auto& f : forms_)
        if (f)
            live.append(f.data());
    return live;
}

void FormRegistry::RegisterComponent(QObject* owner, QObject* component)
{
    if (!component || component == owner)
        return;
    // An entry in owners_ also means that destroyed is already connected, so a component
    // registered again is only taken off its old owner's list and not connected twice. Registering
    // it again with the same owner moves it to the end of that list.
    const auto previous = owners_.find(component);
    if (previous != owners_.end()) {
        if (QObject* old = previous.value().data()) {
            auto list = owned_.find(old);
            if (list != owned_.end())
                list.value().removeIf([component](const QPointer<QObject>& p) { return p == component; });
        }
    } else {
        connect(component, &QObject::destroyed, this, [this](QObject* o) { Forget(o); });
    }
    // A null owner is recorded too: the component then counts as registered, and
    // RegisterNamedDescendants will pass over it, but it appears in no owned list.
    owners_.insert(component, QPointer<QObject>(owner));
    if (owner)
        owned_[owner].append(QPointer<QObject>(component));
}

void FormRegistry::RegisterNamedDescendants(QWidget* form)
{
    if (!form)
        return;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QObject*)> walk = [&](QObject* parent) {
        for (QObject* child : parent->children()) {
            // Qt's own inner widgets ("qt_scrollarea_viewport", ...) are no
            // components of the design; what lies inside them may be.
            const QString name = child->objectName();
            if (!name.isEmpty() && !IsToolkitInnerName(name) && !owners_.contains(child))
                RegisterComponent(form, child);
            // Descends even when the child itself was passed over. For form >
            // "qt_scrollarea_viewport" > "btnOk", the viewport is skipped and btnOk is still
            // registered with form as its owner.
            walk(child);
        }
    };
    walk(form);
}

QObject* FormRegistry::Owner(QObject* component) const
{
    // Null covers three cases: the component was never registered, it was registered without an
    // owner, or its owner has since been destroyed.
    const auto it = owners_.find(component);
    return it == owners_.end() ? nullptr : it.value().data();
}

QList<QObject*> FormRegistry::Components(QObject* owner) const
{
    QList<QObject*> live;
    const auto it = owned_.find(owner);
    if (it == owned_.end())
        return live;
    for (const auto& p : it.value())
        if (p)
            live.append(p.data());
    return live;
}

int FormRegistry::ComponentCount(QObject* owner) const
{
    return static_cast<int>(Components(owner).size());
}

QObject* FormRegistry::Component(QObject* owner, int index) const
{
    const QList<QObject*> live = Components(owner);
    if (index < 0 || index >= live.size())
        return nullptr;
    return live[index];
}

// The comparison is case-sensitive, unlike the one for fields, and the component registered
// earliest wins when names repeat.
QObject* FormRegistry::FindComponent(QObject* owner, const QString& name) const
{
    for (QObject* c : Components(owner))
        if (c->objectName() == name)
            return c;
    return nullptr;
}

bool FormRegistry::SetEventHandler(QObject* sender, const QString& signal, QObject* receiver, const QString& slotName)
{
    if (!sender)
        return false;
    const QMetaObject* smo = sender->metaObject();
    // Normalizing removes needless spaces, so "clicked( bool )" and "clicked(bool)" find the same
    // signal and share one key in the handler table.
    const QByteArray normalized = QMetaObject::normalizedSignature(signal.toLatin1().constData());
    const int signalIndex = smo->indexOfSignal(normalized.constData());
    if (signalIndex < 0)
        return false;
    const QMetaMethod signalMethod = smo->method(signalIndex);

    QMetaMethod slotMethod;
    if (receiver && !slotName.isEmpty()) {
        // The slot is found by name: the one with the most arguments the
        // signal can feed, so "clicked(bool)" reaches a slot without arguments.
        const QMetaObject* rmo = receiver->metaObject();
        // For "clicked(bool)" with both save() and save(bool) present, save(bool) wins with one
        // argument against none. With only save(int), the types differ, best stays -1 and the call
        // fails. The search ends before anything is disconnected, which is what keeps the old
        // handler intact on failure.
        int best = -1;
        for (int i = 0; i < rmo->methodCount(); ++i) {
            const QMetaMethod m = rmo->method(i);
            if (m.methodType() != QMetaMethod::Slot && m.methodType() != QMetaMethod::Method)
                continue;
            if (QString::fromLatin1(m.name()) != slotName)
                continue;
            if (m.parameterCount() > signalMethod.parameterCount())
                continue;
            bool fits = true;
            for (int p = 0; p < m.parameterCount(); ++p)
                if (m.parameterType(p) != signalMethod.parameterType(p))
                    fits = false;
            if (fits && (best < 0 || m.parameterCount() > rmo->method(best).parameterCount()))
                best = i;
        }
        if (best < 0)
            return false;
        slotMethod = rmo->method(best);
    }

    auto& table = handlers_[sender];
    const QString key = QString::fromLatin1(normalized);
    const auto old = table.find(key);
    // A null receiver here means the object was destroyed, and Qt dropped its connection with it.
    if (old != table.end() && old.value().receiver) {
        QObject* oldReceiver = old.value().receiver.data();
        const QMetaObject* omo = oldReceiver->metaObject();
        // Only the slot's name was recorded, not which overload was connected, so each method of
        // that name is disconnected. This also removes a connection made elsewhere from the same
        // signal to a method of that name on the old receiver.
        for (int i = 0; i < omo->methodCount(); ++i) {
            const QMetaMethod m = omo->method(i);
            if (QString::fromLatin1(m.name()) == old.value().slotName)
                QObject::disconnect(sender, signalMethod, oldReceiver, m);
        }
    }
    // Still invalid only when the receiver was null or the slot name empty, the request to clear.
    // It succeeds even if no handler was recorded.
    if (!slotMethod.isValid()) {
        table.remove(key);
        return true;
    }
    connect(sender, signalMethod, receiver, slotMethod);
    table.insert(key, EventHandler{QPointer<QObject>(receiver), slotName});
    return true;
}

FormRegistry::EventHandler FormRegistry::GetEventHandler(QObject* sender, const QString& signal) const
{
    const auto table = handlers_.find(sender);
    if (table == handlers_.end())
        return {};
    const QString key = QString::fromLatin1(QMetaObject::normalizedSignature(signal.toLatin1().constData()));
    const auto it = table.value().find(key);
    // The record can outlive its receiver; such a record is reported as no handler.
    if (it == table.value().end() || !it.value().receiver)
        return {};
    return it.value();
}

QStringList FormRegistry::BindEvents(QObject* receiver, std::initializer_list<EventBinding> bindings)
{
    // A failed binding does not stop the ones after it, and a null sender counts as a failure.
    QStringList failed;
    for (const EventBinding& b : bindings)
        if (!SetEventHandler(b.sender, QString::fromLatin1(b.signal), receiver, QString::fromLatin1(b.slot)))
            failed.append(QString::fromLatin1(b.slot));
    return failed;
}

void FormRegistry::RegisterClassFactory(const QString& className, ClassFactory factory)
{
    // Inserting under a name already present replaces the earlier factory, including a standard
    // control's.
    factories_.insert(className, std::move(factory));
}

bool FormRegistry::HasClass(const QString& className) const
{
    return factories_.contains(className);
}

QObject* FormRegistry::CreateComponent(const QString& className, QObject* owner)
{
    const auto it = factories_.find(className);
    if (it == factories_.end())
        return nullptr;
    QObject* object = it.value()(owner);
    if (object)
        RegisterComponent(owner, object);
    return object;
}

void FormRegistry::RegisterFieldAccess(QObject* object, const QString& name, const QMetaObject* fieldClass,
                                       std::function<QObject*()> get, std::function<bool(QObject*)> set)
{
    if (!object || name.isEmpty())
        return;
    // Tested before fields_[object] below creates the entry, so an object with many fields is
    // connected once for them all.
    if (!fields_.contains(object))
        connect(object, &QObject::destroyed, this, [this](QObject* o) { Forget(o); });
    auto& list = fields_[object];
    // A name that differs only in case replaces the earlier field, so FindField has at most one
    // match to choose from.
    list.removeIf([&name](const FieldAccess& f) { return f.name.compare(name, Qt::CaseInsensitive) == 0; });
    list.append(FieldAccess{name, fieldClass, std::move(get), std::move(set)});
}

// The result points into the stored list, so it must be used before fields are registered or
// forgotten.
const FormRegistry::FieldAccess* FormRegistry::FindField(QObject* object, const QString& name) const
{
    const auto it = fields_.find(object);
    if (it == fields_.end())
        return nullptr;
    // The design's lookups compare at most 255 characters.
    const QString wanted = name.left(255);
    for (const FieldAccess& f : it.value())
        if (f.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

bool FormRegistry::HasField(QObject* object, const QString& name) const
{
    return FindField(object, name) != nullptr;
}

QString FormRegistry::FieldClassName(QObject* object, const QString& name) const
{
    const FieldAccess* f = FindField(object, name);
    return f ? QString::fromLatin1(f->fieldClass->className()) : QString();
}

QObject* FormRegistry::FieldValue(QObject* object, const QString& name) const
{
    const FieldAccess* f = FindField(object, name);
    return f ? f->get() : nullptr;
}

bool FormRegistry::SetField(QObject* object, const QString& name, QObject* value)
{
    // Refusing null means a reference can be replaced but not cleared this way. The class check
    // accepts descendants: a field of class QWidget takes a QLabel, but one of class QLabel
    // refuses a plain QWidget.
    const FieldAccess* f = FindField(object, name);
    if (!f || !value || !value->metaObject()->inherits(f->fieldClass))
        return false;
    return f->set(value);
}

void FormRegistry::Forget(QObject* object)
{
    // Called from QObject's destructor: the pointer is only used as a key.
    forms_.erase(std::remove_if(forms_.begin(), forms_.end(),
                                [object](const QPointer<QWidget>& f) { return f.isNull() || f.data() == object; }),
                 forms_.end());
    const auto owner = owners_.find(object);
    if (owner != owners_.end()) {
        // Null when the owner was destroyed first; its list went with it, so there is nothing to
        // take the component from.
        if (QObject* o = owner.value().data()) {
            auto list = owned_.find(o);
            if (list != owned_.end())
                list.value().removeIf([object](const QPointer<QObject>& p) { return p.isNull() || p.data() == object; });
        }
        owners_.erase(owner);
    }
    // Components this object owned keep their own entries in owners_, where the QPointer now reads
    // null, so Owner returns null for them.
    owned_.remove(object);
    handlers_.remove(object);
    fields_.remove(object);
}
