/*
 * Lets the user view, export and replace the pictures of one field level and write the level back.
 * RunBackgroundEditor copies the plug-in record into the window, has LoadBackground read and
 * decompress the document into Level, and shows the window modally. The layer pictures are decoded
 * from Level, All is composed from the two layers, and cmbLayerChange copies the chosen one into
 * picture_, which is what gets displayed and exported. A palette import replaces Level itself;
 * SaveLevel compresses Level and does not look at the pictures. Archive stays open from loading
 * until FreeBackground, because saving writes through it.
 */
#include "tools/zarnibackground.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/LevelArchiveWriter.h"
#include "gamedata/BmpFile.h"
#include "gamedata/ff7background.h"
#include "tools/zarni_default.h"

// Set by the first window constructed and cleared by that same window's destructor; a second
// instance leaves it alone. RunBackgroundEditor answers 0 while it is null.
TfrmZarniBackground* frmZarniBackground = nullptr;

namespace {

const char kPaletteOnly[] = "This will only save *palette* changes at the moment, sorry...";
const char kSmallerPalette[] = "Warning! New palette is smaller than old one. This may cause problems.";
const char kSaveMayHaveFailed[] = "Warning! Save into LGP may have failed.";
const char kRebuilderName[] = "DU7Ze_BackgroundRebuilder";

std::string WrongSize(int width, int height)
{
    return "Bitmap is wrong size (should be " + std::to_string(width) + "x" + std::to_string(height) + ")";
}

}  // namespace

