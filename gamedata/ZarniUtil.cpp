/*
 * Binds the editing functions by name from the loaded libraries, ranks those libraries by version,
 * gathers their tools and keeps the character translation tables. ZarniUtilStart binds first and
 * sorts afterwards, because binding goes by folder order while the tool list follows the version
 * ranking. InitPlugins then walks the sorted list and loads or resets the translation. The results
 * live in globals shared by all these routines, and ZarniUtilStop frees the tool list.
 */
#include "gamedata/ZarniUtil.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "platform/Module.h"

namespace {

constexpr std::array<unsigned char, 256> IdentityTable()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = static_cast<unsigned char>(c);
    return table;
}

}  // namespace

// Filled by AcquireEditingFunctions. A slot may stay null, so callers should go through the
// accessor methods, which raise EMissingFunction instead of handing out a null pointer.
TEditingFunctions EditingFunctions;
uint64_t MaxEditorVersion = 0;
// Owned here: made by ZarniUtilStart or InitPlugins, whichever finds it null, and deleted by
// ZarniUtilStop. Each line pairs a caption with its entry routine.
TStringList* PluginList = nullptr;
bool TransActive = false;
std::array<unsigned char, 256> TransMap = IdentityTable();
std::array<unsigned char, 256> TransInverse = IdentityTable();

