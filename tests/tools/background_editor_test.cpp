// The background editor as the Tools menu opens it: a level of nine sections
// with a palette and a 32 x 32 background, from a file and from an archive
// entry; layers and palette exported and imported back unchanged; imports of
// the wrong size or format refused without change; a palette change saved
// into the archive with every other entry unchanged; levels that cannot be
// edited refused; and the main window following the archive afterwards.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>

#include "archive/FFLZs.h"
#include "base/ByteIO.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/BmpFile.h"
#include "gamedata/ff7background.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/EditorSession.h"
#include "tests/fixtures/LzsWriter.h"
#include "tools/zarni_default.h"
#include "tools/zarnibackground.h"

using namespace lgpfixture;

namespace {

// Drives the background editor on a generated field level and checks the pictures it shows, the
// bitmaps it exports and the bytes it saves. The fixture stores the level packed in a scratch
// folder; Run builds the plug-in record for a document, queues an action for the modal window and
// calls RunBackgroundEditor, so the action runs while the window is open. A document is a level
// file, or an archive path with "?" and an entry name. File dialogs and messages go through
// session.prompts: answers are queued before the click that needs them, and messages are compared
// afterwards.
BackgroundBuilder Background32()
{
    BackgroundBuilder b(32, 32);
    // The mask keeps each colour to 15 bits, five per channel, which is all a palette picture
    // carries. Colour 1 is 0x0123 + 11 = 0x012E.
    for (int i = 0; i < 256; ++i)
        b.Colour(i, uint16_t((i * 0x0123 + 11) & 0x7FFF));
    b.FillTexels(0, 0, 0, 32, 16, 7);
    // Must follow the fill above, as it overwrites part of it with zero.
    b.FillTexels(0, 0, 0, 4, 16, 0);
    // Four 16 x 16 tiles at -16 and 0 in both directions make the 32 x 32 picture around the
    // origin. The source depends on x alone, so both rows show the same texels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            b.Tile(1, {int16_t(x * 16 - 16), int16_t(y * 16 - 16), int16_t(x * 16), 0, 0, 0, 0});
    // A single tile on layer 2 covers just the quarter right of and below the origin.
    b.Tile(2, {0, 0, 0, 0, 0, 0, 0});
    return b;
}

// The fixture level: nine sections with the dialogue in the first, the
// palette fourth and the background ninth; stored as LZS.
std::vector<uint8_t> PlainLevel()
{
    const BackgroundBuilder bg = Background32();
    FieldBuilder f;
    // The second text has a name and further bytes around its words; MainWindowFollowsTheArchive
    // expects only the words back.
    f.Strings({FieldBuilder::Game("Hello there stranger."), FieldBuilder::Game("Barret\xE7\xB2Move it now!\xB3"),
               FieldBuilder::Game("The end of it all.")});
    // RawSection counts from zero, so 3 is the fourth section and 8 the ninth.
    f.RawSection(3, bg.PaletteSection());
    f.RawSection(8, bg.BackgroundSection());
    return f.Build().bytes;
}

std::string Stored(const std::vector<uint8_t>& plain)
{
    const std::vector<uint8_t> lzs = LzsLiteral(plain);
    return std::string(lzs.begin(), lzs.end());
}

// Undoes Stored with the program's own decompressor. Saved levels are compared unpacked, since the
// same level can be packed into different bytes.
std::vector<uint8_t> Unpacked(const std::string& lzs)
{
    TMemoryStream s(lzs);
    return LZSDecompressFast(s)->Bytes();
}

// The record takes plain function pointers that return raw pointers, so release() gives the stream
// to the caller, who must delete it. Compress does the same.
TMemoryStream* Decompress(TMemoryStream* source)
{
    return LZSDecompressFast(*source).release();
}

TMemoryStream* Compress(TStream* source)
{
    return LZSCompress(*source).release();
}

// Answers one name and gives null for others; the first test checks that the window received this
// function.
void* FindProc(const char* name)
{
    return std::string(name) == "DU7Ze_BackgroundRebuilder" ? reinterpret_cast<void*>(&DU7Ze_BackgroundRebuilder)
                                                             : nullptr;
}

// Document is a string with its length in the first byte and no closing zero written by hand, so a
// path may have at most 255 characters. "abc" is stored as 3, 'a', 'b', 'c'.
TPluginData Record(const std::string& document)
{
    TPluginData data{};
    data.Document[0] = static_cast<unsigned char>(document.size());
    std::copy(document.begin(), document.end(), data.Document + 1);
    data.Decompress = Decompress;
    data.Compress = Compress;
    data.FindProc = FindProc;
    return data;
}

// A palette picture of n colours, colour i = i * 3 (the cells' centres hold it).
QImage PalettePicture(int colours)
{
    // Sixteen cells of 16 x 16 to a row, with the height rounded up to whole rows: 512 colours
    // give 32 rows, 512 pixels, and 32 colours give 2 rows, 32 pixels.
    QImage p(256, (colours + 15) / 16 * 16, QImage::Format_RGB32);
    p.fill(qRgb(0, 0, 0));
    for (int i = 0; i < colours; ++i) {
        // Red is in the low five bits, then green, then blue, each times 8 to fill a byte. Colour
        // 100 is 300 = 9 * 32 + 12 and is painted as (96, 72, 0).
        const uint16_t c = uint16_t(i * 3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                p.setPixel(i % 16 * 16 + x, i / 16 * 16 + y, qRgb((c & 31) * 8, ((c >> 5) & 31) * 8, ((c >> 10) & 31) * 8));
    }
    return p;
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Gives each test its own session, scratch folder and level file, so a save in one test cannot
// reach another.
class BackgroundEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        session.Open();
        ASSERT_NE(frmZarniBackground, nullptr);
        level = PlainLevel();
        levelFile = session.dir.File("md1stin");
        WriteFile(levelFile, Stored(level));
        // Drops what opening the session left behind, so tests can compare the whole message list.
        session.prompts->Reset();
    }

    // Runs the tool on document; action plays the user's part in the window.
    int32_t Run(const std::string& document, std::function<void(TfrmZarniBackground&)> action)
    {
        TPluginData data = Record(document);
        // The cast holds only if the next modal window is the background editor. Rejected stands
        // for the user closing it; nothing is saved unless the action clicks Save.
        session.prompts->PushModal([action](QDialog& d) {
            action(static_cast<TfrmZarniBackground&>(d));
            return int(QDialog::Rejected);
        });
        return RunBackgroundEditor(&data);
    }

    // The enum value serves as the row number, so the rows of the box must keep the order of
    // TBackgroundLayer.
    static void Choose(TfrmZarniBackground& w, TBackgroundLayer layer) { w.cmbLayer->setCurrentIndex(layer); }
    void Export(TfrmZarniBackground& w, const std::string& path)
    {
        // Queued before the click, because the file dialog takes its answer while the click is
        // handled.
        session.prompts->PushText(path);
        w.btnExportClick();
    }
    void Import(TfrmZarniBackground& w, const std::string& path)
    {
        session.prompts->PushText(path);
        w.btnImportClick();
    }

    EditorSession session;
    // The plain bytes to compare with; levelFile holds the same level packed.
    std::vector<uint8_t> level;
    std::string levelFile;
};

}  // namespace

