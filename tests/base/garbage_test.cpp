// The garbage list and the self-registering stream and list classes.
#include <gtest/gtest.h>

#include <string>

#include "base/VellExceptions.h"
#include "base/VellGarbage.h"
#include "base/VellUtil.h"
#include "platform/Module.h"
#include "tests/platform/ScratchFolder.h"

namespace {

// Destructor runs of the test types below, whether a test or the collector freed the object.
int g_freed = 0;

class CountedStream : public TVellMemoryStream {
public:
    ~CountedStream() override { ++g_freed; }
};

class CountedList : public TVellStringList {
public:
    ~CountedList() override { ++g_freed; }
};

// Unlike the two classes above, it does not list itself; a test has to add it with GarbageAdd.
struct Plain {
    ~Plain() { ++g_freed; }
};

// Lists a new object while it is being freed.
struct Spawner {
    ~Spawner()
    {
        ++g_freed;
        // The pointer can be dropped because the constructor lists the object, which leaves the
        // freeing to the collector.
        new CountedStream();
    }
};

class GarbageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Collect before resetting: leftovers of the counted types would otherwise raise the count
        // after it was set to 0.
        GarbageCollect();
        g_freed = 0;
    }
    void TearDown() override { GarbageCollect(); }
};

} // namespace

TEST_F(GarbageTest, FreedObjectsLeaveTheListAndLeftoversAreFreedOnce)
{
    auto* freedByScript = new CountedStream();
    auto* leftAlive = new CountedStream();
    auto* list = new CountedList();
    // Nothing was added by hand; each constructor listed its own object.
    EXPECT_EQ(GarbageCount(), 3);
    delete freedByScript;
    EXPECT_FALSE(GarbageContains(freedByScript));
    EXPECT_TRUE(GarbageContains(leftAlive));
    EXPECT_TRUE(GarbageContains(list));
    EXPECT_EQ(g_freed, 1);
    GarbageCollect();
    // One freed by the delete and two by the collection. The second collection finds an empty
    // list, so the count stays at 3.
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(GarbageCount(), 0);
    GarbageCollect();
    EXPECT_EQ(g_freed, 3);
}

TEST_F(GarbageTest, AnObjectAddedTwiceIsFreedOnce)
{
    auto* plain = new Plain();
    GarbageAdd(plain);
    GarbageAdd(plain);
    auto* stream = new CountedStream();
    GarbageAdd(stream); // a second entry for a self-registering object
    // Two entries for plain, and for the stream its own entry plus the added one: four entries but
    // two objects. Freeing per entry would destroy each object twice.
    EXPECT_EQ(GarbageCount(), 4);
    GarbageCollect();
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(GarbageCount(), 0);
}

TEST_F(GarbageTest, RemovingAnUnlistedObjectIsIgnored)
{
    Plain onStack;
    GarbageRemove(&onStack);
    GarbageRemove(nullptr);
    GarbageAddRaw(nullptr, nullptr);
    EXPECT_EQ(GarbageCount(), 0);
    g_freed = 0;
}

TEST_F(GarbageTest, ObjectsListedWhileCollectingAreFreedToo)
{
    GarbageAdd(new Spawner());
    GarbageCollect();
    // One for the Spawner and one for the stream its destructor listed. A collector that walked
    // only the entries present at its start would leave the stream behind.
    EXPECT_EQ(g_freed, 2);
    EXPECT_EQ(GarbageCount(), 0);
}

TEST_F(GarbageTest, FailedConstructionsAreNeverListed)
{
    ScratchFolder dir;
    // An object whose constructor throws never has its own destructor run. An entry left by a
    // failed construction would therefore stay, and a later collection would free an object that
    // does not exist.
    EXPECT_THROW(TVellFileStream(dir / "missing.bin", fmOpenRead), EFOpenError);
    EXPECT_THROW(TVellFileStream(dir / "no/folder.bin", fmCreate), EFCreateError);
    ScratchFolder other;
    void* self = vellplatform::ProgramModule();
    try {
        TVellResourceStream s(self, "no_such_resource", "RCDATA");
        ADD_FAILURE() << "no exception";
    } catch (const EResNotFound& e) {
        EXPECT_EQ(e.Message(), "Resource no_such_resource not found");
    }
    vellplatform::FreeModule(self);
    EXPECT_EQ(GarbageCount(), 0);
}

TEST_F(GarbageTest, FileStreamsRegisterAndWork)
{
    ScratchFolder dir;
    auto* out = new TVellFileStream(dir / "f.bin", fmCreate);
    out->WriteString("abc");
    EXPECT_TRUE(GarbageContains(out));
    delete out;
    auto* in = new TVellFileStream(dir / "f.bin", fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(in->ReadRest(), "abc");
    EXPECT_EQ(GarbageCount(), 1);
    GarbageCollect(); // frees the open stream
    EXPECT_EQ(GarbageCount(), 0);
}

TEST_F(GarbageTest, ACopiedListIsListedOnItsOwn)
{
    auto* a = new TVellStringList();
    a->Add("line");
    // The copy takes over the lines but needs an entry of its own; deleting the original must
    // remove only the original's entry.
    auto* b = new TVellStringList(*a);
    EXPECT_EQ(b->Strings(0), "line");
    EXPECT_EQ(GarbageCount(), 2);
    delete a;
    EXPECT_TRUE(GarbageContains(b));
    delete b;
    EXPECT_EQ(GarbageCount(), 0);
}
