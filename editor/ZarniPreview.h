// The text previewer: the contents of the main window's floating tool window
// winZarniPreview. It splits the text being edited into the game's dialogue
// screens, draws one screen at a time on a game-style panel (FFPanel) with
// the program's glyph pictures and the game's colour codes, steps through the
// screens with the "  Next" label (Label1), and sizes its window to the box
// the game allots to the selected text, from the preview index.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/StringList.h"
#include "editor/quenlith.h"

class QImage;
class TFFPanel;

// The caption of the previewer window, and the one it shows while its size
// comes from the preview index.
inline constexpr const char* kPreviewerCaption = "Previewer";
inline constexpr const char* kPreviewerSizedCaption = "Previewer *";

// Pen advance for a character that has no glyph (control characters other
// than TAB, LF and CR, and Windows-1252 letters outside the game's font):
// nothing is drawn and the pen moves on by about one letter.
inline constexpr int kUnknownGlyphAdvance = 13;

// One glyph of a laid-out screen: the glyph code (32..158), where its picture's
// top left corner goes, and the text colour in force.
struct TGlyphPlacement {
    uint8_t code;
    int64_t x;
    int64_t y;
    TColor colour;
    bool operator==(const TGlyphPlacement&) const = default;
};

// Lays out one prepared dialogue screen in the game's style: the pen starts
// at (15, 20) in white; the "[Code:...]" colour codes change the colour,
// "[Choice]" moves the pen 55 to the right, TAB 25, CR starts a new line 30
// lower, LF returns to the left margin; accented letters reach their glyphs
// through PreviewCharMap; a glyph moves the pen by GlyphWidths minus 1.
// Nothing wraps. Characters without a glyph are skipped and advance by
// kUnknownGlyphAdvance. Lines at or below stopAtY are left out (lines only
// move down). Never reads outside the glyph tables. Throws only bad_alloc.
std::vector<TGlyphPlacement> LayoutPreviewScreen(std::string_view screen, int64_t stopAtY = INT64_MAX);

// Draws the layout of one screen onto an image (whatever falls outside it is
// not drawn), each glyph blended half and half with its colour.
void DrawPreviewScreen(QImage& canvas, std::string_view screen);

// The colour a colour code at the start of text selects, and its length; no
// value when text does not start with one of the ten codes (case-sensitive).
struct TPreviewColourCode {
    TColor colour;
    size_t length;
};
std::optional<TPreviewColourCode> PreviewColourCodeAt(std::string_view text);

// The key of a document in the preview index: for an archive entry (the
// identity holds "?") the lower-cased entry name after the "?", else the
// lower-cased file name without folder and extension.
std::string PreviewIndexKey(const std::string& documentIdentity);

// The box size the index holds for the item at itemIndex (from 0) of the
// document, or no value: when the document has no line, the line has fewer
// parts, the part holds no "x", or its numbers are not plain non-negative
// decimals (a damaged index never stops the preview).
std::optional<QSize> PreviewIndexBoxSize(const TStringList& index, const std::string& documentIdentity, int itemIndex);

// The previewer window's size for a box: (min(W + 20, 800), min(H + 35, 600)).
QSize PreviewWindowSizeForBox(QSize box);

// The "  Next" label: reports a left click.
class TPreviewLabel : public QLabel {
    Q_OBJECT
public:
    explicit TPreviewLabel(QWidget* parent = nullptr);
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class TZarniPreview : public QWidget {
    Q_OBJECT

public:
    // Creates FFPanel (filling the widget, Border on) and Label1 ("  Next",
    // white 13-pixel Verdana on a transparent background, top left corner).
    explicit TZarniPreview(QWidget* parent = nullptr);
    ~TZarniPreview() override;

    // The dialogue screens of the current text, each ready to draw.
    TStringList PreviewScreens;
    // The screen shown (0 after every split).
    int PreviewScreen = 0;
    // The lines of "PREVIEW.IDX" (name=WxH,WxH,...).
    TStringList PreviewIndex;
    // While false, RenderPreview draws nothing (the main window clears it
    // while it fills the editor for a newly selected entry).
    bool PreviewEnabled = true;

    TFFPanel* FFPanel = nullptr;
    TPreviewLabel* Label1 = nullptr;

    // Splits text (Windows-1252, CR LF line breaks) into screens at every
    // CR LF "[NewScreen]" CR LF and draws the first. speaker, when not empty,
    // heads the first screen as a line of its own and that screen is quoted;
    // isSpeech quotes every screen. Call on every change of the edited text.
    void SplitPreviewScreens(const std::string& speaker, const std::string& text, bool isSpeech);
    // Appends one screen, prepared with the speaker and speech flag of the
    // running split (the speaker is used once). A screen ending in CR LF keeps
    // its closing mark on its last text line.
    void AddPreviewScreen(const std::string& screen);
    // Draws screen PreviewScreen on FFPanel, when PreviewEnabled is set, the
    // previewer is visible and the screen exists; otherwise does nothing.
    void RenderPreview();

    // Replaces the preview index with a copy of lines.
    void SetPreviewIndex(const TStringList& lines);
    // Sizes the previewer window to the box the index holds for the item at
    // itemIndex of the document (caption "Previewer *") and draws the current
    // screen. Returns whether a size was found; without one, size and caption
    // stay as they were (the screen is still drawn).
    bool SizeFromIndex(const std::string& documentIdentity, int itemIndex);
    // The previewer window has just been shown: when SizeFromIndex found a
    // size while the window was hidden, the window takes that size now (a
    // window shown for the first time would otherwise come up at its own
    // size); then the current screen is drawn.
    void HostShown();

    // The window that SizeFromIndex resizes and captions. By default the
    // nearest QDockWidget holding the previewer, else its top-level window.
    void SetHostWindow(QWidget* host);
    QWidget* HostWindow() const;

public slots:
    // Next screen, the first again after the last; nothing without screens.
    void Label1Click();
    // The previewer window changed size: rebuilds the panel, drops the star
    // from the caption (unless the size is the one the index set) and draws.
    void winZarniPreviewResize();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void SetHostCaption(const char* caption);

    std::string splitSpeaker_;
    bool splitIsSpeech_ = false;
    QPointer<QWidget> host_;
    // The host size the index asked for last; a resize to it keeps the star.
    QSize indexSize_;
    // The size the index asked for while the host was hidden, for its show.
    QSize sizeOnShow_;
};
