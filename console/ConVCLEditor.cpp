/*
 * Lets a user browse the live objects of the running program through Qt's meta-object data and
 * change their properties and event handlers in place. Choosing a tree node leads to ShowObject,
 * which fills the row list; choosing a row leads to ShowValueEditor, which loads the combo box or
 * the check list; a pick, a tick or Enter leads to ApplyValue, which writes the value back.
 * Objects can die while the window is open, so the current, edited and past ones are held as
 * QPointers and Forget takes their nodes away. Handlers stay quiet while filling_ is set, because
 * code is then changing the widgets.
 */
#include "console/ConVCLEditor.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "base/VellExceptions.h"
#include "console/ConBase.h"
#include "console/ConVCL.h"
#include "platform/Cp1252.h"

namespace {

TfrmConVCLEditor* frmConVCLEditor = nullptr;

// One role serves the tree nodes (object pointer), the property rows (int) and the set items (flag
// value). It must stay Qt::UserRole: QComboBox::addItem stores its user data there, and ApplyValue
// reads it back with currentData(kDataRole).
constexpr int kDataRole = Qt::UserRole;

QString ToQ(const std::string& s)
{
    return vellplatform::Cp1252ToQString(s, false);
}

std::string CategoryText(const QMetaProperty& prop)
{
    switch (PropertyTypeKind(prop)) {
    case tkUnknown: return "(Unknown)";
    case tkInteger: return "Numeric";
    case tkChar: return "Character";
    case tkEnumeration: return "Enum";
    case tkFloat: return "Float";
    case tkString: return "String";
    case tkSet: return std::string("Set of ") + prop.enumerator().enumName();
    case tkClass: return "Class variable";
    case tkWChar:
    case tkLString:
    case tkWString: return "Extended String";
    case tkVariant: return "Variant";
    case tkArray: return "Array type";
    case tkRecord: return "Record type";
    default: return "(Not implemented yet, domo...)";
    }
}

}  // namespace