TfrmZarniBackground::TfrmZarniBackground(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmZarniBackground"));
    setWindowTitle(QStringLiteral("Background Editor"));
    if (!frmZarniBackground)
        frmZarniBackground = this;

    Scroller = new QScrollArea(this);
    Scroller->setObjectName(QStringLiteral("Scroller"));
    Image = new QLabel;
    Image->setObjectName(QStringLiteral("Image"));
    Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Scroller->setWidget(Image);
    // The label keeps the size cmbLayerChange gives it, so a picture larger than the window gets
    // scroll bars instead of being fitted to it.
    Scroller->setWidgetResizable(false);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    cmbLayer = new QComboBox(Panel1);
    cmbLayer->setObjectName(QStringLiteral("cmbLayer"));
    cmbLayer->addItems({QStringLiteral("Background"), QStringLiteral("Foreground"), QStringLiteral("All"),
                        QStringLiteral("Palette"), QStringLiteral("Tiles")});
    // Filling an empty combo box selects its first row. Going back to -1 makes the first choice a
    // real index change, so picking "Background" fires the signal too.
    cmbLayer->setCurrentIndex(-1);
    cmbLayer->setMinimumWidth(120);
    btnExport = new QPushButton(QStringLiteral("&Export"), Panel1);
    btnExport->setObjectName(QStringLiteral("btnExport"));
    btnImport = new QPushButton(QStringLiteral("&Import"), Panel1);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnSave = new QPushButton(QStringLiteral("&Save"), Panel1);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("&Close"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    for (QPushButton* b : {btnExport, btnImport, btnSave, BitBtn1})
        b->setAutoDefault(false);

    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(8, 4, 8, 4);
    row->addWidget(cmbLayer);
    row->addWidget(btnExport);
    row->addWidget(btnImport);
    row->addWidget(btnSave);
    row->addStretch(1);
    row->addWidget(BitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Scroller, 1);
    layout->addWidget(Panel1);
    resize(524, 383);
    // Centres the window on the usable screen area. On 1920x1040 that centre is (959, 519) and the
    // centre of the 524x383 window is (261, 191), so the window goes to (698, 328).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    savBmp.DefaultExt = "BMP";
    savBmp.Filter = "Bitmaps|*.BMP|All files|*.*";
    savBmp.OverwritePrompt = true;
    opnBmp.DefaultExt = "Bmp";
    opnBmp.Filter = "Bitmaps (*.bmp)|*.bmp|All files|*.*";
    opnBmp.FileMustExist = true;

    // Through the one-handler table, so the console sees and can change them.
    FormRegistry& registry = Screen();
    // BindEvents returns the slots it could not connect; these are only logged and the window
    // still opens. "reject" leads to done, so the Close button releases the level as well.
    for (const QString& slot : registry.BindEvents(this, {
             {cmbLayer, "currentIndexChanged(int)", "cmbLayerChange"},
             {btnExport, "clicked()", "btnExportClick"},
             {btnImport, "clicked()", "btnImportClick"},
             {btnSave, "clicked()", "btnSaveClick"},
             {BitBtn1, "clicked()", "reject"},
         }))
        DebugLogWrite("frmZarniBackground: could not connect " + slot.toStdString());
    VELL_FIELD(registry, this, Scroller);
    VELL_FIELD(registry, this, Image);
    VELL_FIELD(registry, this, Panel1);
    VELL_FIELD(registry, this, cmbLayer);
    VELL_FIELD(registry, this, btnExport);
    VELL_FIELD(registry, this, btnImport);
    VELL_FIELD(registry, this, btnSave);
    VELL_FIELD(registry, this, BitBtn1);
}

// Image is a child widget that Qt deletes only after this body has run, so FreeBackground can
// still clear it.
TfrmZarniBackground::~TfrmZarniBackground()
{
    FreeBackground();
    if (frmZarniBackground == this)
        frmZarniBackground = nullptr;
}

// Both the Close button and the title bar's close arrive here. Freeing comes before QDialog::done,
// so the archive is already released when the modal call returns.
void TfrmZarniBackground::done(int result)
{
    FreeBackground();
    QDialog::done(result);
}

// May be called repeatedly or with nothing loaded. Identity, PluginData and Rebuilder keep their
// values; LoadBackground relies on PluginData surviving, since it calls this first.
void TfrmZarniBackground::FreeBackground()
{
    Foreground = QImage();
    Background = QImage();
    All = QImage();
    Palette = QImage();
    Tiles = QImage();
    Archive.reset();
    Level.reset();
    picture_ = QImage();
    if (Image)
        Image->clear();
}

// Searches the table of contents from the start, so the first of several matching names wins.
// Gives -1 when no archive is open or no name matches.
int32_t TfrmZarniBackground::FindEntry(const std::string& entryName) const
{
    if (!Archive)
        return -1;
    for (int32_t i = 0; i < Archive->TocCount(); ++i) {
        TLGPTocEntry toc;
        Archive->GetTocEntry(i, toc);
        if (SameTextAscii(toc.NameText(), entryName))
            return i;
    }
    return -1;
}

void TfrmZarniBackground::LoadBackground(const std::string& identity)
{
    FreeBackground();
    Identity = identity;
    try {
        TMemoryStream buffer;
        // The first "?" separates archive from entry: "flevel.lgp?md1" has it at 10, giving
        // "flevel.lgp" and "md1". Without one the whole text is a file path.
        const size_t mark = identity.find('?');
        if (mark != std::string::npos) {
            Archive = std::make_unique<TRawLGPFile>(identity.substr(0, mark));
            const int32_t index = FindEntry(identity.substr(mark + 1));
            if (index >= 0)
                Archive->ReadEntry(index, buffer);
        } else {
            buffer.LoadFromFile(identity);
        }
        // An entry that was not found leaves the buffer empty and ends up here too, so the archive
        // just opened is closed again and no error is raised.
        if (buffer.Size() == 0) {
            FreeBackground();
            return;
        }
        // A level is stored LZS-compressed; anything else is not a level.
        if (!LZSLooksCompressed(buffer.Memory(), size_t(buffer.Size())))
            throw EFF7Error("\"" + identity + "\" is not a compressed field level; its background cannot be edited");
        // The stream from either decompressor is owned from here on; release() turns the built-in
        // one's result into the plain pointer that the record's service also returns.
        std::unique_ptr<TMemoryStream> level(PluginData.Decompress ? PluginData.Decompress(&buffer)
                                                                   : LZSDecompressFast(buffer).release());
        if (!level)
            throw ELZSError("The level \"" + identity + "\" could not be decompressed");
        // Level has to be in place first because DecodeBackground reads it, and ComposeAll needs
        // the layers that decoding yields.
        Level = std::move(level);
        DecodeBackground();
        ComposeAll();
    } catch (...) {
        FreeBackground();
        throw;
    }
    Rebuilder = PluginData.FindProc ? PluginData.FindProc(kRebuilderName) : nullptr;
}

// The pictures are replaced only after decoding has succeeded. All is not refreshed here, so a
// caller has to run ComposeAll afterwards.
void TfrmZarniBackground::DecodeBackground()
{
    if (!Level)
        return;
    TBackgroundLayers layers = DecodeBackgroundLayers(Level->Memory(), size_t(Level->Size()));
    Background = std::move(layers.Background);
    Foreground = std::move(layers.Foreground);
    Palette = std::move(layers.Palette);
}

void TfrmZarniBackground::ComposeAll()
{
    All = ComposeBackgroundLayers(Background, Foreground);
}

// picture_ is a copy, so this must run again whenever a layer or the palette is replaced, or the
// window would go on showing and exporting the old one.
void TfrmZarniBackground::cmbLayerChange()
{
    const int chosen = cmbLayer->currentIndex();
    // The composite is derived from the two layers and has nothing of its own to import into.
    btnImport->setEnabled(chosen != blAll);
    switch (chosen) {
    case blBackground:
        picture_ = Background;
        break;
    case blForeground:
        picture_ = Foreground;
        break;
    case blAll:
        picture_ = All;
        break;
    case blPalette:
        picture_ = Palette;
        break;
    // Reached for "Tiles" and also for -1, when no row is chosen.
    default:
        picture_ = Tiles;
        break;
    }
    // Shrinking the label to nothing also removes the scroll range left by the previous picture.
    if (picture_.isNull()) {
        Image->clear();
        Image->resize(0, 0);
    } else {
        Image->setPixmap(QPixmap::fromImage(picture_));
        Image->resize(picture_.size());
    }
}

void TfrmZarniBackground::btnExportClick()
{
    GuardedCall(this, [&] {
        std::string fileName;
        if (!Prompts().SaveFile(savBmp, fileName))
            return;
        // The layers keep their 15-bit colours exactly; the palette picture
        // is a picture of the screen's kind.
        const std::string bytes = cmbLayer->currentIndex() == blPalette ? WriteBmp24(picture_) : WriteBmp15(picture_);
        // The bitmap bytes are complete before the file is touched. The user gets the message
        // here, and the rethrow passes the failure on to GuardedCall.
        try {
            WriteWholeFile(fileName, bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            Prompts().ShowMessage("The bitmap was not exported: " + std::string(e.what()));
            throw;
        }
    });
}

void TfrmZarniBackground::btnImportClick()
{
    GuardedCall(this, [&] {
        // ImportPalette reads Level without checking it, so this test must stay ahead of the
        // import.
        if (!Level)
            return;
        std::string fileName;
        if (!Prompts().OpenFile(opnBmp, fileName))
            return;
        ImportBitmap(fileName);
    });
}

void TfrmZarniBackground::ImportBitmap(const std::string& fileName)
{
    const int chosen = cmbLayer->currentIndex();
    if (chosen != blBackground && chosen != blForeground && chosen != blPalette)
        return;  // "Tiles" changes nothing; "All" cannot be imported
    QImage picture;
    try {
        const std::vector<uint8_t> bytes = ReadWholeFile(fileName);
        picture = ReadBmp(bytes.data(), bytes.size());
    } catch (const Exception& e) {
        DebugLogWrite(ExceptionLogLine(e));
        Prompts().ShowMessage("The bitmap was not imported: " + std::string(e.what()));
        return;
    }
    if (chosen == blPalette) {
        ImportPalette(picture);
    } else {
        // Both layers are measured against Background, since ComposeAll lays one over the other.
        // The message names the required size, for example 320x240, not the size of the chosen
        // file.
        if (picture.width() != Background.width() || picture.height() != Background.height()) {
            Prompts().ShowMessage(WrongSize(Background.width(), Background.height()));
            return;
        }
        (chosen == blBackground ? Background : Foreground) = ToRgb555(picture);
    }
    // The composite comes first because cmbLayerChange may be about to copy it. After a refused
    // palette this merely redraws the unchanged pictures.
    ComposeAll();
    cmbLayerChange();
}

void TfrmZarniBackground::ImportPalette(const QImage& picture)
{
    // The new level and its pictures are made in full before anything is
    // replaced: a palette that does not fit changes nothing.
    std::vector<uint8_t> rebuilt;
    TBackgroundLayers layers;
    try {
        const std::vector<uint16_t> colours = PaletteColoursFromImage(picture);
        const TFieldPalette old = ReadFieldPalette(Level->Memory(), size_t(Level->Size()));
        // Leaves out 12 bytes of the section and counts two bytes per colour: a length of 524
        // means 256 colours, so a picture yielding 240 brings the warning. The import then
        // continues.
        if ((old.sectionLength - 12) / 2 > colours.size())
            Prompts().ShowMessage(kSmallerPalette);
        rebuilt = RebuildPaletteSection(Level->Memory(), size_t(Level->Size()), colours);
        layers = DecodeBackgroundLayers(rebuilt.data(), rebuilt.size());
    } catch (const Exception& e) {
        DebugLogWrite(ExceptionLogLine(e));
        Prompts().ShowMessage("The palette was not imported: " + std::string(e.what()));
        return;
    }
    // Nothing is replaced before this point. The layers now come from the rebuilt level, so a
    // layer bitmap imported earlier gives way to the level's own picture.
    Level = std::make_unique<TMemoryStream>(std::move(rebuilt));
    Background = std::move(layers.Background);
    Foreground = std::move(layers.Foreground);
    Palette = std::move(layers.Palette);
}

void TfrmZarniBackground::btnSaveClick()
{
    GuardedCall(this, [&] {
        if (!Level)
            return;
        // This is a notice, not a question: saving goes ahead once it is dismissed.
        Prompts().ShowMessage(kPaletteOnly);
        try {
            SaveLevel();
        } catch (const std::exception& e) {
            Prompts().ShowMessage("The level was not saved: " + std::string(e.what()));
            throw;
        }
    });
}

void TfrmZarniBackground::SaveLevel()
{
    // Compression comes before any writing, so a failure here leaves the file or archive as it
    // was. Level stays owned by the window and can be edited and saved again.
    std::unique_ptr<TMemoryStream> packed(PluginData.Compress ? PluginData.Compress(Level.get())
                                                              : LZSCompress(*Level).release());
    if (!packed)
        throw ELZSError("the level could not be compressed");
    const size_t mark = Identity.find('?');
    if (mark == std::string::npos) {
        WriteWholeFile(Identity, packed->Memory(), size_t(packed->Size()));
        return;
    }
    const std::string entryName = Identity.substr(mark + 1);
    // The position is looked up anew for each save, in the archive that LoadBackground left open.
    const int32_t index = FindEntry(entryName);
    if (index < 0)
        throw ELGPError("the archive holds no entry \"" + entryName + "\" any more");
    // Checked before the write, so an archive with a broken table is refused without being
    // changed.
    if (!Archive->TocConsistent())
        throw ELGPError("the archive's table of contents points at missing data");
    if (SaveEntryIntoRawArchive(*Archive, index, *packed) == ArchiveSaveOutcome::NoDataEntry)
        Prompts().ShowMessage(kSaveMayHaveFailed);
}

int32_t RunBackgroundEditor(TPluginData* data)
{
    if (!data || !frmZarniBackground)
        return 0;
    TfrmZarniBackground& form = *frmZarniBackground;
    // The record must be copied before loading, which uses its Decompress and FindProc. The copy
    // stays in the window because a later save needs Compress.
    form.PluginData = *data;
    const std::string document = PluginDocument(form.PluginData);
    try {
        if (document.empty())
            throw EFOpenError("No level is open: the background editor works on the level open in the editor");
        // A missing entry or empty file does not raise, so the window still opens, and Import and
        // Save then do nothing.
        form.LoadBackground(document);
    } catch (const std::exception& e) {
        Prompts().ShowMessage("The background editor cannot open the level: " + std::string(e.what()));
        throw;
    }
    ShowToolWindow(form);
    // Repeats what done already did, so the archive is released even if the modal call returned
    // without passing through done.
    form.FreeBackground();
    return prSuccess | prClearDocument | 4;
}
