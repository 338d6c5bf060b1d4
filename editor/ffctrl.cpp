#include "editor/ffctrl.h"

#include <QPaintEvent>
#include <QPainter>

TFFPanel::TFFPanel(QWidget* parent)
    : QWidget(parent)
    , FBitmap(0, 0, QImage::Format_RGB32)
    , FColors(DefaultCornerColors)
{
    // The picture covers every pixel; Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Loaded();
}

TFFPanel::~TFFPanel() = default;

void TFFPanel::Loaded()
{
    Rebuild();
}

void TFFPanel::Rebuild()
{
    const int w = width();
    const int h = height();
    if (FBitmap.width() != w || FBitmap.height() != h)
        FBitmap = QImage(w, h, QImage::Format_RGB32);
    FillGradient4(FBitmap, w, h, FColors);
    if (FBorder && !FBitmap.isNull()) {
        QPainter p(&FBitmap);
        DrawBoxBorder(p, w + 1, h + 1);
    }
    Repaint();
}

void TFFPanel::Repaint()
{
    if (FBitmap.size() == size())
        canvas_ = FBitmap.copy();
    else
        canvas_ = FBitmap.scaled(size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (canvas_.format() != QImage::Format_RGB32)
        canvas_ = canvas_.convertToFormat(QImage::Format_RGB32);
    update();
}

void TFFPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (canvas_.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Between a size change and the next Rebuild the old picture is stretched.
    p.drawImage(rect(), canvas_);
}