namespace {

template <typename Proc>
Proc Checked(Proc proc, const char* name)
{
    if (!proc)
        throw EMissingFunction(std::string("Editing function ") + name +
                               " is not available: no library in the program folder exports it");
    return proc;
}

uint16_t Word(uint64_t version, int index)
{
    // Index 0 is the least significant word. The version 1.2.3 build 4 is stored as
    // 0x0003000400010002, whose word 3 is the release, 3.
    return static_cast<uint16_t>(version >> (16 * index));
}
// Word positions inside a version value.
constexpr int kMinorWord = 0;
constexpr int kMajorWord = 1;
constexpr int kBuildWord = 2;
constexpr int kReleaseWord = 3;

// The version a library reports, 0 when it exports none of its own. A foreign
// library's answer is outside input: anything that is not a whole number in
// range counts as 0, and a library whose export throws ranks as having none.
uint64_t LibraryVersion(void* handle)
{
    auto proc = reinterpret_cast<TEditorVersionProc>(vellplatform::ModuleExport(handle, "DU7Ze_EditorVersion"));
    if (!proc)
        return 0;
    double value = 0;
    try {
        value = proc();
    } catch (...) {
        return 0;
    }
    // Written as a negated comparison so that NaN is refused as well. The upper limit is 2^64,
    // from which on the conversion to uint64_t would be undefined.
    if (!(value >= 0) || value >= 18446744073709551616.0)
        return 0;
    return static_cast<uint64_t>(value);
}

void NoteVersion(uint64_t version)
{
    // A negative answer means the first version ranks ahead, so this raises the maximum. A plain
    // integer comparison would be wrong, as the release sits above the major number in the value.
    if (CompareEditorVersions(version, MaxEditorVersion) < 0)
        MaxEditorVersion = version;
}

void ResetTranslation()
{
    TransActive = false;
    TransMap = IdentityTable();
    TransInverse = IdentityTable();
}

std::string Translate(const std::string& text, const std::array<unsigned char, 256>& map)
{
    if (!TransActive)
        return text;
    std::string out = text;
    for (char& ch : out)
        ch = static_cast<char>(map[static_cast<unsigned char>(ch)]);
    return out;
}

unsigned char AsciiUpper(unsigned char c)
{
    // Works on ASCII letters alone, whatever the locale; bytes from 0x80 up come back unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

unsigned char AsciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

}  // namespace

TExtractTextProc TEditingFunctions::ExtractText() const
{
    // The name here is the record's own member, the bound pointer, not a linked function. It is
    // checked at every call, so a missing export raises when the function is wanted, not at
    // start-up. The other accessors work alike.
    return Checked(DU7Ze_ExtractText, "DU7Ze_ExtractText");
}

TDecodeTextProc TEditingFunctions::DecodeText() const
{
    return Checked(DU7Ze_DecodeText, "DU7Ze_DecodeText");
}

TEncodeTextProc TEditingFunctions::EncodeText() const
{
    return Checked(DU7Ze_EncodeText, "DU7Ze_EncodeText");
}

TGetBackgroundProc TEditingFunctions::GetBackground() const
{
    return Checked(DU7Ze_GetBackground, "DU7Ze_GetBackground");
}

TLGPRepairProc TEditingFunctions::Repair() const
{
    return Checked(LGPRepair, "LGPRepair");
}

TLGPCreateProc TEditingFunctions::Create() const
{
    return Checked(LGPCreate, "LGPCreate");
}

TLGPPackProc TEditingFunctions::Pack() const
{
    return Checked(LGPPack, "LGPPack");
}

uint64_t EditorVersionValue(uint16_t major, uint16_t minor, uint16_t release, uint16_t build)
{
    return uint64_t(minor) | (uint64_t(major) << 16) | (uint64_t(build) << 32) | (uint64_t(release) << 48);
}

void AcquireEditingFunctions()
{
    DebugLogWrite("ZarniUtil: Acquiring editing functions");
    // Bound while the list is still in folder order: the first library of the
    // folder that exports a name supplies it, whatever its version.
    TEditingFunctions& f = EditingFunctions;
    f.DU7Ze_ExtractText = reinterpret_cast<TExtractTextProc>(VellProc("DU7Ze_ExtractText"));
    f.DU7Ze_DecodeText = reinterpret_cast<TDecodeTextProc>(VellProc("DU7Ze_DecodeText"));
    f.DU7Ze_EncodeText = reinterpret_cast<TEncodeTextProc>(VellProc("DU7Ze_EncodeText"));
    f.DU7Ze_GetBackground = reinterpret_cast<TGetBackgroundProc>(VellProc("DU7Ze_GetBackground"));
    f.LGPRepair = reinterpret_cast<TLGPRepairProc>(VellProc("LGPRepair"));
    f.LGPPack = reinterpret_cast<TLGPPackProc>(VellProc("LGPPack"));
    f.LGPCreate = reinterpret_cast<TLGPCreateProc>(VellProc("LGPCreate"));

    DebugLogWrite("ZarniUtil: Prioritising editing function sources");
    // Cleared first, since NoteVersion can only raise it and a repeated call would otherwise keep
    // an old maximum.
    MaxEditorVersion = 0;
    // The highest version gets a pass of its own: the sort never compares a
    // list of one library, and with it the maximum would stay 0.
    TStringList& libraries = LibraryList();
    for (int i = 0; i < libraries.Count(); ++i)
        NoteVersion(LibraryVersion(libraries.Objects(i)));
    // Must follow the bindings above, which depend on the unsorted order. From here on the highest
    // version comes first, and InitPlugins relies on that for its choice between equal captions.
    SortLibraries(CompareLibraries);

    DebugLogWrite("ZarniUtil: Installed libaries:");
    TStringList& ranked = LibraryList();
    for (int i = 0; i < ranked.Count(); ++i)
        DebugLogWrite("   Library " + ranked.Strings(i));
    DebugLogWrite("ZarniUtil: Init done");
}

int CompareEditorVersions(uint64_t a, uint64_t b)
{
    // The words are compared by importance, not by position: 2.0.0 ranks ahead of 1.9.5 on the
    // major number alone, and the build decides only when the other three are equal.
    for (int word : {kMajorWord, kMinorWord, kReleaseWord, kBuildWord}) {
        const uint16_t wa = Word(a, word);
        const uint16_t wb = Word(b, word);
        if (wa != wb)
            return wa > wb ? -1 : 1;
    }
    return 0;
}

int CompareLibraries(void* handle1, void* handle2)
{
    const uint64_t v1 = LibraryVersion(handle1);
    const uint64_t v2 = LibraryVersion(handle2);
    // Comparing also updates MaxEditorVersion. Each comparison asks both libraries for their
    // version again.
    NoteVersion(v1);
    NoteVersion(v2);
    return CompareEditorVersions(v1, v2);
}

std::string EditorVersionText()
{
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d build %d", int(Word(MaxEditorVersion, kMajorWord)),
                  int(Word(MaxEditorVersion, kMinorWord)), int(Word(MaxEditorVersion, kReleaseWord)),
                  int(Word(MaxEditorVersion, kBuildWord)));
    return text;
}

