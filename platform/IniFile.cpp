/*
 * Turns settings text into a list of lines, answers queries by scanning that list, and changes the
 * file by editing the list and writing all of it back. Loading goes through Load and storing
 * through Save; these two alone choose between the disk and the in-memory copy in pending_, so the
 * query and edit methods work the same inside and outside an update. SectionOf and KeyOf are the
 * only judges of what a line means, and lines they do not recognise pass through an edit
 * untouched. Scans carry an inSection flag that starts false, so keys ahead of the first section
 * header belong to no section.
 */
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/StringList.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"

namespace vellplatform {

namespace {

    // Far beyond any settings file; a larger file is not one of ours, and reading
    // it whole on every call would be the only harm it could do.
    constexpr int64_t kMaxIniSize = 16 * 1024 * 1024;

    // Changes only the letters A to Z and ignores the locale, so bytes of other encodings pass
    // through as they are.
    char Fold(char c)
    {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }


    // Strips blanks and tabs only. Text made of nothing else gives "", because b then runs up to
    // e.
    std::string Trim(const std::string& s)
    {
        size_t b = 0, e = s.size();
        while (b < e && (s[b] == ' ' || s[b] == '\t'))
            ++b;
        while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
            --e;
        return s.substr(b, e - b);
    }

    // The section a line opens, if it is a section line.
    std::optional<std::string> SectionOf(const std::string& line)
    {
        const std::string t = Trim(line);
        if (t.empty() || t[0] != '[')
            return std::nullopt;
        const size_t close = t.find(']');
        // Text after the "]" is ignored, and without a "]" the rest of the line is the name: "[
        // Video ] x" and "[Video" both give "Video". "[]" is still a section, with an empty name.
        return Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    }

    struct KeyLine {
        std::string key, value;
    };

    // Splits at the first "=", so "a = b=c" gives key "a" and value "b=c". Comment lines, section
    // lines, lines without "=" and lines with an empty key give nothing.
    std::optional<KeyLine> KeyOf(const std::string& line)
    {
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '[')
            return std::nullopt;
        const size_t eq = t.find('=');
        if (eq == std::string::npos)
            return std::nullopt;
        KeyLine k { Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)) };
        if (k.key.empty())
            return std::nullopt;
        return k;
    }

    // Sets out only on success. The whole trimmed text must convert: "12x" is refused rather than
    // read as 12.
    bool ParseInteger(const std::string& text, int& out)
    {
        const std::string t = Trim(text);
        size_t i = 0;
        bool negative = false;
        // The sign comes before the base prefix, so "-$10" gives -16.
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            negative = t[i++] == '-';
        int base = 10;
        if (i < t.size() && t[i] == '$') {
            base = 16;
            ++i;
        } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
        // Refuses empty text as well as a sign or prefix with no digit after it.
        if (i >= t.size())
            return false;
        long long v = 0;
        for (; i < t.size(); ++i) {
            const char c = Fold(t[i]);
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return false;
            v = v * base + d;
            // Checked after each digit, so v is at most 2^32 before the next multiplication and
            // long long cannot overflow, however long the text is.
            if (v > 0x100000000LL)
                return false;
        }
        if (negative)
            v = -v;
        // Hexadecimal text may spell a negative number by its 32-bit pattern.
        if (base == 16 && !negative && v > INT_MAX && v <= 0xFFFFFFFFLL)
            v -= 0x100000000LL;
        // "$FFFFFFFF" has become -1 by now and passes; decimal "4294967295" and "-$FFFFFFFF" were
        // not wrapped and are refused here.
        if (v < INT_MIN || v > INT_MAX)
            return false;
        out = static_cast<int>(v);
        return true;
    }

    bool HasLineBreak(const std::string& s)
    {
        return s.find_first_of("\r\n") != std::string::npos;
    }

} // namespace

// The lines are held without their line ends; SaveToDisk adds those back in the style given by
// crlf.
struct IniFile::Lines {
    std::vector<std::string> text;
    bool crlf = false;
    bool unusable = false; // too large, or not a plain file
};

IniFile::IniFile(const std::string& fileName)
{
    // FindNameNoCase accepts only bare names, so a name with "/" must leave here first.
    if (fileName.find('/') != std::string::npos) {
        path_ = fileName;
        return;
    }
    const std::string folder = ConfigFolder();
    const std::string found = FindNameNoCase(folder, fileName);
    // When nothing matches, the given spelling is kept and becomes the name of the file that a
    // first write creates.
    path_ = folder + (found.empty() ? fileName : found);
}

// Defined here because Lines is incomplete in the header, and destroying the unique_ptr needs the
// complete type.
IniFile::~IniFile() = default;

