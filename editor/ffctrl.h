// The game-style text panel: a control that shows the game's dialogue window
// background (four-corner blue gradient, bevelled grey border). The previewer
// draws the glyphs of a dialogue screen over it.
#pragma once

#include <QImage>
#include <QWidget>

#include "editor/quenlith.h"

class TFFPanel : public QWidget {
    Q_OBJECT
    // Whether Rebuild strokes the border; a change shows at the next Rebuild.
    Q_PROPERTY(bool Border READ Border WRITE SetBorder)

public:
    // A panel with the game's corner colours and a 0 by 0 picture, rebuilt at
    // once for its initial size (the panel is ready as soon as it exists).
    explicit TFFPanel(QWidget* parent = nullptr);
    ~TFFPanel() override;

    bool Border() const { return FBorder; }
    void SetBorder(bool on) { FBorder = on; }

    // Redraws the picture at the control's current size: gradient, then the
    // border when Border is set; then shows it. The panel never rebuilds on a
    // size change of its own: its owner calls this. Between a size change and
    // the next Rebuild the old picture is shown stretched.
    void Rebuild();
    // The first Rebuild, once the panel's owner has set it up.
    void Loaded();

    // Puts the panel's picture (without anything drawn over it) back on the
    // canvas, stretched to the control's size, and schedules a paint.
    void Repaint();
    // What the paint event shows: the picture with whatever the owner drew
    // over it since the last Repaint. Draw on it, then call update().
    QImage& Canvas() { return canvas_; }
    // The picture of the last Rebuild.
    const QImage& Bitmap() const { return FBitmap; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool FBorder = false;
    QImage FBitmap;
    TCornerColors FColors;
    QImage canvas_;
};