TfrmConVCLEditor::TfrmConVCLEditor(QObject* screen, TStringList* eventList, TConsole* console)
    : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      screen_(screen),
      console_(console),
      FEventList(eventList)
{
    setObjectName(QStringLiteral("frmConVCLEditor"));
    setWindowTitle(QStringLiteral("Vellamor Property Editor"));
    resize(280, 375);

    TreeComponents = new QTreeWidget(this);
    TreeComponents->setObjectName(QStringLiteral("TreeComponents"));
    TreeComponents->setHeaderHidden(true);
    TreeComponents->setIndentation(19);
    TreeComponents->setFixedHeight(97);

    CurrentName = new QLabel(this);
    CurrentName->setObjectName(QStringLiteral("CurrentName"));
    btnBack = new QPushButton(QStringLiteral("<-"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setFixedSize(41, 16);

    lstProperties = new QTreeWidget(this);
    lstProperties->setObjectName(QStringLiteral("lstProperties"));
    lstProperties->setColumnCount(3);
    lstProperties->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Category"), QStringLiteral("Type")});
    lstProperties->setRootIsDecorated(false);
    lstProperties->header()->setSectionsClickable(false);
    lstProperties->setColumnWidth(0, 100);
    lstProperties->setColumnWidth(1, 75);
    lstProperties->setColumnWidth(2, 75);

    tabTypes = new QTabBar(this);
    tabTypes->setObjectName(QStringLiteral("tabTypes"));
    tabTypes->addTab(QStringLiteral("Properties"));
    tabTypes->addTab(QStringLiteral("Events"));
    tabTypes->setShape(QTabBar::RoundedSouth);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameShadow(QFrame::Sunken);
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFixedHeight(28);
    // From here on Panel's events reach eventFilter, although cmbEdit is still null for a few
    // lines; the test at the top of eventFilter covers that gap.
    Panel->installEventFilter(this);
    // The check list and the combo box share Panel without a layout. PanelResize places both, and
    // ShowValueEditor shows one and hides the other.
    lstSets = new QListWidget(Panel);
    lstSets->setObjectName(QStringLiteral("lstSets"));
    cmbEdit = new QComboBox(Panel);
    cmbEdit->setObjectName(QStringLiteral("cmbEdit"));
    cmbEdit->setGeometry(8, 3, 249, 21);
    cmbEdit->hide();

    auto* header = new QHBoxLayout();
    header->addWidget(CurrentName, 1);
    header->addWidget(btnBack);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TreeComponents);
    layout->addLayout(header);
    layout->addWidget(lstProperties, 1);
    layout->addWidget(tabTypes);
    layout->addWidget(Panel);

    connect(TreeComponents, &QTreeWidget::currentItemChanged, this, &TfrmConVCLEditor::TreeComponentsChange);
    // The click signal can arrive before the bar has switched, so the clicked tab is made current
    // first: ShowProps and ShowEvents read the current index. A click on the tab that is already
    // current rebuilds its rows.
    connect(tabTypes, &QTabBar::tabBarClicked, this, [this](int index) {
        tabTypes->setCurrentIndex(index);
        tabTypesClick();
    });
    // Both signals are needed: currentItemChanged follows the arrow keys, and itemClicked lets a
    // click on the row that is already current load its value again.
    connect(lstProperties, &QTreeWidget::itemClicked, this, &TfrmConVCLEditor::lstPropertiesClick);
    connect(lstProperties, &QTreeWidget::currentItemChanged, this, &TfrmConVCLEditor::lstPropertiesClick);
    connect(cmbEdit, qOverload<int>(&QComboBox::activated), this, &TfrmConVCLEditor::cmbEditClick);
    // itemChanged also fires when code sets a check state, unlike the combo box's activated, which
    // comes from the user alone. That is why ShowValueEditor fills the list under filling_.
    connect(lstSets, &QListWidget::itemChanged, this, &TfrmConVCLEditor::lstSetsClickCheck);
    connect(btnBack, &QPushButton::clicked, this, &TfrmConVCLEditor::btnBackClick);
    cmbEdit->installEventFilter(this);
}

// The indexes tested here and in ShowEvents follow the order of the addTab calls in the
// constructor.
bool TfrmConVCLEditor::ShowProps() const
{
    return tabTypes->currentIndex() == 0;
}

bool TfrmConVCLEditor::ShowEvents() const
{
    return tabTypes->currentIndex() == 1;
}

// Works depth first through the components the registry lists for each owner, so ownership must
// not run in a circle. The text is name and class, such as "Edit1: QLineEdit", or "[No name]:
// QLineEdit" when the name is empty.
void TfrmConVCLEditor::AddComponentTreeNodes(QObject* component, QTreeWidgetItem* parent)
{
    const std::string name = ComponentName(component);
    const QString text = (name.empty() ? QStringLiteral("[No name]") : ToQ(name)) + QStringLiteral(": ")
                         + QString::fromLatin1(component->metaObject()->className());
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeComponents);
    node->setText(0, text);
    // The node keeps a plain pointer that does not turn null by itself; the connection below
    // removes the node when the object goes.
    node->setData(0, kDataRole, QVariant::fromValue(component));
    // A component destroyed while the window is open leaves the window.
    connect(component, &QObject::destroyed, this, [this](QObject* gone) { Forget(gone); });
    for (QObject* child : ScreenAccess(screen_).Components(component))
        AddComponentTreeNodes(child, node);
}