TEST_F(BackgroundEditor, ExportThenImportGivesTheSameBytes)
{
    const std::string bmp = session.dir.File("layer.bmp");
    const int32_t result = Run(levelFile, [&](TfrmZarniBackground& w) {
        ASSERT_TRUE(w.HasLevel());
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Background Editor"));
        EXPECT_NE(w.Rebuilder, nullptr);
        // The window opens with no layer chosen and therefore without a picture.
        EXPECT_EQ(w.cmbLayer->currentIndex(), -1);
        EXPECT_TRUE(w.Picture().isNull());
        for (TBackgroundLayer layer : {blBackground, blForeground, blAll, blPalette}) {
            SCOPED_TRACE(layer);
            Choose(w, layer);
            // The composite of all layers can be exported but not imported.
            EXPECT_EQ(w.btnImport->isEnabled(), layer != blAll);
            const QImage shown = w.Picture();
            ASSERT_FALSE(shown.isNull());
            Export(w, bmp);
            const std::vector<uint8_t> file = ReadFileBytes(bmp);
            // Bytes 28 and 29 of a BMP file hold the bits per pixel.
            EXPECT_EQ(ByteReader(file).U16(28), layer == blPalette ? 24 : 16);
            if (layer == blAll)
                continue;
            Import(w, bmp);
            // Converted to one format first, since images in different pixel formats never compare
            // equal, even when they look the same.
            EXPECT_EQ(w.Picture().convertToFormat(QImage::Format_RGB32), shown.convertToFormat(QImage::Format_RGB32));
            // The level itself is the same, byte for byte.
            EXPECT_EQ(w.Level->Bytes(), level);
        }
        // The composite is what the decoder draws.
        TMemoryStream stream(level);
        EXPECT_EQ(w.All, RenderBackground(stream));
        Choose(w, blTiles);
        EXPECT_TRUE(w.Picture().isNull());
    });
    EXPECT_EQ(result, 7);
    // Successful exports and imports show no message.
    EXPECT_TRUE(session.prompts->Messages().empty());
    EXPECT_FALSE(frmZarniBackground->HasLevel());  // closing frees the level
}

