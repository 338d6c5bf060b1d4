// The bodies of libzarni.so's exports: thin wrappers over the text code, the
// background decoder and the archive routines. Compiled into the editor's
// library itself, where the export macro makes them visible; the routine
// types of gamedata/ZarniUtil.h must stay in step with these declarations.
#include "gamedata/ZarniExports.h"

#include <optional>

#include <QImage>

#include "archive/lgpstruct.h"
#include "base/Streams.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "gamedata/ff7background.h"
#include "platform/ProgramInfo.h"
#include "platform/VersionNote.h"

namespace {

// Archive names arrive as short strings.
std::string ShortString(const std::string& s)
{
    return s.size() > 255 ? s.substr(0, 255) : s;
}

// Compile-time proof that the exports and the routine types callers bind them
// with agree.
static_assert(std::is_same_v<decltype(&DU7Ze_ExtractText), TExtractTextProc>);
static_assert(std::is_same_v<decltype(&DU7Ze_DecodeText), TDecodeTextProc>);
static_assert(std::is_same_v<decltype(&DU7Ze_EncodeText), TEncodeTextProc>);
static_assert(std::is_same_v<decltype(&DU7Ze_GetBackground), TGetBackgroundProc>);
static_assert(std::is_same_v<decltype(&LGPRepair), TLGPRepairProc>);
static_assert(std::is_same_v<decltype(&LGPCreate), TLGPCreateProc>);
static_assert(std::is_same_v<decltype(&LGPPack), TLGPPackProc>);
static_assert(std::is_same_v<decltype(&DU7Ze_EditorVersion), TEditorVersionProc>);

}  // namespace

VELL_API TMemoryStream* DU7Ze_ExtractText(TStream* stream, std::vector<int32_t>*& offsets, TTextSectionInfo& info)
{
    return ExtractRawText(stream, offsets, info);
}

VELL_API void DU7Ze_DecodeText(TStream* stream, std::string& text)
{
    DecodeText(stream, text);
}

VELL_API TMemoryStream* DU7Ze_EncodeText(const std::string& text)
{
    return EncodeText(text);
}

VELL_API QImage* DU7Ze_GetBackground(TMemoryStream* stream)
{
    if (!stream)
        throw EInvalidOperation("DU7Ze_GetBackground: no stream");
    return new QImage(RenderBackground(*stream));
}

VELL_API void LGPRepair(const std::string& archive)
{
    RepairLGP(ShortString(archive));
}

VELL_API bool LGPCreate(const std::string& folder, const std::string& output, bool deleteSources, bool useValidation)
{
    return CreateLGP(ShortString(folder), ShortString(output), deleteSources, useValidation);
}

VELL_API void LGPPack(const std::string& archive)
{
    PackLGP(ShortString(archive));
}

VELL_API double DU7Ze_EditorVersion()
{
    // The version of the file that holds this export: the library answers for
    // itself whichever program loaded it. The file does not change while it
    // is loaded, so it is read once.
    static const uint64_t version = [] {
        const std::string path = vellplatform::ModulePathOf(reinterpret_cast<const void*>(&DU7Ze_EditorVersion));
        const std::optional<vellplatform::FileVersion> v = vellplatform::ReadFileVersion(path);
        return v ? EditorVersionValue(v->major, v->minor, v->release, v->build) : uint64_t(0);
    }();
    return static_cast<double>(version);
}