void TfrmConVCLEditor::Forget(QObject* object)
{
    // The nodes are gathered first and deleted afterwards, so the iterator does not stand on a
    // node that has just been deleted.
    QList<QTreeWidgetItem*> stale;
    for (QTreeWidgetItemIterator it(TreeComponents); *it; ++it)
        if ((*it)->data(0, kDataRole).value<QObject*>() == object)
            stale.append(*it);
    // Removing the nodes moves the tree's selection; that shows nothing new.
    filling_ = true;
    // Deleting a node also deletes the nodes below it, so owned components leave the tree together
    // with their owner.
    for (QTreeWidgetItem* item : stale)
        delete item;
    filling_ = false;
    // Called while the object is being destroyed: compare addresses only.
    if (FEditObject.data() == object)
        FEditObject = nullptr;
    // A QPointer already reads null when its object emits destroyed, so null steps are dropped as
    // well. The address match is for a font view, which OpenSubObject hands over while it still
    // exists.
    FBackList.erase(std::remove_if(FBackList.begin(), FBackList.end(),
                                   [object](const auto& step) { return !step.second || step.second.data() == object; }),
                    FBackList.end());
    if (!FCurrent || FCurrent.data() == object) {
        // Cleared before the list is emptied, so a current-row signal from the list finds no
        // object in lstPropertiesClick and does nothing.
        FCurrent = nullptr;
        lstProperties->clear();
        cmbEdit->hide();
        lstSets->hide();
    }
}