TEST_F(BackgroundEditor, WrongImportsChangeNothing)
{
    const std::string small = session.dir.File("small.bmp");
    // Half the needed width but in the layers' own pixel format, so that only the size can be
    // refused.
    QImage sixteen(16, 32, QImage::Format_RGB555);
    sixteen.fill(0);
    WriteFile(small, WriteBmp15(sixteen));
    const std::string notBmp = session.dir.File("text.bmp");
    WriteFile(notBmp, "This is no bitmap at all");
    const std::string narrow = session.dir.File("narrow.bmp");
    // A palette picture is 256 pixels wide; this one has half of that.
    QImage narrowPalette(128, 32, QImage::Format_RGB32);
    narrowPalette.fill(qRgb(255, 255, 255));
    WriteFile(narrow, WriteBmp24(narrowPalette));

    Run(levelFile, [&](TfrmZarniBackground& w) {
        // Copies of a QImage share pixels until one is changed, so these keep the state before the
        // imports.
        const QImage background = w.Background;
        const QImage palette = w.Palette;
        Choose(w, blBackground);
        Import(w, small);
        Import(w, notBmp);
        Choose(w, blForeground);
        Import(w, small);
        Choose(w, blPalette);
        Import(w, narrow);
        Import(w, notBmp);
        EXPECT_EQ(w.Background, background);
        EXPECT_EQ(w.Palette, palette);
        EXPECT_EQ(w.Level->Bytes(), level);
        // Saved anyway: the level goes back unchanged.
        w.btnSaveClick();
    });
    const std::vector<std::string> messages = session.prompts->Messages();
    // Five refused imports and the notice from Save, in the order of the clicks. The fifth, the
    // text file offered as a palette, is only counted.
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "Bitmap is wrong size (should be 32x32)");
    // rfind with position 0 tests how the message begins and leaves its end open.
    EXPECT_EQ(messages[1].rfind("The bitmap was not imported: Bitmap file is not a bitmap", 0), 0u) << messages[1];
    EXPECT_EQ(messages[2], "Bitmap is wrong size (should be 32x32)");
    EXPECT_EQ(messages[3].rfind("The palette was not imported: Palette bitmap is wrong size", 0), 0u) << messages[3];
    EXPECT_EQ(messages[5], "This will only save *palette* changes at the moment, sorry...");
    const std::vector<uint8_t> saved = ReadFileBytes(levelFile);
    EXPECT_EQ(Unpacked(std::string(saved.begin(), saved.end())), level);
}

