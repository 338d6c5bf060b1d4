// The exports of the editor's library, called as other modules call them:
// looked up by name in libzarni.so as built, through the routine types of the
// binding unit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QImage>

#include "base/StringList.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "gamedata/FF7Types.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "platform/Module.h"
#include "tests/fixtures/BackgroundBuilder.h"
#include "tests/fixtures/FieldBuilder.h"
#include "tests/fixtures/LgpBuilder.h"

namespace fs = std::filesystem;

namespace {

// Checks libzarni.so through its exported entry points: the module is loaded once for the suite,
// tests fetch typed pointers by name, and results are compared with fixture data or with the same
// routines called directly. The module handle is shared between tests, while each test gets its
// own temporary folder, removed afterwards. Streams, offset lists and images handed out by the
// library belong to the caller, so the tests put them into unique_ptr. The routine type given to
// Export must match the real signature, since the cast checks nothing.
class ZarniExports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        module_ = vellplatform::LoadModule(std::string(ZU_BIN_DIR) + "/libzarni.so");
        ASSERT_NE(module_, nullptr);
    }
    // The library stays loaded to the end of the process: its text code
    // builds its own library list on first use, which only the library's own
    // stop releases, so unloading it here would turn that list into a leak
    // report against this test.

    template <typename Proc>
    static Proc Export(const char* name)
    {
        auto proc = reinterpret_cast<Proc>(vellplatform::ModuleExport(module_, name));
        // A missing export is recorded as a failure and null is still returned, as the ASSERT
        // macros work only in functions returning void.
        EXPECT_NE(proc, nullptr) << name;
        return proc;
    }

    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zarniexports-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer.
        folder_ = mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the teardown.
        fs::remove_all(folder_, ec);
    }

    // Static because SetUpTestSuite runs before a fixture object exists.
    static inline void* module_ = nullptr;
    std::string folder_;
};

}  // namespace

// The editor's table of exports: every name other programs bind by.
const char* const kEditorExports[] = {"DU7Ze_ExtractText", "DU7Ze_DecodeText",    "DU7Ze_EncodeText",
                                      "DU7Ze_GetBackground", "LGPRepair",         "LGPCreate",
                                      "LGPPack",             "DU7Ze_EditorVersion", "DU7Ze_BackgroundRebuilder",
                                      "Zarni_GetPlugins"};

TEST_F(ZarniExports, EveryEditingFunctionIsExported)
{
    for (const char* name : kEditorExports)
        EXPECT_NE(vellplatform::ModuleExport(module_, name), nullptr) << name;
}

TEST_F(ZarniExports, ToolListAndBackgroundRebuilder)
{
    auto rebuilder = Export<int32_t (*)()>("DU7Ze_BackgroundRebuilder");
    EXPECT_EQ(rebuilder(), 0);
    auto getPlugins = Export<TGetPluginsProc>("Zarni_GetPlugins");
    TStringList tools;
    getPlugins(&tools);
    ASSERT_GE(tools.Count(), 1);
    // Only the last place is fixed; other tools may be listed before this one.
    EXPECT_EQ(tools.Strings(tools.Count() - 1), "Pack LGP");
    for (int i = 0; i < tools.Count(); ++i)
        EXPECT_NE(tools.Objects(i), nullptr) << tools.Strings(i);
}

TEST_F(ZarniExports, EditorVersionIsTheLibrarysOwn)
{
    auto version = Export<TEditorVersionProc>("DU7Ze_EditorVersion");
    EXPECT_EQ(version(), double(EditorVersionValue(0, 9, 5, 7)));
    EXPECT_EQ(CompareLibraries(module_, module_), 0);
    // -1 means the first version is the higher one: build 7 against build 6.
    EXPECT_EQ(CompareEditorVersions(uint64_t(version()), EditorVersionValue(0, 9, 5, 6)), -1);
}

TEST_F(ZarniExports, TextRoundTrip)
{
    auto encode = Export<TEncodeTextProc>("DU7Ze_EncodeText");
    auto decode = Export<TDecodeTextProc>("DU7Ze_DecodeText");
    const std::string sample = "Hello, World.\r\n[Begin]Two...";
    std::unique_ptr<TMemoryStream> bytes(encode(sample));
    std::unique_ptr<TMemoryStream> direct(EncodeText(sample));
    EXPECT_EQ(bytes->ToString(), direct->ToString());
    EXPECT_EQ(bytes->ToString().substr(0, 5), FieldBuilder::Game("Hello"));
    // Starts non-empty to show that decoding replaces the text and does not append to it.
    std::string text = "old";
    decode(bytes.get(), text);
    EXPECT_EQ(text, sample);
}

