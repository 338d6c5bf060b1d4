// Small widgets of the main window: the status bar's progress panel and the
// image of the background window.
#pragma once

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QWidget>

#include "editor/ProgressRepaint.h"

class QPainter;

// A menu item of the main window with the design's Tag as a real property, so
// the console and the property editor see and change it like any other.
class TMenuItem : public QAction {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    TMenuItem(const QString& caption, QObject* parent) : QAction(caption, parent) {}
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }

private:
    int tag_ = 0;
};

// A menu item that opens a submenu (the submenu stands for the item, as its
// name does), with the item's Tag as a real property.
class TSubMenuItem : public QMenu {
    Q_OBJECT
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    TSubMenuItem(const QString& caption, QWidget* parent) : QMenu(caption, parent) {}
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }

private:
    int tag_ = 0;
};

// Panel 1 of the status bar: a bar filled by StatusPosition / StatusMaximum
// (the design's owner-drawn panel, StatusDrawPanel).
class StatusProgressPanel : public QWidget {
    Q_OBJECT

public:
    explicit StatusProgressPanel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // The filled width for a panel width and a position of maximum: panel
    // width × position ÷ maximum in floating point, truncated, kept within
    // the panel; 0 when maximum is 0.
    static int FilledWidth(int panelWidth, int position, int maximum);
    // The owner-draw handler: fills the bar from the left edge by
    // StatusPosition / StatusMaximum in the system highlight colour.
    void StatusDrawPanel(QPainter& painter, const QRect& rect);
    // StatusPosition or StatusMaximum changed: repaints at once when the
    // filled width changed and the last such repaint is 50 ms ago or more
    // (or the operation is complete), later when sooner, not when the bar
    // looks the same.
    void Progressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TProgressRepaint repaint_;
};

// The background window's image (imgBack): the picture at its own size from
// the top-left corner, not stretched; a null picture shows nothing. A right
// click opens the pop-up menu given to it.
class BackgroundImage : public QWidget {
    Q_OBJECT

public:
    explicit BackgroundImage(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    void SetPopupMenu(QMenu* menu) { popup_ = menu; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QImage picture_;
    QMenu* popup_ = nullptr;
};