void LoadTranslation(TStream& stream)
{
    // Done before reading, so that a failure while loading leaves translation off with identity
    // tables. The inverse also depends on it: characters that nothing maps to keep the identity
    // set here.
    ResetTranslation();
    TStringList lines;
    lines.LoadFromStream(stream);

    // The first line naming a character, without regard to ASCII case, gives
    // its value.
    std::array<bool, 256> found{};
    std::array<std::string, 256> values;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string name = lines.Names(i);
        if (name.size() != 1)
            continue;
        const unsigned char ch = static_cast<unsigned char>(name[0]);
        // A line "a=x" also claims "A", so a later "A=y" is ignored. The found flag makes the
        // first line win, and also covers the repeats among these three forms.
        for (unsigned char c : {ch, AsciiUpper(ch), AsciiLower(ch)})
            if (!found[c]) {
                found[c] = true;
                values[c] = lines.ValueFromIndex(i);
            }
    }
    // Only the first character of a value counts, and an empty value leaves the character as it
    // is.
    for (int c = 0; c < 256; ++c)
        TransMap[c] = values[c].empty() ? static_cast<unsigned char>(c) : static_cast<unsigned char>(values[c][0]);
    // A character that no character maps to keeps itself: were it 0, it would
    // encode to the game's end byte and cut the string it appears in. Among
    // characters mapping to the same one, the highest wins.
    for (int c = 0; c < 256; ++c)
        TransInverse[TransMap[c]] = static_cast<unsigned char>(c);
    // Set last, once both tables are complete, because Translate goes by this flag.
    TransActive = true;
}

void InitPlugins()
{
    if (!PluginList)
        PluginList = new TStringList();
    PluginList->Clear();
    DebugLogWrite("Init plugins");

    TStringList& libraries = LibraryList();
    for (int i = 0; i < libraries.Count(); ++i) {
        auto getPlugins =
            reinterpret_cast<TGetPluginsProc>(vellplatform::ModuleExport(libraries.Objects(i), "Zarni_GetPlugins"));
        if (!getPlugins)
            continue;
        // Each library fills a list of its own, so one that throws halfway adds none of its tools.
        TStringList scratch;
        try {
            getPlugins(&scratch);
        } catch (const std::exception& e) {
            // One broken library must not cost the user every other tool.
            DebugLogWrite(ExceptionLogLine(e));
            continue;
        } catch (...) {
            continue;
        }
        for (int j = 0; j < scratch.Count(); ++j) {
            const std::string& caption = scratch.Strings(j);
            // The first library to offer a caption keeps it; after the sort that is the one with
            // the highest version.
            if (PluginList->IndexOf(caption) >= 0)
                continue;
            PluginList->AddObject(caption, scratch.Objects(j));
            DebugLogWrite(" Plugin function " + caption + " found in library " + libraries.Strings(i));
        }
    }
    DebugLogWrite("Plugins ready");

    std::unique_ptr<TStream> table(VellStream("Trans_Table"));
    if (table)
        LoadTranslation(*table);
    else
        ResetTranslation();
}

std::string TranslateOut(const std::string& text)
{
    return Translate(text, TransMap);
}

std::string TranslateIn(const std::string& text)
{
    return Translate(text, TransInverse);
}

void ZarniUtilStart()
{
    AcquireEditingFunctions();
    if (!PluginList)
        PluginList = new TStringList();
}

void ZarniUtilStop()
{
    delete PluginList;
    // Set to null so that a later ZarniUtilStart or InitPlugins makes a new list instead of using
    // the deleted one.
    PluginList = nullptr;
}