// Hands out a copy even during an update, so an edit takes effect only once it is passed to Save.
IniFile::Lines IniFile::Load() const
{
    return pending_ ? *pending_ : LoadFromDisk();
}

void IniFile::Save(const Lines& lines) const
{
    if (pending_)
        *pending_ = lines;
    else
        SaveToDisk(lines);
}

void IniFile::BeginUpdate()
{
    // A second BeginUpdate keeps the copy already gathered; loading again would drop its changes.
    if (!pending_)
        pending_ = std::make_unique<Lines>(LoadFromDisk());
}

void IniFile::UpdateFile()
{
    if (!pending_)
        return;
    // Emptied before the write, so the object is back to writing through even when SaveToDisk
    // raises.
    const std::unique_ptr<Lines> gathered = std::move(pending_);
    SaveToDisk(*gathered);
}

IniFile::Lines IniFile::LoadFromDisk() const
{
    Lines lines;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file reads as an empty one that is not marked unusable, so a later write can
    // create it.
    if (fd < 0)
        return lines;
    struct stat st { };
    // Examines the open descriptor rather than the path, so the answer concerns the very file that
    // is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxIniSize) {
        ::close(fd);
        lines.unusable = true;
        return lines;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        bytes.append(buf, static_cast<size_t>(n));
        // The file may grow while we read it; stop at the same bound.
        if (static_cast<int64_t>(bytes.size()) > kMaxIniSize) {
            ::close(fd);
            lines.unusable = true;
            return lines;
        }
    }
    ::close(fd);
    // One CR LF anywhere makes the next rewrite use CR LF for every line, so mixed line ends
    // become uniform.
    lines.crlf = bytes.find("\r\n") != std::string::npos;
    std::string cur;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // CR, LF and the pair CR LF each end one line. The pair is skipped as a whole, or "a\r\nb"
        // would gain an empty line in the middle.
        if (c == '\r' || c == '\n') {
            lines.text.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    // Keeps a last line that has no line end; a file that does end with one gains no extra empty
    // line.
    if (!cur.empty())
        lines.text.push_back(cur);
    return lines;
}

void IniFile::SaveToDisk(const Lines& lines) const
{
    const std::string failure = "Unable to write to " + path_;
    // Such a file was loaded as having no lines, so writing it back would wipe its contents.
    if (lines.unusable)
        throw EIniFileException(failure);
    const char* eol = lines.crlf ? "\r\n" : "\n";
    std::string out;
    for (const std::string& l : lines.text) {
        out += l;
        out += eol;
    }
    // Callers need to handle only EIniFileException, whichever way the write failed.
    try {
        WriteWholeFile(path_, out.data(), out.size());
    } catch (const Exception&) {
        throw EIniFileException(failure);
    }
}

// Sections that repeat a name are searched as if they were one: a key missing from the first is
// still found in a later one, and the first match in file order wins.
std::optional<std::string> IniFile::FindValue(const std::string& section, const std::string& key) const
{
    const Lines lines = Load();
    bool inSection = false;
    for (const std::string& l : lines.text) {
        if (auto s = SectionOf(l)) {
            inSection = SameTextAscii(*s, Trim(section));
            continue;
        }
        if (!inSection)
            continue;
        if (auto k = KeyOf(l); k && SameTextAscii(k->key, Trim(key)))
            return k->value;
    }
    return std::nullopt;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key, const std::string& def) const
{
    return FindValue(section, key).value_or(def);
}