TEST_F(BackgroundEditor, PaletteChangeIsSavedIntoTheArchive)
{
    // The level sits between two other entries, so its growth must leave both the one before and
    // the one behind it intact.
    LgpBuilder b;
    b.Add("first.dat", "first entry");
    b.Add("md1stin", Stored(level));
    b.Add("last.dat", std::string(100, 'L'));
    const std::string archive = session.dir.File("flevel.lgp");
    b.WriteTo(archive);
    const std::vector<uint8_t> before = ReadFileBytes(archive);
    const std::string paletteFile = session.dir.File("palette.bmp");
    WriteFile(paletteFile, WriteBmp24(PalettePicture(512)));

    // The entry is stored as "md1stin": the name after "?" matches without regard to case.
    Run(archive + "?MD1STIN", [&](TfrmZarniBackground& w) {
        ASSERT_TRUE(w.HasLevel());
        Choose(w, blPalette);
        Import(w, paletteFile);
        EXPECT_EQ(w.Palette.height(), 512);
        w.btnSaveClick();
    });
    EXPECT_EQ(session.prompts->Messages(),
              std::vector<std::string>{"This will only save *palette* changes at the moment, sorry..."});
    const std::vector<uint8_t> after = ReadFileBytes(archive);
    // An empty text means that the checker found nothing to report.
    EXPECT_EQ(LgpCheckInvariants(after), "");
    EXPECT_EQ(LgpEntryData(after, 0), LgpEntryData(before, 0));
    EXPECT_EQ(LgpEntryData(after, 2), LgpEntryData(before, 2));
    const std::vector<uint8_t> saved = Unpacked(LgpEntryData(after, 1));
    const TFieldPalette p = ReadFieldPalette(saved.data(), saved.size());
    // Stops here on a wrong count, because the loop reads 512 colours.
    ASSERT_EQ(p.count, 512u);
    // Two bytes for each colour. Colour 100, painted as (96, 72, 0), must come back as 300.
    for (uint32_t i = 0; i < 512; ++i)
        ASSERT_EQ(ByteReader(saved).U16(p.colours + 2 * i), i * 3) << i;
    // 256 colours more: everything behind the palette moved by 512 bytes.
    ASSERT_EQ(saved.size(), level.size() + 512);
    // The table of section starts begins at byte 6 with four bytes each. The palette, section 3,
    // keeps its start and only grows; sections 4 to 8 begin 512 bytes later.
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(ByteReader(saved).U32(6 + 4 * s), ByteReader(level).U32(6 + 4 * s) + (s >= 4 ? 512 : 0)) << s;
    // Counted from the end, so the shift does not matter: the content there is the same.
    EXPECT_EQ(std::vector<uint8_t>(saved.end() - 1000, saved.end()), std::vector<uint8_t>(level.end() - 1000, level.end()));
}

TEST_F(BackgroundEditor, ASmallerPaletteWarns)
{
    const std::string paletteFile = session.dir.File("palette.bmp");
    WriteFile(paletteFile, WriteBmp24(PalettePicture(32)));
    Run(levelFile, [&](TfrmZarniBackground& w) {
        Choose(w, blPalette);
        Import(w, paletteFile);
        // The level has 256 colours and the picture 32. The import is carried out all the same,
        // with only a warning.
        EXPECT_EQ(w.Palette.height(), 32);
    });
    EXPECT_EQ(session.prompts->Messages(),
              std::vector<std::string>{"Warning! New palette is smaller than old one. This may cause problems."});
    // Not saved: the file is as it was.
    const std::string stored = Stored(level);
    EXPECT_EQ(ReadFileBytes(levelFile), std::vector<uint8_t>(stored.begin(), stored.end()));
}

