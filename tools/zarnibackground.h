// The background editor: the picture of the level open in the main window,
// decoded into its two tile layers, their composite and its palette. Each can
// be exported as a BMP file; the layers and the palette can be imported from
// BMP files; only a palette import changes the level, which "&Save" writes
// back, LZS-compressed, over the file or into the archive entry it came from.
//
// The window is created once at start and shown modally by the tool entry
// RunBackgroundEditor (tools/zarni_default.h); each opening loads the current
// document again, and closing it frees the pictures, the level and the
// archive, so the main window can take the archive back.
#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <string>

#include "editor/Prompts.h"
#include "gamedata/PluginTypes.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QWidget;
class TMemoryStream;
class TRawLGPFile;

// The items of cmbLayer, in order.
enum TBackgroundLayer { blBackground = 0, blForeground = 1, blAll = 2, blPalette = 3, blTiles = 4 };

class TfrmZarniBackground : public QDialog {
    Q_OBJECT

public:
    explicit TfrmZarniBackground(QWidget* parent = nullptr);
    ~TfrmZarniBackground() override;

    // Frees what the last opening left, then reads the level named by identity
    // (a file path, or archive path + "?" + entry name; the archive is kept
    // open for writing until FreeBackground), decompresses it with the
    // record's Decompress service and decodes the pictures. Data that is not
    // LZS, or whose palette or background sections do not fit, raises
    // EFF7Error; an archive or file that cannot be opened raises its
    // EFOpenError. Nothing stays loaded after an error. An archive without
    // that entry, or an empty file, loads nothing. Looks up the rebuilder.
    void LoadBackground(const std::string& identity);
    // Background, Foreground and Palette from the level.
    void DecodeBackground();
    // All from Background and Foreground.
    void ComposeAll();
    // Drops the pictures, the level and the archive (closing its file).
    void FreeBackground();

    bool HasLevel() const { return Level != nullptr; }
    // The picture shown now (a copy of the chosen one; null for "Tiles").
    const QImage& Picture() const { return picture_; }

    QScrollArea* Scroller = nullptr;
    QLabel* Image = nullptr;
    QWidget* Panel1 = nullptr;
    QComboBox* cmbLayer = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* BitBtn1 = nullptr;
    FileDialogSpec savBmp;
    FileDialogSpec opnBmp;

    QImage Foreground;  // second layer on the key colour, 15 bits
    QImage Background;  // first layer on black, 15 bits
    QImage All;         // Background with Foreground laid over it
    QImage Palette;     // 256 wide, a 16 x 16 cell per colour
    QImage Tiles;       // always null
    std::unique_ptr<TRawLGPFile> Archive;
    std::string Identity;
    std::unique_ptr<TMemoryStream> Level;  // the decompressed field file
    TPluginData PluginData{};
    void* Rebuilder = nullptr;  // "DU7Ze_BackgroundRebuilder", kept, never called

public slots:
    void cmbLayerChange();
    void btnExportClick();
    void btnImportClick();
    void btnSaveClick();

protected:
    // Closing the window frees the pictures, the level and the archive.
    void done(int result) override;

private:
    void ImportBitmap(const std::string& fileName);
    void ImportPalette(const QImage& picture);
    void SaveLevel();
    int32_t FindEntry(const std::string& entryName) const;

    QImage picture_;
};

extern TfrmZarniBackground* frmZarniBackground;
