/*
 * Turns the edited text into dialogue screens and paints one of them on a panel. The text is cut
 * and given its quotes first, then a screen is laid out as positioned glyphs without touching an
 * image, and at last the glyphs are copied from a tinted atlas. Splitting, clicking, resizing and
 * showing all end in RenderPreview, which does nothing while the widget is hidden. Window sizing
 * runs beside this: an index line gives a box, the box gives a window size, and indexSize_
 * remembers that size so the resize handler can tell it from one the user chose.
 */
#include "editor/ZarniPreview.h"

#include <algorithm>
#include <charconv>
#include <map>

#include <QDockWidget>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>

#include "editor/FormRegistry.h"
#include "editor/ffctrl.h"
#include "editor/glyphs/GlyphTables.h"
#include "platform/Cp1252.h"
#include "platform/ProgramInfo.h"

namespace {

// Both line breaks belong to the separator, so neither neighbouring screen keeps them, and a
// marker in the middle of a line doesn't split.
constexpr std::string_view kScreenSeparator = "\r\n[NewScreen]\r\n";
constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kChoiceCode = "[Choice]";
constexpr const char* kNextCaption = "  Next";
constexpr const char* kGlyphAtlas = ":/glyphs/ff7glyphs.png";
constexpr TColor kWhite = 0xFFFFFF;

constexpr int kLeftMargin = 15;
constexpr int kTopMargin = 20;
constexpr int kLineHeight = 30;

struct ColourCode {
    std::string_view code;
    TColor colour;
};
// Colour values are TColor values (red in the low byte).
constexpr ColourCode kColourCodes[] = {
    { "[Code:White]", 0xFFFFFF },
    { "[Code:Cyan]", 0xFFFF00 },
    { "[Code:Green]", 0x00FF00 },
    { "[Code:Purple]", 0xFF00FF },
    { "[Code:Blue]", 0xFF0000 },
    { "[Code:Red]", 0x0000FF },
    { "[Code:Yellow]", 0x00FFFF },
    { "[Code:Grey]", 0x808080 },
    { "[Code:Blink]", 0x808080 },
    { "[Code:Rainbow]", 0x800080 },
};

// The glyph atlas drawn in one colour: each white glyph blended half and half
// with the text colour, as the game's window code draws a "selected" image.
// The ten colour codes give at most ten pictures, made once each.
const QImage& TintedAtlas(TColor colour)
{
    // Loaded once. If loading fails the image stays null, its tinted copies are null too, and the
    // drawing code checks for that.
    static const QImage white = [] {
        QImage img(kGlyphAtlas);
        return img.isNull() ? img : img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }();
    static std::map<TColor, QImage> tinted;
    auto it = tinted.find(colour);
    if (it != tinted.end())
        return it->second;
    QImage img = white.copy();
    if (!img.isNull()) {
        // Each channel is the mean of white and the text colour. Cyan is 0xFFFF00 with red in the
        // low byte, so red becomes (255 + 0) / 2 = 127 while green and blue stay 255.
        const uint32_t r = (255 + (colour & 0xFF)) / 2;
        const uint32_t g = (255 + ((colour >> 8) & 0xFF)) / 2;
        const uint32_t b = (255 + ((colour >> 16) & 0xFF)) / 2;
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                const uint32_t a = qAlpha(line[x]);
                // Only the alpha of the picture is used. The premultiplied format needs channels
                // no larger than alpha, so each is scaled: 127 at alpha 128 becomes 127 * 128 /
                // 255 = 63.
                line[x] = qRgba(int(r * a / 255), int(g * a / 255), int(b * a / 255), int(a));
            }
        }
    }
    // References into a std::map survive later insertions, so a caller may hold on to the result
    // while other colours are added.
    return tinted.emplace(colour, std::move(img)).first->second;
}