// Makes the object current, keeps the way back, marks its tree node if it has one and rebuilds the
// rows. With both flags false it returns before touching anything.
void TfrmConVCLEditor::ShowObject(QObject* object, bool showProps, bool showEvents)
{
    if (!showProps && !showEvents)
        return;
    // Going to the object of the last step counts as going back and removes that step; otherwise
    // the object being left is added with its caption. From A to B the list becomes [A], and from
    // B to A it is empty again. The caption is read from CurrentName here, so callers moving
    // forward must set the new one after this call.
    if (FCurrent) {
        if (!FBackList.empty() && FBackList.back().second == object)
            FBackList.pop_back();
        else
            FBackList.emplace_back(CurrentName->text(), FCurrent);
    }
    FCurrent = object;
    // Without the flag, setCurrentItem would run TreeComponentsChange and come back into this
    // method. A sub-object without a node leaves the tree's selection where it was.
    filling_ = true;
    for (QTreeWidgetItemIterator it(TreeComponents); *it; ++it)
        if ((*it)->data(0, kDataRole).value<QObject*>() == object) {
            TreeComponents->setCurrentItem(*it);
            break;
        }
    lstProperties->clear();
    filling_ = false;
    // A null object ends here, with an empty list and no current object.
    if (!object)
        return;
    const QMetaObject* mo = object->metaObject();
    // The lists are sorted by name, so each entry carries its meta-object index in the object
    // slot, as a number stored in a pointer and not as an address.
    TStringList properties;
    TStringList events;
    for (int i = 0; i < mo->propertyCount(); ++i)
        properties.AddObject(mo->property(i).name(), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
    // The count starts at 0 and so includes inherited signals. Method index 4 is stored as -5, and
    // -1 - (-5) gives 4 again; index 0 becomes -1, so an event can't be mistaken for property 0.
    for (int i = 0; i < mo->methodCount(); ++i)
        if (mo->method(i).methodType() == QMetaMethod::Signal)
            events.AddObject(EventName(mo->method(i)), reinterpret_cast<void*>(static_cast<intptr_t>(-1 - i)));
    properties.Sort();
    events.Sort();
    const auto addRow = [&](const std::string& name, int data, const std::string& category, const std::string& type) {
        auto* row = new QTreeWidgetItem(lstProperties);
        row->setText(0, ToQ(name));
        row->setText(1, ToQ(category));
        row->setText(2, ToQ(type));
        row->setData(0, kDataRole, data);
    };
    if (showProps)
        for (int i = 0; i < properties.Count(); ++i) {
            const int index = static_cast<int>(reinterpret_cast<intptr_t>(properties.Objects(i)));
            const QMetaProperty prop = mo->property(index);
            addRow(properties[i], index, CategoryText(prop), prop.typeName());
        }
    if (showEvents)
        for (int i = 0; i < events.Count(); ++i) {
            const int data = static_cast<int>(reinterpret_cast<intptr_t>(events.Objects(i)));
            const QMetaMethod m = mo->method(-1 - data);
            // Event rows use the category column for the signature text that ShowValueEditor
            // compares with the event table, and the type column for Qt's own signature.
            addRow(events[i], data, MethodSignatureText(m), m.methodSignature().toStdString());
        }
}

// Works in two stages: the first collects candidates, a text and a selection from the property or
// event, and the second loads them into the widgets. Reading is thus finished before the old
// contents are cleared.
void TfrmConVCLEditor::ShowValueEditor(QObject* object, int index)
{
    if (!object)
        return;
    FPropIndex = index;
    FEditObject = object;
    std::vector<std::pair<std::string, QVariant>> candidates;
    std::string text;
    // For a pick list this is the candidate's position, with -1 for none; for a set it holds the
    // whole bit mask instead.
    int selected = -1;
    bool isSet = false;
    bool pick = false;
    const QMetaObject* mo = object->metaObject();
    if (index < 0) {
        // An event: the handlers of the owning form with the event's signature.
        const QMetaMethod signal = mo->method(-1 - index);
        // Stays as free text when no form, table or row is found. pickList_ is then false, and
        // ApplyValue sets no handler.
        text = "Method variable";
        QObject* form = OwningForm(object, screen_);
        TStringList* row = form && FEventList ? EventRow(console_, *FEventList, form->metaObject()->className())
                                              : nullptr;
        if (row) {
            text.clear();
            pick = true;
            const std::string sig = MethodSignatureText(signal);
            // Row entries have the form name=signature, and the signature must match exactly. The
            // entry named Self is left out. No candidate is preselected, so the box opens empty
            // even when handlers are listed.
            for (int i = 0; i < row->Count(); ++i)
                if (row->ValueFromIndex(i) == sig && row->Names(i) != "Self")
                    candidates.emplace_back(row->Names(i), QVariant());
        }
    } else {
        const QMetaProperty prop = mo->property(index);
        const QVariant value = prop.read(object);
        switch (PropertyTypeKind(prop)) {
        case tkEnumeration:
            pick = true;
            // A bool is handled as an enumeration here but has no QMetaEnum keys, so its two names
            // are supplied by hand. Their order matters, because selected is 0 for false and 1 for
            // true.
            if (prop.metaType().id() == QMetaType::Bool) {
                candidates = {{"False", false}, {"True", true}};
                selected = value.toBool() ? 1 : 0;
            } else {
                const QMetaEnum e = prop.enumerator();
                for (int k = 0; k < e.keyCount(); ++k) {
                    candidates.emplace_back(e.key(k), e.value(k));
                    // The loop goes on after a match, so of two keys with the same value the later
                    // one is shown. A value without a key leaves selected at -1 and the box
                    // without a choice.
                    if (e.value(k) == value.toInt())
                        selected = k;
                }
            }
            break;
        case tkSet: {
            isSet = true;
            const QMetaEnum e = prop.enumerator();
            for (int k = 0; k < e.keyCount(); ++k)
                candidates.emplace_back(e.key(k), e.value(k));
            selected = value.toInt();
            break;
        }
        case tkClass: {
            // Remains in the box when there is nothing to pick from. ApplyValue writes a class
            // property only from a pick list, so text typed over it changes nothing.
            text = "Class variable";
            const QMetaObject* wanted = prop.metaType().metaObject();
            // A sub-object (a font, a collection), or any class property of
            // an opened sub-object, is opened like a component; the way back
            // leads to the object that holds it.
            const bool reference = (prop.metaType().flags() & QMetaType::PointerToQObject) && wanted
                                   && !IsSubObjectClass(wanted) && !IsSubObjectClass(mo);
            if (!reference) {
                // The call merely queues the change of view, so the rest of this method still runs
                // and shows the text above until the sub-object's rows appear.
                OpenSubObject(object, prop);
                break;
            }
            QObject* form = OwningForm(object, screen_);
            if (form && wanted) {
                pick = true;
                text.clear();
                QObject* ref = value.value<QObject*>();
                // Offers the components of the owning form whose class is, or derives from, the
                // property's class. A reference that is null or points outside this list leaves
                // selected at -1.
                for (QObject* c : ScreenAccess(screen_).Components(form))
                    if (c->metaObject()->inherits(wanted)) {
                        candidates.emplace_back(ComponentName(c), QVariant::fromValue(c));
                        if (c == ref)
                            selected = static_cast<int>(candidates.size()) - 1;
                    }
            }
            break;
        }
        default:
            text = PropertyValueText(object, prop);
            break;
        }
    }
    // Filling the check list fires itemChanged for its items. Without the flag, lstSetsClickCheck
    // would write a half-filled set back to the object.
    filling_ = true;
    pickList_ = pick;
    cmbEdit->clear();
    lstSets->clear();
    if (isSet) {
        for (size_t j = 0; j < candidates.size(); ++j) {
            auto* item = new QListWidgetItem(ToQ(candidates[j].first), lstSets);
            item->setData(kDataRole, candidates[j].second);
            // All bits of a key must be present. With mask 5, keys 1 and 4 are ticked and key 2 is
            // not; a combined key 3 is not either, since 5 & 3 gives 1. A key of value 0 would
            // match every mask, so it is left unticked.
            const int bit = candidates[j].second.toInt();
            item->setCheckState(bit && (selected & bit) == bit ? Qt::Checked : Qt::Unchecked);
        }
        lstSets->show();
        cmbEdit->hide();
        // The new height reaches PanelResize through the event filter, which then fits the list to
        // the panel.
        Panel->setFixedHeight(70);
    } else {
        cmbEdit->setEditable(!pick);
        // The line edit exists only while the box is editable and is made anew when that is
        // switched on, so the Enter filter is installed here. NoInsert keeps typed text from
        // becoming a list entry.
        if (QLineEdit* line = cmbEdit->lineEdit()) {
            cmbEdit->setInsertPolicy(QComboBox::NoInsert);
            line->installEventFilter(this);
        }
        for (const auto& c : candidates)
            cmbEdit->addItem(ToQ(c.first), c.second);
        if (pick)
            cmbEdit->setCurrentIndex(selected);
        else
            cmbEdit->setEditText(ToQ(text));
        cmbEdit->show();
        lstSets->hide();
        Panel->setFixedHeight(28);
    }
    filling_ = false;
}

void TfrmConVCLEditor::OpenSubObject(QObject* object, const QMetaProperty& prop)
{
    // Held as a QPointer because the view changes later, from the event loop; the sub-object may
    // be gone by then, and the queued call tests for that.
    QPointer<QObject> sub = SubObjectOf(object, prop, this);
    if (!sub)
        return;
    if (auto* font = qobject_cast<TFont*>(sub.data())) {
        // The font view lives with this window; it goes when its holder goes.
        connect(object, &QObject::destroyed, font, [this, font] {
            // The font is taken out of the view and the history while its address is still valid;
            // its deletion follows from the event loop.
            Forget(font);
            font->deleteLater();
        });
    } else {
        connect(sub, &QObject::destroyed, this, [this](QObject* gone) { Forget(gone); });
    }
    // The meta-object gives the bare class name, whereas typeName would give a pointer type with
    // its asterisk.
    const QString className = prop.metaType().metaObject()
                                  ? QString::fromLatin1(prop.metaType().metaObject()->className())
                                  : QString::fromLatin1(prop.typeName());
    const QString name = QString::fromLatin1(prop.name());
    // The list that asked is still handling its own signal: the sub-object's
    // rows replace its rows once that is over.
    QMetaObject::invokeMethod(
        this,
        [this, sub, name, className] {
            // A click reports the row twice (current row, then click): the
            // sub-object is opened once.
            if (!sub || dying_ || FCurrent == sub)
                return;
            // The queued call runs from the event loop, outside the handler that asked for it, so
            // it needs its own guard.
            Guarded([&] {
                // The path grows with each level, as in "Edit1: TEdit -> Font: TFont". It is
                // composed beforehand but set after ShowObject, which stores the old caption for
                // the way back.
                const QString caption
                    = CurrentName->text() + QStringLiteral(" -> ") + name + QStringLiteral(": ") + className;
                ShowObject(sub, ShowProps(), ShowEvents());
                CurrentName->setText(caption);
            });
        },
        Qt::QueuedConnection);
}

void TfrmConVCLEditor::ApplyValue()
{
    // Only the object the editor was opened for, and only while it exists.
    QObject* object = FEditObject.data();
    if (!object)
        return;
    const QMetaObject* mo = object->metaObject();
    if (FPropIndex < 0) {
        const QMetaMethod signal = mo->method(-1 - FPropIndex);
        QObject* form = OwningForm(object, screen_);
        TStringList* row = form && FEventList ? EventRow(console_, *FEventList, form->metaObject()->className())
                                              : nullptr;
        // The handler is looked up by name on this object, so without it, or without a pick, the
        // event keeps what it had.
        QObject* self = row ? EventRowSelf(console_, *row) : nullptr;
        if (self && pickList_ && cmbEdit->currentIndex() >= 0)
            ScreenAccess(screen_).SetEventHandler(object, signal.methodSignature().toStdString(), self,
                                                  vellplatform::QStringToCp1252(cmbEdit->currentText(), false));
        raise();
        return;
    }
    const QMetaProperty prop = mo->property(FPropIndex);
    switch (PropertyTypeKind(prop)) {
    case tkEnumeration:
    case tkClass:
        // The stored data is written, not the shown text: a bool, an enum number or an object
        // pointer, as ShowValueEditor put it there. Index -1 means no choice and writes nothing.
        if (pickList_ && cmbEdit->currentIndex() >= 0)
            prop.write(object, cmbEdit->currentData(kDataRole));
        break;
    case tkSet: {
        // The mask is built from zero out of the ticked items, not from the old value: ticks at 1
        // and 4 give 5. A combined key brings all its bits, so with 3 still ticked, unticking 1
        // leaves bit 1 set.
        int bits = 0;
        for (int j = 0; j < lstSets->count(); ++j)
            if (lstSets->item(j)->checkState() == Qt::Checked)
                bits |= lstSets->item(j)->data(kDataRole).toInt();
        prop.write(object, bits);
        break;
    }
    default:
        SetPropertyFromText(object, prop, vellplatform::QStringToCp1252(cmbEdit->currentText(), false), screen_);
        break;
    }
    raise();
}

// Runs on show and on hide, so each opening starts without a way back. With no current object, the
// first ShowObject adds no step.
void TfrmConVCLEditor::FormShow()
{
    FBackList.clear();
    FCurrent = nullptr;
}

void TfrmConVCLEditor::FormResize()
{
    // Puts the button's right edge 8 pixels from the window's edge: at width 280 and button width
    // 41, x is 231.
    btnBack->move(width() - btnBack->width() - 8, btnBack->y());
}

void TfrmConVCLEditor::PanelResize()
{
    // Centres the box vertically: a panel of 28 and a box of 21 give y = 3, rounded down. The list
    // takes the whole panel instead.
    cmbEdit->setGeometry(8, (Panel->height() - cmbEdit->height()) / 2, Panel->width() - 16, cmbEdit->height());
    lstSets->setGeometry(0, 0, Panel->width(), Panel->height());
}

void TfrmConVCLEditor::TreeComponentsChange()
{
    if (filling_)
        return;
    QTreeWidgetItem* node = TreeComponents->currentItem();
    if (!node)
        return;
    Guarded([&] {
        ShowObject(node->data(0, kDataRole).value<QObject*>(), ShowProps(), ShowEvents());
        // Set after ShowObject, which has just saved the previous caption with the object being
        // left.
        CurrentName->setText(node->text(0));
    });
}

void TfrmConVCLEditor::tabTypesClick()
{
    Guarded([&] {
        lstProperties->clear();
        if (FCurrent)
            ShowObject(FCurrent, ShowProps(), ShowEvents());
    });
}

void TfrmConVCLEditor::lstPropertiesClick()
{
    if (filling_)
        return;
    // Reads the current row instead of the signal's arguments, so one handler can serve both
    // connections.
    if (QTreeWidgetItem* row = lstProperties->currentItem(); row && FCurrent)
        Guarded([&] { ShowValueEditor(FCurrent, row->data(0, kDataRole).toInt()); });
}

void TfrmConVCLEditor::cmbEditClick()
{
    // Applies a choice from a pick list at once. Free text waits for Enter, which eventFilter
    // handles.
    if (!filling_ && pickList_)
        Guarded([&] { ApplyValue(); });
}

void TfrmConVCLEditor::lstSetsClickCheck()
{
    if (!filling_)
        Guarded([&] { ApplyValue(); });
}

void TfrmConVCLEditor::btnBackClick()
{
    if (FBackList.empty())
        return;
    // A copy, not a reference: ShowObject may remove this very step from the list while its
    // pointer is still in use.
    const auto step = FBackList.back();
    Guarded([&] {
        CurrentName->setText(step.first);
        ShowObject(step.second, ShowProps(), ShowEvents());
    });
}

// Exceptions must not travel through Qt's event loop, so the handlers run their work in here.
// Without a console the exception is dropped.
void TfrmConVCLEditor::Guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        if (console_)
            console_->HandleException(e);
    } catch (...) {
        if (console_)
            console_->HandleException(std::runtime_error("unknown exception"));
    }
}

