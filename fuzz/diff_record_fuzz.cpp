// Level diff records, as a patch carries them, applied to a fixed level: a
// record that does not fit, is damaged or cut short leaves the level
// untouched; one that applies leaves every item changed with a name of at
// most 255 characters, and the level then saves (or refuses to) cleanly.
// The check a patch runs on each record before any level is loaded finds
// every damage that applying the record would meet.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/ff7edit.h"
#include "tests/fixtures/FieldBuilder.h"

namespace {

const std::vector<uint8_t>& FixedLevel()
{
    static const std::vector<uint8_t> stored = [] {
        fuzzsupport::UseInProcessFunctions();
        return OneOfEachKindField().Build().Lzs();
    }();
    return stored;
}

std::vector<std::string> Texts(const TFF7Level& level)
{
    std::vector<std::string> t;
    for (int i = 0; i < level.ItemCount(); ++i) {
        const TFF7TextItem item = level.GetItem(i);
        t.push_back(std::to_string(item.Kind) + "|" + item.Name + "|" + item.Text + (item.Changed ? "*" : ""));
    }
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream stored(FixedLevel());
    LZSMethod = MatchFinderNone;
    const std::unique_ptr<TFF7Level> level = TFF7Level::CreateFromStream(stored);
    FUZZ_CHECK(level->ItemCount() == 4, "the fixed level loads");
    const std::vector<std::string> was = Texts(*level);
    const uint8_t music = level->Music;

    TMemoryStream record(std::vector<uint8_t>(data, data + size));
    const std::string problem = DiffRecordProblem(data, size);
    bool applied = false;
    bool damaged = false;
    try {
        applied = level->ApplyDiff(record);
    } catch (const EFF7Error&) {
        damaged = true;
    } catch (const EReadError&) {
        damaged = true;
    }
    FUZZ_CHECK(!damaged || !problem.empty(), "the record check finds what applying the record meets");
    if (!applied) {
        FUZZ_CHECK(Texts(*level) == was && level->Music == music, "a refused record leaves the level untouched");
        return 0;
    }
    FUZZ_CHECK(level->ItemCount() == 4, "a record keeps the item count");
    for (int i = 0; i < level->ItemCount(); ++i) {
        const TFF7TextItem item = level->GetItem(i);
        FUZZ_CHECK(item.Changed, "a record changes every item");
        FUZZ_CHECK(item.Name.size() <= 255, "names are at most 255 characters");
    }
    level->FixLengths = size & 1;
    TMemoryStream out;
    try {
        level->SaveToStream(out);
    } catch (const EFF7Error&) {
        FUZZ_CHECK(out.Size() == 0, "a refused save writes nothing");
        return 0;
    }
    out.SetPosition(0);
    const std::unique_ptr<TFF7Level> again = TFF7Level::CreateFromStream(out);
    FUZZ_CHECK(again->ItemCount() == level->ItemCount(), "the patched level loads with its items");
    return 0;
}