// A plain non-negative decimal of at most nine digits (spaces around it are
// allowed), or no value.
std::optional<int> ParseDimension(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    // Nine digits give at most 999999999, which fits an int and leaves room for the margins added
    // later.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The end check turns away text such as "12a". The sign is tested by itself because "-0" would
    // otherwise pass as 0.
    if (ec != std::errc() || end != s.data() + s.size() || value < 0 || s.front() == '-' || s.front() == '+')
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TPreviewColourCode> PreviewColourCodeAt(std::string_view text)
{
    if (text.empty() || text.front() != '[')
        return std::nullopt;
    // Each code has its only "]" at the end, so none is the start of another and the table order
    // doesn't matter.
    for (const ColourCode& c : kColourCodes)
        if (text.starts_with(c.code))
            return TPreviewColourCode { c.colour, c.code.size() };
    return std::nullopt;
}

std::vector<TGlyphPlacement> LayoutPreviewScreen(std::string_view screen, int64_t stopAtY)
{
    std::vector<TGlyphPlacement> out;
    TColor colour = kWhite;
    // 64-bit pen: a pasted text of millions of characters on one line must
    // not wrap the position around.
    int64_t x = kLeftMargin;
    int64_t y = kTopMargin;
    size_t i = 0;
    // With stopAtY 100, the lines at 20, 50 and 80 are laid out and the one at 110 ends the loop.
    while (i < screen.size() && y < stopAtY) {
        // A bracket that starts no known code falls through and is laid out like any other
        // character.
        if (screen[i] == '[') {
            const std::string_view rest = screen.substr(i);
            if (const auto code = PreviewColourCodeAt(rest)) {
                colour = code->colour;
                i += code->length;
                continue;
            }
            if (rest.starts_with(kChoiceCode)) {
                x += 55;
                i += kChoiceCode.size();
                continue;
            }
        }
        // Going through unsigned char keeps bytes above 127 from becoming negative table indexes.
        unsigned c = static_cast<unsigned char>(screen[i]);
        ++i;
        // A zero in the map means that the character keeps its own code. The switch below sees the
        // mapped code.
        if (PreviewCharMap[c] != 0)
            c = PreviewCharMap[c];
        switch (c) {
        case '\t':
            x += 25;
            break;
        case '\n':
            x = kLeftMargin;
            break;
        // CR alone both returns and moves down, so the LF of a CR LF pair only resets x again and
        // the pair makes one line.
        case '\r':
            x = kLeftMargin;
            y += kLineHeight;
            break;
        default:
            // This test must come before the width lookup below, as it is what keeps the index
            // inside the table.
            if (c < unsigned(kFirstGlyphCode) || c > unsigned(kLastGlyphCode)) {
                x += kUnknownGlyphAdvance;
                break;
            }
            out.push_back({ uint8_t(c), x, y, colour });
            x += GlyphWidths[size_t(c) - kFirstGlyphCode] - 1;
            break;
        }
    }
    return out;
}

void DrawPreviewScreen(QImage& canvas, std::string_view screen)
{
    if (canvas.isNull())
        return;
    // The canvas height is the stop limit, so lines starting below the image cost no layout work.
    const std::vector<TGlyphPlacement> glyphs = LayoutPreviewScreen(screen, canvas.height());
    QPainter p(&canvas);
    const int64_t width = canvas.width();
    TColor colour = kWhite;
    const QImage* atlas = &TintedAtlas(colour);
    for (const TGlyphPlacement& g : glyphs) {
        // A space has already done its work by moving the pen. The width test also keeps a huge
        // 64-bit x away from the int conversion below.
        if (g.code == ' ' || g.x >= width)
            continue;
        // Glyphs arrive in text order, so the atlas is looked up again only where the colour
        // changes.
        if (g.colour != colour) {
            colour = g.colour;
            atlas = &TintedAtlas(colour);
        }
        if (atlas->isNull())
            return;
        const int index = g.code - kFirstGlyphCode;
        // Cells lie row by row in code order: the remainder of the index picks the column and the
        // quotient the row.
        const QRect cell(
            (index % kAtlasColumns) * kGlyphSize, (index / kAtlasColumns) * kGlyphSize, kGlyphSize, kGlyphSize);
        p.drawImage(QPoint(int(g.x), int(g.y)), *atlas, cell);
    }
}

std::string PreviewIndexKey(const std::string& documentIdentity)
{
    // An entry name holds no "?", while a Linux path may: the last one
    // separates the archive from the entry.
    const size_t q = documentIdentity.rfind('?');
    // An entry name keeps its extension: "/games/what?/flevel.lgp?MD1.X" gives "md1.x".
    if (q != std::string::npos)
        return LowerCaseAscii(documentIdentity.substr(q + 1));
    std::string name = vellplatform::FileNameOf(documentIdentity);
    // Only the last extension goes, so "Test.old.txt" gives "test.old".
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return LowerCaseAscii(name);
}

std::optional<QSize> PreviewIndexBoxSize(const TStringList& index, const std::string& documentIdentity, int itemIndex)
{
    if (itemIndex < 0)
        return std::nullopt;
    const std::string value = index.Values(PreviewIndexKey(documentIdentity));
    std::string_view rest = value;
    std::string_view part;
    // Drops one part per round until itemIndex is reached. For "300x80,200x60" and item 1, the
    // first round removes "300x80," and the second stops at "200x60". An empty value counts as one
    // empty part, which holds no "x" and so gives no size.
    for (int n = 0;; ++n) {
        const size_t comma = rest.find(',');
        part = rest.substr(0, comma);
        if (n == itemIndex)
            break;
        if (comma == std::string_view::npos)
            return std::nullopt;
        rest.remove_prefix(comma + 1);
    }
    const size_t x = part.find('x');
    if (x == std::string_view::npos)
        return std::nullopt;
    const auto w = ParseDimension(part.substr(0, x));
    const auto h = ParseDimension(part.substr(x + 1));
    if (!w || !h)
        return std::nullopt;
    return QSize(*w, *h);
}

QSize PreviewWindowSizeForBox(QSize box)
{
    // A 300 by 80 box gives 320 by 115; a 900 by 580 box hits both limits and gives 800 by 600.
    return QSize(std::min(box.width() + 20, 800), std::min(box.height() + 35, 600));
}

TPreviewLabel::TPreviewLabel(QWidget* parent)
    : QLabel(parent)
{
}

void TPreviewLabel::mousePressEvent(QMouseEvent* event)
{
    // A left press is consumed here; other buttons get QLabel's normal handling.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mousePressEvent(event);
}

TZarniPreview::TZarniPreview(QWidget* parent)
    : QWidget(parent)
{
    // The panel and the label are children of this widget, so Qt deletes them and the destructor
    // has nothing to do.
    FFPanel = new TFFPanel(this);
    FFPanel->setObjectName("FFPanel");
    FFPanel->SetBorder(true);
    FFPanel->setGeometry(rect());

    Label1 = new TPreviewLabel(this);
    Label1->setObjectName("Label1");
    Label1->setText(QString::fromLatin1(kNextCaption));
    QFont font("Verdana");
    font.setPixelSize(13);
    Label1->setFont(font);
    QPalette pal = Label1->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    Label1->setPalette(pal);
    Label1->setAutoFillBackground(false);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->adjustSize();
    Label1->move(0, 0);
    // The label overlaps the panel, which fills the whole widget, so it has to lie on top to be
    // seen and clicked.
    Label1->raise();
    // Through the one-handler table: a window holding the previewer (or the
    // console) may name another handler for the label's click.
    Screen().SetEventHandler(Label1, QStringLiteral("clicked()"), this, QStringLiteral("Label1Click"));

    setMinimumSize(1, 1);
    FFPanel->Rebuild();
}

TZarniPreview::~TZarniPreview() = default;

void TZarniPreview::SplitPreviewScreens(const std::string& speaker, const std::string& text, bool isSpeech)
{
    PreviewScreens.Clear();
    // The speaker waits in a member for the first AddPreviewScreen call, which uses it up and
    // clears it.
    splitSpeaker_ = speaker;
    splitIsSpeech_ = isSpeech;
    std::string_view rest = text;
    for (size_t p = rest.find(kScreenSeparator); p != std::string_view::npos; p = rest.find(kScreenSeparator)) {
        AddPreviewScreen(std::string(rest.substr(0, p)));
        rest.remove_prefix(p + kScreenSeparator.size());
    }
    // Text that ends in a separator gets no blank last screen, whereas an empty stretch before a
    // separator does become a screen.
    if (!rest.empty())
        AddPreviewScreen(std::string(rest));
    // Empty text adds no screen and leaves the speaker unused; clearing it keeps it from heading a
    // screen added later.
    splitSpeaker_.clear();
    PreviewScreen = 0;
    RenderPreview();
}

void TZarniPreview::AddPreviewScreen(const std::string& screen)
{
    std::string_view body = screen;
    std::string_view tail;
    // The final line break is set aside and put back after the closing mark. With speaker "Cloud",
    // the screen "Hi" CR LF becomes "Cloud" CR LF, then the quoted "Hi", then CR LF.
    if (body.ends_with(kCrLf)) {
        body.remove_suffix(kCrLf.size());
        tail = kCrLf;
    }
    std::string prepared;
    if (!splitSpeaker_.empty()) {
        // The 6 extra bytes are the line break after the speaker, the two quote marks and the
        // tail.
        prepared.reserve(splitSpeaker_.size() + body.size() + 6);
        prepared.append(splitSpeaker_).append(kCrLf);
        prepared.push_back(char(kGlyphOpenQuote));
        prepared.append(body);
        prepared.push_back(char(kGlyphCloseQuote));
        prepared.append(tail);
        splitSpeaker_.clear();
    } else if (splitIsSpeech_) {
        prepared.reserve(body.size() + 4);
        prepared.push_back(char(kGlyphOpenQuote));
        prepared.append(body);
        prepared.push_back(char(kGlyphCloseQuote));
        prepared.append(tail);
    } else {
        prepared.append(body).append(tail);
    }
    PreviewScreens.Add(prepared);
}

void TZarniPreview::RenderPreview()
{
    if (!PreviewEnabled || !isVisible() || PreviewScreen < 0 || PreviewScreen >= PreviewScreens.Count())
        return;
    // The panel is repainted before the glyphs go onto its canvas, and update then has Qt show the
    // result.
    FFPanel->Repaint();
    DrawPreviewScreen(FFPanel->Canvas(), PreviewScreens[PreviewScreen]);
    FFPanel->update();
}

void TZarniPreview::Label1Click()
{
    const int n = PreviewScreens.Count();
    if (n == 0)
        return;
    // With three screens, the step from 2 gives (2 + 1) % 3 = 0, the first again.
    PreviewScreen = (PreviewScreen + 1) % n;
    RenderPreview();
}

void TZarniPreview::SetPreviewIndex(const TStringList& lines)
{
    PreviewIndex.Assign(lines);
}

bool TZarniPreview::SizeFromIndex(const std::string& documentIdentity, int itemIndex)
{
    const auto box = PreviewIndexBoxSize(PreviewIndex, documentIdentity, itemIndex);
    if (box) {
        QWidget* host = HostWindow();
        // Must be set before the resize below, whose handler compares the host's size with it.
        indexSize_ = PreviewWindowSizeForBox(*box);
        // A hidden host is resized as well, but its size is also kept for HostShown to apply
        // again.
        if (!host->isVisible())
            sizeOnShow_ = indexSize_;
        if (host->size() != indexSize_)
            host->resize(indexSize_);
        // Set after the resize: the resize handler clears the star.
        SetHostCaption(kPreviewerSizedCaption);
    }
    RenderPreview();
    return box.has_value();
}

void TZarniPreview::HostShown()
{
    if (sizeOnShow_.isValid()) {
        indexSize_ = sizeOnShow_;
        // Used once: the size becomes invalid, so hiding and showing the window later keeps
        // whatever size the user gave it.
        sizeOnShow_ = QSize();
        QWidget* host = HostWindow();
        if (host->size() != indexSize_)
            host->resize(indexSize_);
        SetHostCaption(kPreviewerSizedCaption);
    }
    RenderPreview();
}

void TZarniPreview::SetHostWindow(QWidget* host)
{
    host_ = host;
}

QWidget* TZarniPreview::HostWindow() const
{
    // host_ is a QPointer and turns null when the host is deleted, which brings back the search
    // through the parents.
    if (host_)
        return host_;
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(w))
            return dock;
    return window();
}

void TZarniPreview::SetHostCaption(const char* caption)
{
    HostWindow()->setWindowTitle(QString::fromLatin1(caption));
}

void TZarniPreview::winZarniPreviewResize()
{
    FFPanel->Rebuild();
    // On a real display the size the index asked for may arrive after
    // SizeFromIndex returned; only a size of the user's making drops the star.
    if (indexSize_.isEmpty() || HostWindow()->size() != indexSize_) {
        indexSize_ = QSize();
        SetHostCaption(kPreviewerCaption);
    }
    RenderPreview();
}

void TZarniPreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The panel takes its new geometry first, because the handler below rebuilds it and draws on
    // it.
    FFPanel->setGeometry(rect());
    winZarniPreviewResize();
}

void TZarniPreview::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Makes up for drawing requests that were ignored while the widget was hidden.
    RenderPreview();
}
