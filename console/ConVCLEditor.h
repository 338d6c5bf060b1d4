// The property editor ("Vellamor Property Editor"): the forms of the running
// editor with the components each owns as a tree, the chosen object's
// properties or events with their category and type, and a value editor that
// changes the chosen property at once. Opened modally by VCLShowEditor.
// Compiled into the console library.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "console/vellcon.h"

class QComboBox;
class QFrame;
class QLabel;
class QMetaProperty;
class QListWidget;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmConVCLEditor : public QDialog {
    Q_OBJECT

public:
    // screen: the editor's form registry; eventList: the event table of the
    // current state; console: for the records of what the window shows.
    TfrmConVCLEditor(QObject* screen, TStringList* eventList, TConsole* console);
    ~TfrmConVCLEditor() override;

    QTreeWidget* TreeComponents = nullptr;
    QFrame* Panel = nullptr;
    QComboBox* cmbEdit = nullptr;
    QTreeWidget* lstProperties = nullptr;
    QTabBar* tabTypes = nullptr;
    QListWidget* lstSets = nullptr;
    QLabel* CurrentName = nullptr;
    QPushButton* btnBack = nullptr;

    // Adds the component's node (under parent, or at the top) and its owned
    // components' nodes.
    void AddComponentTreeNodes(QObject* component, QTreeWidgetItem* parent);
    Q_INVOKABLE void ShowObject(QObject* object, bool showProps, bool showEvents);
    // Row data: a property index, or an event (signal) as -1 - method index.
    Q_INVOKABLE void ShowValueEditor(QObject* object, int index);
    // Writes the value editor's value into the property it was opened for,
    // on the object it was opened for, when that object still exists.
    // Raises EConvertError, with the property unchanged, for a float text
    // that is no number.
    Q_INVOKABLE void ApplyValue();

public slots:
    void FormShow();
    void FormResize();
    void PanelResize();
    void TreeComponentsChange();
    void tabTypesClick();
    void lstPropertiesClick();
    void cmbEditClick();
    void lstSetsClickCheck();
    void btnBackClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Runs a handler of the window; an exception it raises ends the handler
    // and goes to the host's exception handling, the window staying open.
    void Guarded(const std::function<void()>& body);
    void Forget(QObject* object);
    // Shows the sub-object that the object's property holds (queued).
    void OpenSubObject(QObject* object, const QMetaProperty& prop);
    bool ShowProps() const;
    bool ShowEvents() const;

    QObject* screen_;
    TConsole* console_;
    std::vector<std::pair<QString, QPointer<QObject>>> FBackList;
    QPointer<QObject> FCurrent;
    int FPropIndex = 0;
    // The object the value editor was opened for: Enter writes only there.
    QPointer<QObject> FEditObject;
    TStringList* FEventList;
    bool pickList_ = false;
    bool filling_ = false;
    bool dying_ = false;
};

// Runs the editor modally for the command VCLShowEditor.
TCommandResult ShowPropertyEditor(TCommandContext* context);
