// The editing functions that the editor's library (libzarni.so) exports by
// name. Other modules never link these symbols: they look them up by name in
// their library list (see gamedata/ZarniUtil.h, whose routine types these
// declarations match), so that a library placed in the program folder can
// supply newer versions. A library offering its own versions exports the same
// names with the same declarations.
//
// Objects a function returns are new and belong to the caller. Exceptions of
// the system's hierarchy (base/VellExceptions.h) pass through to the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/VellExport.h"

class TStream;
class TMemoryStream;
class QImage;
struct TTextSectionInfo;

// Finds the dialogue block of the decompressed field file in stream: returns a
// new memory stream with its string bytes; offsets is set to a new list of the
// string offsets; info's Threshold is read and the rest filled in. Raises
// EReadError when the file's layout points outside its data.
VELL_API TMemoryStream* DU7Ze_ExtractText(TStream* stream, std::vector<int32_t>*& offsets, TTextSectionInfo& info);

// Replaces text with the display text of every game byte of stream, from
// position 0 to its end.
VELL_API void DU7Ze_DecodeText(TStream* stream, std::string& text);

// The game bytes of a display text, in a new memory stream positioned at its end.
VELL_API TMemoryStream* DU7Ze_EncodeText(const std::string& text);

// The background of the decompressed field file held in stream, as a new image
// in QImage::Format_RGB555 (null image for a width or height of 0). Raises
// EReadError for data too short for its header, counts or tile records, and
// EFF7Error for a picture too large to decode.
VELL_API QImage* DU7Ze_GetBackground(TMemoryStream* stream);

// Points every table-of-contents record of the archive at a data entry of its
// own name. The name is cut to 255 characters. Raises ELGPError naming the
// records that still point at no data when no data entry carries their names
// (after writing what it could mend).
VELL_API void LGPRepair(const std::string& archive);

// Builds an archive at output from every file of folder (names cut to 255
// characters). Answers false, with nothing written or deleted, when
// useValidation asks for a validation block, which cannot be supplied; raises
// for every other failure, leaving output and the sources as they were.
VELL_API bool LGPCreate(const std::string& folder, const std::string& output, bool deleteSources,
                        bool useValidation);

// Removes the unused space of an archive (name cut to 255 characters).
VELL_API void LGPPack(const std::string& archive);

// This library's 64-bit file version, as a floating-point number: four 16-bit
// words, from the least significant minor, major, build, release. 0 when the
// library's file carries no version record.
VELL_API double DU7Ze_EditorVersion();