int IniFile::ReadInteger(const std::string& section, const std::string& key, int def) const
{
    int v = def;
    // A missing key reads as empty text, which ParseInteger refuses, so it ends in def just as
    // unreadable text does.
    return ParseInteger(ReadString(section, key, std::string()), v) ? v : def;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key, bool def) const
{
    // Words such as "true" do not convert and therefore give def.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    const std::string sec = Trim(section);
    const std::string k = Trim(key);
    // Refuses names that would not read back as written: a key starting with "[" would become a
    // section, one starting with ";" a comment, and "=" would move the split between key and
    // value.
    if (HasLineBreak(sec) || sec.find(']') != std::string::npos || k.empty() || HasLineBreak(k)
        || k.find('=') != std::string::npos || k[0] == '[' || k[0] == ';')
        throw EIniFileException("Unable to write to " + path_);
    std::string v = value;
    // A line break would end the line early and turn the rest of the value
    // into lines of its own, perhaps keys or sections.
    for (char& c : v)
        if (c == '\r' || c == '\n')
            c = ' ';

    Lines lines = Load();
    bool inSection = false;
    for (size_t i = 0; i < lines.text.size(); ++i) {
        if (auto s = SectionOf(lines.text[i])) {
            inSection = SameTextAscii(*s, sec);
            continue;
        }
        // Takes the same first match as FindValue, so the next read returns the new value. Later
        // duplicates stay as they are, and blanks around "=" are dropped.
        if (auto kl = inSection ? KeyOf(lines.text[i]) : std::nullopt; kl && SameTextAscii(kl->key, k)) {
            lines.text[i] = kl->key + "=" + v;
            Save(lines);
            return;
        }
    }
    // A new key goes to the end of the first section of that name, before the
    // blank lines that set it apart from the next one.
    for (size_t h = 0; h < lines.text.size(); ++h) {
        auto s = SectionOf(lines.text[h]);
        if (!s || !SameTextAscii(*s, sec))
            continue;
        // Ends up just past the last non-blank line of the section. With "[A]", "a=1", "", "[B]"
        // the new key goes in at index 2, ahead of the blank line; in an empty section it follows
        // the header.
        size_t insertAt = h + 1;
        for (size_t j = h + 1; j < lines.text.size() && !SectionOf(lines.text[j]); ++j)
            if (!Trim(lines.text[j]).empty())
                insertAt = j + 1;
        lines.text.insert(lines.text.begin() + static_cast<std::ptrdiff_t>(insertAt), k + "=" + v);
        Save(lines);
        return;
    }
    // Sets the new section apart with one blank line, unless the file is empty or already ends in
    // a blank one.
    if (!lines.text.empty() && !Trim(lines.text.back()).empty())
        lines.text.push_back(std::string());
    lines.text.push_back("[" + sec + "]");
    lines.text.push_back(k + "=" + v);
    Save(lines);
}

void IniFile::WriteInteger(const std::string& section, const std::string& key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const std::string& l : Load().text) {
        if (auto s = SectionOf(l)) {
            bool known = false;
            for (const std::string& n : names)
                known = known || SameTextAscii(n, *s);
            // The spelling of the first occurrence is the one returned.
            if (!known)
                names.push_back(*s);
        }
    }
    return names;
}

// Lines are rebuilt from the parsed key and value, so blanks around "=" are gone and comments are
// left out. A repeated key appears once for each of its lines.
std::vector<std::string> IniFile::ReadSectionValues(const std::string& section) const
{
    std::vector<std::string> out;
    bool inSection = false;
    for (const std::string& l : Load().text) {
        if (auto s = SectionOf(l)) {
            inSection = SameTextAscii(*s, Trim(section));
            continue;
        }
        if (inSection)
            if (auto k = KeyOf(l))
                out.push_back(k->key + "=" + k->value);
    }
    return out;
}

std::vector<std::string> IniFile::ReadSection(const std::string& section) const
{
    std::vector<std::string> keys;
    for (const std::string& kv : ReadSectionValues(section))
        keys.push_back(kv.substr(0, kv.find('=')));
    return keys;
}

bool IniFile::SectionExists(const std::string& section) const
{
    for (const std::string& l : Load().text)
        if (auto s = SectionOf(l); s && SameTextAscii(*s, Trim(section)))
            return true;
    return false;
}

bool IniFile::ValueExists(const std::string& section, const std::string& key) const
{
    // Answered from the parsed file: any value, whatever its text, means the key is there.
    return FindValue(section, key).has_value();
}

void IniFile::EraseSection(const std::string& section)
{
    Lines lines = Load();
    std::vector<std::string> kept;
    bool inSection = false;
    bool changed = false;
    for (const std::string& l : lines.text) {
        // The flag is updated before the line is judged, so the header goes together with its
        // section, as do the comments and blank lines below it.
        if (auto s = SectionOf(l))
            inSection = SameTextAscii(*s, Trim(section));
        if (inSection)
            changed = true;
        else
            kept.push_back(l);
    }
    // An unusable file has no lines to match, so erasing from it ends quietly here instead of
    // raising in SaveToDisk.
    if (!changed)
        return;
    lines.text = std::move(kept);
    Save(lines);
}

// Removes every duplicate of the key; if one were left, FindValue would return its value as though
// the key had not been deleted. The section header stays even when no key remains.
void IniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Lines lines = Load();
    std::vector<std::string> kept;
    bool inSection = false;
    bool changed = false;
    for (const std::string& l : lines.text) {
        if (auto s = SectionOf(l))
            inSection = SameTextAscii(*s, Trim(section));
        else if (inSection)
            if (auto k = KeyOf(l); k && SameTextAscii(k->key, Trim(key))) {
                changed = true;
                continue;
            }
        kept.push_back(l);
    }
    if (!changed)
        return;
    lines.text = std::move(kept);
    Save(lines);
}

} // namespace vellplatform