TEST_F(ZarniExports, ExtractAndBackgroundFromOneFieldFile)
{
    BackgroundBuilder bg(16, 16);
    bg.Colour(1, 0x001F).FillTexels(0, 0, 0, 16, 16, 1);
    // A 16 by 16 tile at -8,-8 spans -8 to 7 on both axes, which fills the whole picture around a
    // central origin.
    bg.Tile(1, {.destX = -8, .destY = -8});
    FieldBuilder field;
    std::vector<std::string> strings;
    for (int i = 1; i <= 12; ++i)
        strings.push_back(ExampleSentence(i));
    field.Strings(strings);
    field.RawSection(3, bg.PaletteSection());
    field.RawSection(8, bg.BackgroundSection());
    const FieldLayout layout = field.Build();

    auto extract = Export<TExtractTextProc>("DU7Ze_ExtractText");
    TMemoryStream stream(layout.bytes);
    std::vector<int32_t>* offsets = nullptr;
    TTextSectionInfo info;
    info.Threshold = 13;
    std::unique_ptr<TMemoryStream> text(extract(&stream, offsets, info));
    // Ownership is taken only after the call, because the export sets the pointer through its
    // reference parameter.
    std::unique_ptr<std::vector<int32_t>> ownedOffsets(offsets);
    EXPECT_EQ(info.TextStart, layout.textStart);
    EXPECT_EQ(info.TextLength, layout.textLength);
    ASSERT_NE(offsets, nullptr);
    EXPECT_EQ(text->ToString(), layout.Str().substr(size_t(layout.textStart), size_t(layout.textLength)));

    // The export is the text code's own extraction.
    TTextSectionInfo directInfo;
    directInfo.Threshold = 13;
    std::vector<int32_t>* directOffsets = nullptr;
    // The stream is not rewound between the calls, so the result must not depend on where the
    // previous one left it.
    std::unique_ptr<TMemoryStream> directText(ExtractRawText(&stream, directOffsets, directInfo));
    std::unique_ptr<std::vector<int32_t>> ownedDirect(directOffsets);
    EXPECT_EQ(*offsets, *directOffsets);
    EXPECT_EQ(text->ToString(), directText->ToString());

    auto render = Export<TGetBackgroundProc>("DU7Ze_GetBackground");
    std::unique_ptr<QImage> image(render(&stream));
    // Format and size are asserted first because the loop reads each row as sixteen 16-bit pixels.
    ASSERT_EQ(image->format(), QImage::Format_RGB555);
    ASSERT_EQ(image->size(), QSize(16, 16));
    // The palette colour 0x001F has its low five bits set; RGB555 keeps red in the top five, so
    // full red comes out as 31 << 10, or 0x7C00.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(reinterpret_cast<const uint16_t*>(image->constScanLine(y))[x], 0x7C00) << x << "," << y;
}

TEST_F(ZarniExports, BackgroundErrorsReachTheCallerByClass)
{
    auto render = Export<TGetBackgroundProc>("DU7Ze_GetBackground");
    TMemoryStream shortFile(std::string(20, '\0'));
    // The exception is thrown inside the library and matched by class here, so both sides must
    // share the exception types.
    EXPECT_THROW(render(&shortFile), EReadError);
    // At two bytes a pixel this picture would take about 8.6 GB, so the size has to end in
    // EFF7Error.
    std::vector<uint8_t> huge = BackgroundBuilder(65535, 65535).Build();
    TMemoryStream hugeFile(huge);
    EXPECT_THROW(render(&hugeFile), EFF7Error);
    EXPECT_THROW(render(nullptr), EInvalidOperation);
}

TEST_F(ZarniExports, ArchiveFunctions)
{
    const std::string source = folder_ + "/src";
    fs::create_directory(source);
    TMemoryStream(std::string("first")).SaveToFile(source + "/a.txt");
    TMemoryStream(std::string("second")).SaveToFile(source + "/b.txt");

    auto create = Export<TLGPCreateProc>("LGPCreate");
    auto pack = Export<TLGPPackProc>("LGPPack");
    auto repair = Export<TLGPRepairProc>("LGPRepair");

    // A validation block cannot be made: refused, nothing written.
    const std::string refused = folder_ + "/refused.lgp";
    EXPECT_FALSE(create(source, refused, false, true));
    EXPECT_FALSE(fs::exists(refused));

    // A path of exactly 255 characters, passed with more after it: the export
    // works on the first 255.
    const std::string prefix = folder_ + "/";
    // The subtraction below is unsigned: a prefix longer than 251 characters would wrap round to a
    // huge count.
    ASSERT_LT(prefix.size(), 200u);
    // With a prefix of 30 characters, 221 letters and the four of ".lgp" make 255.
    const std::string archive = prefix + std::string(255 - prefix.size() - 4, 'n') + ".lgp";
    ASSERT_EQ(archive.size(), 255u);
    EXPECT_TRUE(create(source, archive + "-cut-off", false, false));
    ASSERT_TRUE(fs::exists(archive));
    const auto size = fs::file_size(archive);
    EXPECT_NO_THROW(pack(archive + "-cut-off"));
    EXPECT_NO_THROW(repair(archive + "-cut-off"));
    // Packing and repairing an intact archive must leave its size as it was.
    EXPECT_EQ(fs::file_size(archive), size);
    EXPECT_TRUE(fs::exists(source + "/a.txt"));

    EXPECT_THROW(pack(folder_ + "/missing.lgp"), Exception);

    // A record that no data entry can mend is not passed over in silence: the
    // repair raises, naming it.
    lgpfixture::LgpBuilder damaged;
    damaged.Add("a.dat", "aaaa");
    // An offset of 1 GiB lies far past the end of this tiny archive, so no data entry can be
    // there.
    damaged.AddTocAtOffset("lost.dat", 1u << 30);
    const std::string damagedPath = folder_ + "/damaged.lgp";
    damaged.WriteTo(damagedPath);
    try {
        repair(damagedPath);
        ADD_FAILURE() << "the repair of a record pointing at no data reported success";
    } catch (const ELGPError& e) {
        // Entries are counted from zero: a.dat is entry 0 and lost.dat entry 1.
        EXPECT_NE(std::string(e.what()).find("entry 1 (\"lost.dat\")"), std::string::npos) << e.what();
    }
}
