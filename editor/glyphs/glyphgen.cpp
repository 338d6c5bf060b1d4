// Draws the previewer's glyph atlas: 127 pictures of 24 by 24 pixels, white
// on transparent, 16 to a row, picture i showing glyph code 32 + i. The atlas
// is drawn once from a free font of the distribution and committed, so every
// machine shows the same pixels whatever fonts it has.
//
//   glyphgen [--font FILE.ttf] [--size PIXELS] OUTPUT.png
//
// Each glyph is fitted to its advance: centred in the cell the pen moves
// over, and narrowed or widened (within limits) so that wide and narrow
// letters keep the spacing the widths table gives them.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include "editor/glyphs/GlyphTables.h"

namespace {

constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr double kDefaultPixelSize = 16.0;
// Where the baseline sits in a cell: lines are 30 pixels apart, and a box of
// one line is 50 high with the pen starting 20 down, so glyphs hang from the
// top of their cell and leave room below for descenders.
constexpr double kBaseline = 16.0;
// Horizontal fitting limits: beyond these a glyph would look squashed or bloated.
constexpr double kMinStretch = 0.7;
constexpr double kMaxStretch = 1.35;

int Usage()
{
    std::fprintf(stderr, "usage: glyphgen [--font FILE.ttf] [--size PIXELS] OUTPUT.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    const char* fontFile = kDefaultFont;
    double pixelSize = kDefaultPixelSize;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--font") == 0 && i + 1 < argc)
            fontFile = argv[++i];
        else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc)
            pixelSize = std::atof(argv[++i]);
        else if (argv[i][0] != '-' && !output)
            output = argv[i];
        else
            return Usage();
    }
    if (!output || pixelSize <= 0)
        return Usage();

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // A raw font reads the outlines from the file itself, unhinted, so the
    // result depends on the file alone and not on the machine's font setup.
    QRawFont raw(QString::fromLocal8Bit(fontFile), pixelSize, QFont::PreferNoHinting);
    if (!raw.isValid()) {
        std::fprintf(stderr, "glyphgen: cannot read the font %s\n", fontFile);
        return 1;
    }

    QImage atlas(kAtlasColumns * kGlyphSize, kAtlasRows * kGlyphSize, QImage::Format_ARGB32_Premultiplied);
    atlas.fill(Qt::transparent);
    QPainter p(&atlas);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);

    for (int i = 0; i < kGlyphCount; ++i) {
        const char16_t ch = GlyphCharacters[size_t(i)];
        const QList<quint32> indexes = raw.glyphIndexesForString(QString(QChar(ch)));
        if (indexes.isEmpty() || indexes.first() == 0)
            continue; // the space, or a character the font lacks
        const QPainterPath outline = raw.pathForGlyph(indexes.first());
        const QRectF ink = outline.boundingRect();
        if (ink.isEmpty())
            continue;
        const double advance = GlyphWidths[size_t(i)] - 1;
        // One pixel of air on each side of the ink, where the advance allows it.
        const double room = std::max(1.0, advance - 2.0);
        const double stretch = std::clamp(room / ink.width(), kMinStretch, kMaxStretch);
        const double inkWidth = ink.width() * stretch;
        const double left = std::clamp((advance - inkWidth) / 2.0, 0.0, std::max(0.0, kGlyphSize - inkWidth));

        const int cellX = (i % kAtlasColumns) * kGlyphSize;
        const int cellY = (i / kAtlasColumns) * kGlyphSize;
        p.save();
        p.setClipRect(cellX, cellY, kGlyphSize, kGlyphSize);
        p.translate(cellX + left, cellY + kBaseline);
        p.scale(stretch, 1.0);
        p.translate(-ink.left(), 0);
        p.drawPath(outline);
        p.restore();
    }
    p.end();

    if (!atlas.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(output), "PNG")) {
        std::fprintf(stderr, "glyphgen: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
