// The background window: the level's background picture, decoded from the
// decompressed field file by the bound background decoder and drawn at one
// of six scales chosen from the picture's pop-up menu.
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <memory>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "editor/AppException.h"
#include "editor/TextViewParts.h"
#include "editor/txtedt.h"
#include "gamedata/ZarniUtil.h"

namespace {

// The size of the drawn picture for a view option.
QSize ScaledSize(int option, QSize picture, QSize client)
{
    const int gw = picture.width();
    const int gh = picture.height();
    switch (option) {
    case 0:
        // Integer division truncates, so a picture under 4 pixels wide or high gets a side of 0,
        // and ShowBackground then shows an empty picture.
        return QSize(gw / 4, gh / 4);
    case 1:
        return QSize(gw / 2, gh / 2);
    case 2:
        return QSize(gw, gh);
    case 3:
        return QSize(gw * 2, gh * 2);
    case 4:
        return client;
    default: {
        // Keep the ratio: the smaller of the two scale factors, in single
        // precision. A picture without area has no ratio and draws nothing.
        if (gw <= 0 || gh <= 0)
            return QSize(0, 0);
        // A 320 by 240 picture in an 800 by 480 area gives 2.5 and 2.0; the smaller factor fits
        // both sides and the result is 640 by 480.
        const float rw = static_cast<float>(static_cast<double>(client.width()) / gw);
        const float rh = static_cast<float>(static_cast<double>(client.height()) / gh);
        const float r = std::min(rw, rh);
        return QSize(static_cast<int>(gw * r), static_cast<int>(gh * r));
    }
    }
}

}  // namespace

void TfrmTextView::ShowBackground(const QImage* picture)
{
    if (!Shown(winZarniBack) || !picture)
        return;
    if (picture->isNull() || picture->width() <= 0 || picture->height() <= 0) {
        imgBack->SetPicture(QImage());
        return;
    }
    // Read before any resizing below, because options 4 and 5 derive the drawn size from the area
    // as it stands.
    const QSize client = imgBack->size();
    const QSize size = ScaledSize(ViewOption, picture->size(), client);
    if (size.width() <= 0 || size.height() <= 0) {
        imgBack->SetPicture(QImage());
        return;
    }
    QImage drawn(size, QImage::Format_RGB32);
    drawn.fill(Qt::black);
    {
        // The inner block ends the painter before drawn is handed on; an image should not be
        // passed around while a painter is still active on it.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QRect(QPoint(0, 0), size), *picture);
    }
    if (ViewOption <= 3) {
        // The window's client area takes the picture's size.
        const QSize frame = winZarniBack->size() - winZarniBack->widget()->size();
        // Options 0 to 3 fit the window to the picture, with frame as the dock's extra size around
        // its inner widget. Options 4 and 5 skip this, since their size came from the window. The
        // minimum of 1 by 1 lets the picture area shrink for a small scale.
        imgBack->setMinimumSize(1, 1);
        winZarniBack->resize(size + frame);
        imgBack->resize(size);
    }
    imgBack->SetPicture(drawn);
}

QImage TfrmTextView::BackgroundPicture() const
{
    return imgBack->Picture();
}

void TfrmTextView::RefreshBackground()
{
    SetMsg("Extracting background image...");
    if (LevelCopy) {
        TMemoryStream copy(LevelCopy->Bytes());
        DebugLogWrite("Beginning background decode");
        // Cleared before decoding: when the decoder throws, picture stays null, ShowBackground
        // returns at once and the window stays empty instead of keeping an earlier picture.
        imgBack->SetPicture(QImage());
        std::unique_ptr<QImage> picture;
        try {
            // The smart pointer takes over the decoder's image. ShowBackground draws it into an
            // image of its own, so it can be deleted at the end of this block.
            picture.reset(EditingFunctions.GetBackground()(&copy));
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            DebugLogWrite("Failed to decode background properly");
        } catch (...) {
            DebugLogWrite("Failed to decode background properly");
        }
        ShowBackground(picture.get());
    }
    SetMsg("OK!");
}

void TfrmTextView::mnuBackgroundtoolbarClick()
{
    GuardedCall(this, [&] { winZarniBack->setVisible(ToggleCheck(mnuBackgroundtoolbar)); });
}

void TfrmTextView::winZarniBackVisibleChanged()
{
    GuardedCall(this, [&] {
        mnuBackgroundtoolbar->setChecked(Shown(winZarniBack));
        ApplyPendingGeometry(winZarniBack);
        if (Shown(winZarniBack))
            RefreshBackground();
    });
}

void TfrmTextView::mnuViewOptionClick()
{
    GuardedCall(this, [&] {
        auto* item = qobject_cast<QAction*>(sender());
        if (!item)
            return;
        ViewOption = static_cast<uint8_t>(item->property("Tag").toInt() & 0xFF);
        item->setChecked(true);
        const bool inSubmenu = item->parent() == Resizewindowby1;
        if (inSubmenu && Resizewindowby1->property("Tag").toInt() == 123)
            Resizewindowby1->menuAction()->setChecked(true);
        if (Shown(winZarniBack))
            RefreshBackground();
    });
}

void TfrmTextView::ClickViewOption(int option)
{
    QAction* items[] = {mnuStretch14, mnuStretch12, mnuStretch11, mnuStretch21, mnuStretchtowindow,
                        mnuStretchmaintainratio};
    if (option < 0 || option > 5)
        return;
    // Triggered rather than calling mnuViewOptionClick directly, because that handler finds its
    // option through sender() and does nothing without one.
    items[option]->trigger();
}
