// Collections of the program's controls, as the console sees them: the
// columns of a report-style list and the panels of a status bar. A collection
// is a sub-object of its control, reached through a published property of
// class type (TListView::Columns, TStatusBar::Panels); its items are objects
// with published properties of their own (a column's Caption and Width, a
// panel's Text and Width), which read and write the control itself, so they
// are never out of step with it.
//
// The console library knows these classes only through Qt's meta-object
// system: a class carrying the class info "SubObject" is a sub-object (opened
// in the property editor, written as dotted lines or items in the component
// text form), one also carrying "Collection" has the invokable operations
// below.
#pragma once

#include <QList>
#include <QPointer>
#include <QStatusBar>
#include <QTreeWidget>

class QLabel;

class TCollection : public QObject {
    Q_OBJECT
    Q_CLASSINFO("SubObject", "true")
    Q_CLASSINFO("Collection", "true")
    Q_PROPERTY(int Count READ Count)

public:
    // The most items a collection that can grow takes.
    static constexpr int kMaxItems = 64;

    explicit TCollection(QObject* parent) : QObject(parent) {}

    Q_INVOKABLE virtual int Count() const = 0;
    // The item at index, or null.
    Q_INVOKABLE virtual QObject* Item(int index) = 0;
    // Whether the collection can be made to hold count items.
    Q_INVOKABLE virtual bool CanHaveCount(int count) const = 0;
    // Makes it hold count items (new ones with their defaults); false,
    // changing nothing, when it cannot.
    Q_INVOKABLE virtual bool SetCount(int count) = 0;
    // An item that belongs to no collection, for checking property names and
    // values before anything is changed.
    Q_INVOKABLE virtual QObject* ItemPrototype() = 0;
};

// One column of a report-style list: its header text and width.
class TListColumn : public QObject {
    Q_OBJECT
    Q_CLASSINFO("SubObject", "true")
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)

public:
    TListColumn(QTreeWidget* view, int index, QObject* parent);
    QString Caption() const;
    void SetCaption(const QString& value);
    int Width() const;
    void SetWidth(int value);

private:
    QPointer<QTreeWidget> view_;
    int index_;
};

class TListColumns : public TCollection {
    Q_OBJECT

public:
    explicit TListColumns(QTreeWidget* view);
    int Count() const override;
    QObject* Item(int index) override;
    bool CanHaveCount(int count) const override;
    bool SetCount(int count) override;
    QObject* ItemPrototype() override;

private:
    QPointer<QTreeWidget> view_;
    QList<TListColumn*> items_;
    TListColumn* prototype_ = nullptr;
};

// A report-style list (the design's list view) with its columns published as
// the collection Columns. Its last column does not stretch to the list's
// width, so each column's Width is the width it was given.
class TListView : public QTreeWidget {
    Q_OBJECT
    Q_PROPERTY(TListColumns* Columns READ Columns)

public:
    explicit TListView(QWidget* parent = nullptr);
    TListColumns* Columns() const { return columns_; }

private:
    TListColumns* columns_;
};

// One panel of a status bar: a widget the program placed on the bar. Its
// Text is the panel's text when the panel shows one (a label), else empty and
// not changed; its Width is the panel's fixed width.
class TStatusPanel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("SubObject", "true")
    Q_PROPERTY(QString Text READ Text WRITE SetText)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)

public:
    TStatusPanel(QWidget* panel, QObject* parent);
    QString Text() const;
    void SetText(const QString& value);
    int Width() const;
    void SetWidth(int value);

private:
    QPointer<QWidget> panel_;
};

// The panels of a status bar. The program draws into them, so their number
// is fixed: only their texts and widths change.
class TStatusPanels : public TCollection {
    Q_OBJECT

public:
    explicit TStatusPanels(QObject* parent) : TCollection(parent) {}
    // Adds a panel at the end (the program's own set-up).
    void AddPanel(QWidget* panel);
    int Count() const override;
    QObject* Item(int index) override;
    bool CanHaveCount(int count) const override;
    bool SetCount(int count) override;
    QObject* ItemPrototype() override;

private:
    QList<TStatusPanel*> items_;
    TStatusPanel* prototype_ = nullptr;
};

// A status bar with its panels published as the collection Panels.
class TStatusBar : public QStatusBar {
    Q_OBJECT
    Q_PROPERTY(TStatusPanels* Panels READ Panels)

public:
    explicit TStatusBar(QWidget* parent = nullptr);
    TStatusPanels* Panels() const { return panels_; }
    // Places panel on the bar as the next panel (stretch as QStatusBar's).
    void AddPanel(QWidget* panel, int stretch = 0);

private:
    TStatusPanels* panels_;
};
