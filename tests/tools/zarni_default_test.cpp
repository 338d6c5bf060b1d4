// The editor's own tool list and the tools without a window: the captions in
// menu-list order, "Pack LGP" called from the Tools menu on an archive entry
// and on a plain level file, and the background rebuilder's entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/StringList.h"
#include "editor/FormRegistry.h"
#include "gamedata/ZarniExports.h"
#include "gamedata/ZarniUtil.h"
#include "tests/fixtures/EditorSession.h"
#include "tools/zarni_default.h"

using namespace lgpfixture;

namespace {

// The order the design gives the six built-in tools; a tool still being built
// is absent, the rest keep this order.
const char* const kDesignOrder[] = {"Internal Editor", "Audio Editor", "Patch Tool", "Search/Replace Tool",
                                    "Background Editor", "Pack LGP"};

int DesignPlace(const std::string& caption)
{
    const auto it = std::find_if(std::begin(kDesignOrder), std::end(kDesignOrder),
                                 [&](const char* c) { return caption == c; });
    return it == std::end(kDesignOrder) ? -1 : int(it - std::begin(kDesignOrder));
}

const std::vector<std::string> kLevel = {"Hello there stranger.", "Barret\xE7\xB2Move it now!\xB3",
                                         "The end of it all."};

// first.dat, an orphan (so a pack shrinks the file), md1stin, last.dat.
std::string MakeArchive(const LgpTempDir& dir)
{
    LgpBuilder b;
    b.Add("first.dat", "first entry");
    b.AddData("orphan.dat", std::string(300, 'O'));
    b.Add("md1stin", EditorLevel(kLevel));
    b.Add("last.dat", "tail entry");
    const std::string path = dir.File("flevel.lgp");
    b.WriteTo(path);
    return path;
}

// Binds LGPPack for one test the way start-up binds it from libzarni.so.
struct BoundPacker {
    BoundPacker() { EditingFunctions.LGPPack = &LGPPack; }
    ~BoundPacker() { EditingFunctions.LGPPack = nullptr; }
};

}  // namespace

TEST(BuiltinTools, ListedInMenuOrderWithTheirEntryRoutines)
{
    TStringList list;
    list.Add("Tool of another library");
    Zarni_GetPlugins(&list);
    ASSERT_GE(list.Count(), 2);
    EXPECT_EQ(list.Strings(0), "Tool of another library");  // appended, nothing removed
    int lastPlace = -1;
    for (int i = 1; i < list.Count(); ++i) {
        SCOPED_TRACE(list.Strings(i));
        const int place = DesignPlace(list.Strings(i));
        EXPECT_GT(place, lastPlace);
        lastPlace = place;
        EXPECT_NE(list.Objects(i), nullptr);
    }
    EXPECT_EQ(list.Strings(list.Count() - 1), "Pack LGP");
    EXPECT_EQ(list.Objects(list.Count() - 1), reinterpret_cast<void*>(&RunPackLGP));
    Zarni_GetPlugins(nullptr);  // no list: nothing happens
}

TEST(BuiltinTools, ToolWindowsAreCreatedOnceInTheDesignsOrder)
{
    EditorSession session;
    session.Open();
    auto place = [](const char* name) {
        for (int i = 0; i < Screen().FormCount(); ++i)
            if (Screen().Form(i)->objectName() == QLatin1String(name))
                return i;
        return -1;
    };
    const int main = place("frmTextView");
    const int kernel = place("frmInternal");
    const int search = place("frmSearchReplace");
    EXPECT_EQ(main, 0);
    EXPECT_GT(kernel, main);
    EXPECT_GT(search, kernel);
    // Creating again makes no second window.
    const int count = Screen().FormCount();
    CreateZarniForms();
    EXPECT_EQ(Screen().FormCount(), count);
    EXPECT_EQ(Screen().FindComponent(Screen().Form(search), QStringLiteral("btnScan")) != nullptr, true);
}

TEST(BuiltinTools, BackgroundRebuilderAnswersZero)
{
    EXPECT_EQ(DU7Ze_BackgroundRebuilder(), 0);
}

TEST(PackLGP, PacksTheOpenArchiveAndClosesTheDocument)
{
    BoundPacker packer;
    EditorSession session;
    const std::string path = MakeArchive(session.dir);
    TfrmTextView& w = session.Open();
    session.OpenLevel(path, 1);
    ASSERT_EQ(w.lstKey->count(), 3);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    session.prompts->Reset();

    EXPECT_EQ(w.CallPlugin(reinterpret_cast<void*>(&RunPackLGP)), 7);
    const std::vector<uint8_t> after = ReadFileBytes(path);
    EXPECT_EQ(after.size(), before.size() - 300 - 24);  // the orphan and its header are gone
    EXPECT_EQ(LgpCheckInvariants(after), "");
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(LgpEntryData(after, i), LgpEntryData(before, i)) << i;
    EXPECT_TRUE(session.prompts->Messages().empty());
    EXPECT_TRUE(w.DocumentIdentity.empty());
    EXPECT_EQ(w.lstKey->count(), 0);
    // The archive itself stays open for "Open from same LGP".
    session.prompts->PushModal(EditorSession::PickRow(1));
    w.mnuOpenfromsameLGPClick();
    EXPECT_EQ(w.lstKey->count(), 3);
}

TEST(PackLGP, APlainLevelFileIsAFailureAndChangesNothing)
{
    BoundPacker packer;
    EditorSession session;
    const std::string path = MakeArchive(session.dir);
    const std::string levelFile = session.dir.File("md1stin");
    const std::string lzs = EditorLevel(kLevel);
    WriteFileBytes(levelFile, std::vector<uint8_t>(lzs.begin(), lzs.end()));
    TfrmTextView& w = session.Open();
    session.OpenLevel(levelFile);
    ASSERT_EQ(w.lstKey->count(), 3);
    const std::vector<uint8_t> archiveBefore = ReadFileBytes(path);
    const std::vector<uint8_t> levelBefore = ReadFileBytes(levelFile);
    session.prompts->Reset();

    EXPECT_EQ(w.CallPlugin(reinterpret_cast<void*>(&RunPackLGP)), 0);
    EXPECT_EQ(session.prompts->Messages(), std::vector<std::string>{"Plugin failed!"});
    EXPECT_EQ(w.lstKey->count(), 3);
    EXPECT_EQ(ReadFileBytes(path), archiveBefore);
    EXPECT_EQ(ReadFileBytes(levelFile), levelBefore);
}

TEST(PackLGP, WithoutABoundPackerNothingIsPacked)
{
    EditorSession session;
    const std::string path = MakeArchive(session.dir);
    const std::vector<uint8_t> before = ReadFileBytes(path);
    TPluginData data{};
    const std::string document = path + "?md1stin";
    data.Document[0] = static_cast<unsigned char>(document.size());
    std::copy(document.begin(), document.end(), data.Document + 1);
    ASSERT_EQ(EditingFunctions.LGPPack, nullptr);
    EXPECT_EQ(RunPackLGP(&data), 0);
    EXPECT_EQ(ReadFileBytes(path), before);
    EXPECT_EQ(RunPackLGP(nullptr), 0);
}
