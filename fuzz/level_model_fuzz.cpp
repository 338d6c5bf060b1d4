// The level model on a field file: load (as stored, LZS, or as a plain field
// wrapped in LZS), save unchanged in both modes (the file comes back as it
// was), change an item and save in either mode (refused with nothing written
// and the level untouched, or written so that it loads again with the same
// texts, the changed one as it was typed), and a diff record made against the
// unchanged level that applies to a fresh copy of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/FFLZs.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7edit.h"

namespace {

std::unique_ptr<TFF7Level> TryLoad(const std::vector<uint8_t>& stored)
{
    TMemoryStream s(stored);
    try {
        return TFF7Level::CreateFromStream(s);
    } catch (const Exception&) {
        return nullptr;
    }
}

struct Snapshot {
    std::vector<TFF7TextItem> items;
    uint8_t music = 0;
    std::vector<uint8_t> decompressed;
};

Snapshot Take(const TFF7Level& level)
{
    Snapshot s;
    for (int i = 0; i < level.ItemCount(); ++i)
        s.items.push_back(level.GetItem(i));
    s.music = level.Music;
    if (level.Decompressed)
        s.decompressed = level.Decompressed->Bytes();
    return s;
}

bool Same(const Snapshot& a, const Snapshot& b)
{
    if (a.items.size() != b.items.size() || a.music != b.music || a.decompressed != b.decompressed)
        return false;
    for (size_t i = 0; i < a.items.size(); ++i)
        if (a.items[i].Kind != b.items[i].Kind || a.items[i].Name != b.items[i].Name
            || a.items[i].Text != b.items[i].Text || a.items[i].Changed != b.items[i].Changed)
            return false;
    return true;
}

std::string Trimmed(const std::string& text)
{
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string TrimmedEnd(const std::string& text)
{
    return text.substr(0, text.find_last_not_of(" \r\n") + 1);
}

// A text written in the game's code and read again.
std::string AsCodeHoldsIt(const std::string& text)
{
    std::unique_ptr<TMemoryStream> bytes(EncodeText(text));
    std::string back;
    DecodeText(bytes.get(), back);
    return back;
}

std::vector<uint8_t> Plain(const TMemoryStream& stored)
{
    return LZSDecompressFast(stored)->Bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (fuzzsupport::UseInProcessFunctions(), true);
    (void)ready;
    if (size < 4 || size > 100000)
        return 0;
    FuzzedDataProvider in(data, size);
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    const uint16_t pick = in.ConsumeIntegral<uint16_t>();
    const std::string newText = in.ConsumeRandomLengthString(120);
    const std::string newName = in.ConsumeRandomLengthString(24);
    std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();
    // Literals only: the encoders have their own target, and their match
    // search would take most of each run here.
    LZSMethod = MatchFinderNone;

    // Bit 0: the input is the stored form itself; otherwise a plain field.
    std::vector<uint8_t> stored = file;
    if (!(choice & 1))
        stored = LZSCompressBuffer(file.data(), file.size(), MatchFinderNone);
    std::unique_ptr<TFF7Level> level = TryLoad(stored);
    if (!level)
        return 0;
    if (!level->Decompressed) {
        FUZZ_CHECK(level->ItemCount() == 0, "no items without data");
        return 0;
    }
    std::vector<uint8_t> plain;
    LZSDecodeBuffer(stored.data(), stored.size(), plain);
    FUZZ_CHECK(level->GetDecompressed()->Bytes() == plain, "the decompressed copy is the data as stored");

    // Unchanged, the save is the file as it came in either mode.
    for (const bool fixed : { false, true }) {
        level->FixLengths = fixed;
        TMemoryStream out;
        level->SaveToStream(out);
        FUZZ_CHECK(Plain(out) == plain, "an unchanged save writes the file as it came");
    }
    if (level->ItemCount() == 0)
        return 0;

    std::unique_ptr<TFF7Level> base = TryLoad(stored);
    FUZZ_CHECK(base && base->ItemCount() == level->ItemCount(), "the same data loads the same way twice");

    const int index = pick % level->ItemCount();
    TFF7TextItem item = level->GetItem(index);
    item.Text = newText;
    if (item.Kind == ikSpeech && (choice & 8))
        item.Name = newName;
    level->FixLengths = choice & 4;
    level->SetItem(index, item);
    if (choice & 16)
        level->Music = static_cast<uint8_t>(pick >> 8);
    const Snapshot before = Take(*level);

    TMemoryStream out;
    out.WriteBuffer("pre", 3);
    try {
        level->SaveToStream(out);
    } catch (const EFF7Error&) {
        FUZZ_CHECK(out.ToString() == "pre", "a refused save writes nothing");
        FUZZ_CHECK(Same(before, Take(*level)), "a refused save leaves the level untouched");
        return 0;
    }
    FUZZ_CHECK(Same(before, Take(*level)), "a save leaves the level untouched");
    TMemoryStream written(out.ToString().substr(3));
    std::unique_ptr<TFF7Level> again;
    try {
        again = TFF7Level::CreateFromStream(written);
    } catch (const Exception& e) {
        FUZZ_CHECK(false, std::string("a saved level loads: ") + e.what());
    }
    FUZZ_CHECK(again->ItemCount() == level->ItemCount(), "a saved level has the same items");
    for (int i = 0; i < level->ItemCount(); ++i) {
        const TFF7TextItem want = level->GetItem(i);
        const TFF7TextItem got = again->GetItem(i);
        const bool last = i == level->ItemCount() - 1;
        if (want.Changed) {
            if (level->FixLengths)
                continue; // cut or padded to its old length
            // A changed item that was saved comes back as typed, as far as
            // the text code holds its characters; the line break that ends
            // it is dropped, and so are the last text's trailing spaces and
            // line breaks.
            std::string text = want.Text;
            if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                text.erase(text.size() - 2);
            text = AsCodeHoldsIt(text);
            std::string read = got.Text;
            if (last) {
                text = TrimmedEnd(text);
                read = TrimmedEnd(read);
            }
            FUZZ_CHECK(got.Kind == want.Kind && read == text
                    && (want.Kind != ikSpeech || got.Name == AsCodeHoldsIt(want.Name)),
                "a changed item that was saved comes back as typed");
            continue;
        }
        // The search for the block steps back over the space bytes in front
        // of the music block, so where the last string ends can move over
        // them when other strings change: its trailing spaces may differ.
        FUZZ_CHECK(got.Kind == want.Kind && got.Name == want.Name
                       && (last ? Trimmed(got.Text) == Trimmed(want.Text) : got.Text == want.Text),
                   "an unchanged item comes back the same");
    }

    // The diff record of the changed level applies to the unchanged one.
    std::unique_ptr<TMemoryStream> record;
    try {
        record = level->MakeDiff(*base);
    } catch (const EFF7Error&) {
        return 0;
    }
    if (!record)
        return 0;
    std::unique_ptr<TFF7Level> target = TryLoad(stored);
    record->SetPosition(0);
    bool applied = false;
    try {
        applied = target->ApplyDiff(*record);
    } catch (const Exception& e) {
        FUZZ_CHECK(false, std::string("a record made here applies: ") + e.what());
    }
    FUZZ_CHECK(applied, "a record applies to the level it was made against");
    for (int i = 0; i < level->ItemCount(); ++i) {
        const TFF7TextItem want = level->GetItem(i);
        const TFF7TextItem got = target->GetItem(i);
        if (want.Name.size() > 255)
            continue;
        FUZZ_CHECK(got.Kind == want.Kind && got.Text == want.Text, "the record carries the texts");
    }
    return 0;
}
