// The system functions of the utility library: folders, size text, colour,
// global memory blocks, minimum and maximum, version information and the
// file lookup. They keep no state and take no lock.
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "platform/VersionNote.h"
#include "vellamor/VellamorApi.h"

namespace {

// "%.2n": two decimals, rounded, with the locale's decimal point and thousands
// separator.
std::string FormatNumber2(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string digits = buffer;
    std::string sign;
    // The sign is set aside so that grouping counts digits only and no separator can land right
    // after a minus.
    if (!digits.empty() && digits[0] == '-') {
        sign = "-";
        digits.erase(0, 1);
    }
    const size_t dot = digits.find('.');
    std::string whole = digits.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : digits.substr(dot + 1);

    const lconv* conv = std::localeconv();
    const std::string decimalPoint = conv && conv->decimal_point && *conv->decimal_point ? conv->decimal_point : ".";
    const std::string thousands = conv && conv->thousands_sep ? conv->thousands_sep : "";
    const int group = conv && conv->grouping && conv->grouping[0] > 0 ? conv->grouping[0] : 3;
    if (!thousands.empty()) {
        // Working from the right keeps the positions still to come valid. With groups of three,
        // "1234567" gets separators at 4 and then at 1, giving 1,234,567; stopping at 0 avoids a
        // leading one.
        for (int pos = static_cast<int>(whole.size()) - group; pos > 0; pos -= group)
            whole.insert(static_cast<size_t>(pos), thousands);
    }
    return sign + whole + decimalPoint + fraction;
}

std::string VersionText(const std::optional<vellplatform::FileVersion>& version)
{
    if (!version)
        return "unknown";
    char buffer[64];
    std::snprintf(
        buffer, sizeof buffer, "%d.%d.%d build %d", version->major, version->minor, version->release, version->build);
    return buffer;
}

// An ordinary, visible file: what a find for plain files returns.
bool StatOrdinaryFile(const std::string& path, const std::string& name, struct stat& st)
{
    // Names starting with a dot count as hidden and are refused before the disk is asked.
    if (name.empty() || name[0] == '.')
        return false;
    // The stat call follows symbolic links, so a link to a regular file passes and reports its
    // target's size and time.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void FillSearchRec(const std::string& name, const struct stat& st, TVellSearchRec& rec)
{
    rec.name = name;
    rec.size = static_cast<int64_t>(st.st_size);
    rec.time = static_cast<int64_t>(st.st_mtime);
    // Read-only reflects the owner's write bit alone, not whether this process may write the file.
    rec.attr = kVellAttrArchive | ((st.st_mode & S_IWUSR) ? 0 : kVellAttrReadOnly);
}

} // namespace

std::string Vell_TempPath()
{
    return vellplatform::TempFolder();
}

std::string Vell_WindowsPath()
{
    return vellplatform::ConfigFolder();
}

std::string Vell_FileSizeStr(int64_t size)
{
    // Negative sizes also end here and are printed as plain byte counts.
    if (size < 1024)
        return std::to_string(size) + " bytes";
    if (size < 102400)
        return FormatNumber2(static_cast<double>(size) / 1024.0) + " KB";
    // From 100 KB up to 1 MB the division is whole and cuts off the remainder: 103423 bytes give
    // "100 KB", whereas 1536 bytes take the branch above and show two decimals.
    if (size < 1048576)
        return std::to_string(size / 1024) + " KB";
    if (size < 1073741824)
        return FormatNumber2(static_cast<double>(size) / 1048576.0) + " MB";
    return FormatNumber2(static_cast<double>(size) / 1073741824.0) + " GB";
}

uint32_t Vell_MakeColor(uint8_t red, uint8_t green, uint8_t blue)
{
    // Red lies in the lowest byte and blue in the third, so 1, 2, 3 gives 197121, or 0x030201. The
    // top byte stays zero.
    return uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u;
}

void Vell_GlobalGetMem(void*& block, uint32_t size)
{
    // The memory comes zeroed, and block is null if the allocation fails. The old pointer is
    // overwritten without being freed, so the caller must release it beforehand.
    block = std::calloc(1, size);
}

void Vell_GlobalFreeMem(void*& block)
{
    std::free(block);
    // Clearing the caller's pointer makes a second call harmless, since freeing null does nothing.
    // Other copies of the pointer are left dangling.
    block = nullptr;
}

int32_t Vell_Max(int32_t a, int32_t b)
{
    return b < a ? a : b;
}

int32_t Vell_Min(int32_t a, int32_t b)
{
    return b > a ? a : b;
}

float Vell_MaxF(float a, float b)
{
    // A comparison with NaN is false, so b is returned whenever either value is NaN, and the
    // argument order then matters. Vell_MinF behaves the same way.
    return a > b ? a : b;
}

float Vell_MinF(float a, float b)
{
    return a < b ? a : b;
}

uint64_t Vell_AppVersion()
{
    const auto version = vellplatform::ReadFileVersion(vellplatform::ProgramPath());
    if (!version)
        return 0;
    // The most significant half goes into the low 32 bits and the least significant into the high
    // ones, so callers must unpack it in that order. Widening before the shift is needed because a
    // 32-bit value cannot be shifted by 32.
    return uint64_t(version->MostSignificant()) | (uint64_t(version->LeastSignificant()) << 32);
}

std::string Vell_ReadVersionInfo()
{
    return VersionText(vellplatform::ReadFileVersion(vellplatform::ProgramPath()));
}

std::string Vell_ReadFileVersionInfo(const std::string& fileName)
{
    if (fileName.empty())
        return "unknown";
    return VersionText(vellplatform::ReadFileVersion(fileName));
}

bool Vell_GetFileRec(const std::string& fileName, TVellSearchRec& rec)
{
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
    const std::string mask = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    // An empty name or one ending in a slash names no file.
    if (mask.empty())
        return false;

    struct stat st { };
    // A name without wildcards is looked up directly, which saves listing the folder. If that
    // fails, the name still goes through the listing below as a mask.
    if (mask.find_first_of("*?") == std::string::npos && StatOrdinaryFile(fileName, mask, st)) {
        FillSearchRec(mask, st, rec);
        return true;
    }

    // Listed in name order, so "the first match" is the same on every run.
    for (const vellplatform::FolderEntry& entry : vellplatform::ListFolder(folder, mask)) {
        // Folders and dot names that match the mask are passed over, and the search goes on to the
        // next entry.
        if (StatOrdinaryFile(folder + entry.name, entry.name, st)) {
            FillSearchRec(entry.name, st, rec);
            return true;
        }
    }
    // When nothing is found, rec keeps the contents it had before the call.
    return false;
}