TfrmConVCLEditor::~TfrmConVCLEditor()
{
    // The children go after this body; their last events must not reach
    // the handlers.
    dying_ = true;
}

bool TfrmConVCLEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (dying_ || !cmbEdit)
        return QDialog::eventFilter(watched, event);
    if (watched == Panel && event->type() == QEvent::Resize)
        PanelResize();
    // Key presses go to the line edit when the box is editable and to the box itself when it is a
    // pick list, so both are watched.
    if ((watched == cmbEdit || (cmbEdit->lineEdit() && watched == cmbEdit->lineEdit()))
        && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // A text that is no number leaves the property as it was and is
            // reported.
            Guarded([&] { ApplyValue(); });
            // The key ends here. Passed on, it could reach the dialog, where Enter clicks an
            // auto-default button such as btnBack.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmConVCLEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmConVCLEditor::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    FormShow();
}

void TfrmConVCLEditor::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

TCommandResult ShowPropertyEditor(TCommandContext* context)
{
    QObject* screen = ContextScreen(context);
    TConsole* console = ContextConsole(context);
    if (!screen || !console)
        return crFailed;
    // A null table is allowed: the window then offers no handlers for events, while properties
    // work as usual.
    TStringList* table = FetchEventTableFor(context, screen);
    delete frmConVCLEditor;
    frmConVCLEditor = new TfrmConVCLEditor(screen, table, console);
    ScreenAccess access(screen);
    // The tree must be filled before exec, which does not return until the window closes. Forms
    // created while it is open are not added.
    for (int i = 0; i < access.FormCount(); ++i)
        if (QWidget* form = access.Form(i))
            frmConVCLEditor->AddComponentTreeNodes(form, nullptr);
    frmConVCLEditor->exec();
    delete frmConVCLEditor;
    frmConVCLEditor = nullptr;
    return crOK;
}
