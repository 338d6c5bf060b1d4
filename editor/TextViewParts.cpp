/*
 * Paints a progress bar and a picture widget. Progressed measures the same inset rectangle that
 * paintEvent hands to StatusDrawPanel, so the filled width reported to repaint_ is the width that
 * will be drawn. The answer picks an immediate repaint, a queued update or nothing. The picture
 * widget paints from its stored image, and SetPicture queues the redraw.
 */
#include "editor/TextViewParts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "editor/txtedt.h"

StatusProgressPanel::StatusProgressPanel(QWidget* parent) : QWidget(parent) {}

QSize StatusProgressPanel::sizeHint() const
{
    return QSize(250, fontMetrics().height() + 4);
}

int StatusProgressPanel::FilledWidth(int panelWidth, int position, int maximum)
{
    if (maximum == 0)
        return 0;
    // The cast makes the whole product floating point, so a large position cannot overflow int.
    // Width 248 at position 1 of 3 gives 82.67, truncated to 82.
    const double filled = static_cast<double>(panelWidth) * position / maximum;
    // The inner max keeps the upper bound from dropping below 0, which clamp does not allow, when
    // the inset panel has a negative width.
    return std::clamp(static_cast<int>(filled), 0, std::max(0, panelWidth));
}

void StatusProgressPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    StatusDrawPanel(painter, rect().adjusted(1, 1, -1, -1));
}

void StatusProgressPanel::StatusDrawPanel(QPainter& painter, const QRect& r)
{
    // The bar keeps its last state until the next operation's first report.
    painter.setPen(palette().color(QPalette::Mid));
    // drawRect outlines one pixel beyond the given width and height, hence the shrink.
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    const int w = FilledWidth(r.width(), StatusPosition, StatusMaximum);
    if (w > 0)
        painter.fillRect(QRect(r.left(), r.top(), w, r.height()), palette().color(QPalette::Highlight));
}

void StatusProgressPanel::Progressed()
{
    const QRect bar = rect().adjusted(1, 1, -1, -1);
    const int filled = FilledWidth(bar.width(), StatusPosition, StatusMaximum);
    // A maximum of 0 never counts as complete.
    const bool complete = StatusMaximum != 0 && StatusPosition >= StatusMaximum;
    switch (repaint_.Report(filled, complete)) {
    case TProgressRepaint::Paint::Now:
        repaint();
        break;
    case TProgressRepaint::Paint::Later:
        update();
        break;
    case TProgressRepaint::Paint::None:
        break;
    }
}

BackgroundImage::BackgroundImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("imgBack"));
    setMinimumSize(32, 32);
}

void BackgroundImage::SetPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

QSize BackgroundImage::sizeHint() const
{
    return picture_.isNull() ? QSize(32, 32) : picture_.size();
}

void BackgroundImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    if (!picture_.isNull())
        painter.drawImage(QPoint(0, 0), picture_);
}

void BackgroundImage::contextMenuEvent(QContextMenuEvent* event)
{
    if (popup_)
        popup_->exec(event->globalPos());
}