TEST_F(BackgroundEditor, LevelsThatCannotBeEditedAreRefused)
{
    std::vector<uint8_t> damaged = level;
    // The start of section 3 stands in the table at 6 + 4 * 3 = 18.
    const uint64_t pal = ByteReader(level).U32(18);
    PutU32(damaged.data() + pal, 8);  // a palette section shorter than its header
    struct Case {
        const char* name;
        std::string document;
        std::string stored;
        const char* message;
    };
    const Case cases[] = {
        {"NotLzs", levelFile, "plain bytes, no LZS header", "is not a compressed field level"},
        {"PaletteBelow12", levelFile, Stored(damaged), "palette section is damaged"},
        {"NoDocument", "", "", "No level is open"},
        {"MissingFile", session.dir.File("missing"), "", "missing"},
    };
    // No answer for a modal window is queued in this loop, since every case must be refused before
    // the window opens.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last two cases name no existing level, so there is nothing to write for them.
        if (!c.stored.empty())
            WriteFile(levelFile, c.stored);
        session.prompts->Reset();
        TPluginData data = Record(c.document);
        // The error is both shown as one message and thrown on to the caller.
        EXPECT_THROW(RunBackgroundEditor(&data), Exception);
        ASSERT_EQ(session.prompts->Messages().size(), 1u);
        EXPECT_NE(session.prompts->Messages()[0].find(c.message), std::string::npos) << session.prompts->Messages()[0];
        EXPECT_EQ(session.prompts->Pending(), 0u);
        // A refusal must leave the shared window empty and hidden, ready for the next case.
        EXPECT_FALSE(frmZarniBackground->HasLevel());
        EXPECT_FALSE(frmZarniBackground->isVisible());
    }
}

// Through the main window's Tools call: the window holds the archive while it
// is open, the save lands in the archive, and afterwards the main window has
// dropped the document and still reads the archive as it now is.
TEST_F(BackgroundEditor, MainWindowFollowsTheArchive)
{
    LgpBuilder b;
    b.Add("first.dat", "first entry");
    b.Add("md1stin", Stored(level));
    const std::string archive = session.dir.File("flevel.lgp");
    b.WriteTo(archive);
    const std::string paletteFile = session.dir.File("palette.bmp");
    WriteFile(paletteFile, WriteBmp24(PalettePicture(512)));
    TfrmTextView& main = session.Win();
    // Entry 1 is the level; its three texts fill the list.
    session.OpenLevel(archive, 1);
    ASSERT_EQ(main.lstKey->count(), 3);
    session.prompts->Reset();

    // Queued directly and not through Run, because here the main window makes the call and
    // supplies the record.
    session.prompts->PushModal([&](QDialog& d) {
        auto& w = static_cast<TfrmZarniBackground&>(d);
        EXPECT_TRUE(w.HasLevel());
        Choose(w, blPalette);
        Import(w, paletteFile);
        w.btnSaveClick();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(main.CallPlugin(reinterpret_cast<void*>(&RunBackgroundEditor)), 7);
    EXPECT_EQ(session.prompts->Messages(),
              std::vector<std::string>{"This will only save *palette* changes at the moment, sorry..."});
    // Dropping the document keeps the main window from holding on to a level that the tool has
    // just replaced. The archive stays open, and its table must fit the grown entry.
    EXPECT_TRUE(main.DocumentIdentity.empty());
    ASSERT_NE(main.RawArchive, nullptr);
    EXPECT_TRUE(main.RawArchive->TocConsistent());

    // The entry opens again with the new palette and the same texts.
    session.prompts->PushModal(EditorSession::PickRow(1));
    // The answer queued above picks row 1, the level again, this time from the changed archive.
    main.mnuOpenfromsameLGPClick();
    ASSERT_EQ(main.lstKey->count(), 3);
    // Read from the disk and not from the window, so this proves that the save reached the file.
    const std::vector<uint8_t> saved = Unpacked(LgpEntryData(ReadFileBytes(archive), 1));
    EXPECT_EQ(ReadFieldPalette(saved.data(), saved.size()).count, 512u);
    EXPECT_EQ(EditorLevelTexts(LgpEntryData(ReadFileBytes(archive), 1)),
              (std::vector<std::string>{"Hello there stranger.", "Move it now!", "The end of it all."}));
}
