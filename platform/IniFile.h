// Settings files in the INI form the original program wrote: "[section]"
// lines, then "key=value" lines. Sections and keys compare without regard to
// ASCII case; values are plain text (trimmed of surrounding blanks, nothing
// unquoted or unescaped). Every call reads the file as it is now and every
// write goes to disk at once, through a temporary file and a rename, so two
// IniFile objects on one file never undo each other's changes and a failed
// write leaves the old file as it was. A caller writing many keys at once
// (the program at exit) may gather them with BeginUpdate/UpdateFile, so the
// file is rewritten once instead of once per key.
//
// The file is outside input: lines of any length or content are tolerated,
// lines the format does not know are kept as they are when the file is
// rewritten, and a file too large to be a settings file is treated as empty
// (and never overwritten).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellplatform {

class IniFile {
public:
    // A bare file name ("VELLAMOR.INI") means that file in ConfigFolder(),
    // matched there without regard to case; a name holding "/" is used as
    // given. Nothing is read or created yet.
    explicit IniFile(const std::string& fileName);

    // The file's full path.
    const std::string& FileName() const { return path_; }

    // The value of the first key of that name in the first section of that
    // name; def when the file, section or key is missing.
    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    // A decimal integer (optional sign; "$" or "0x" for hexadecimal), in the
    // 32-bit range; def when missing or when the text does not convert.
    int ReadInteger(const std::string& section, const std::string& key, int def) const;
    // True for any non-zero integer, false for zero; def otherwise.
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;

    // Sets the key (keeping the spelling of an existing key and section), adds
    // the section at the end when missing. Line breaks in the value become
    // blanks. Raises EIniFileException ("Unable to write to <path>") when the
    // file cannot be written, and for a section name holding "]" or a line
    // break, or an empty key or one holding "=" or a line break.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    // Writes the decimal text.
    void WriteInteger(const std::string& section, const std::string& key, int value);
    // Writes "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // Section names in file order (a name repeated in the file is listed once).
    std::vector<std::string> ReadSections() const;
    // Key names of the section in file order.
    std::vector<std::string> ReadSection(const std::string& section) const;
    // "key=value" lines of the section in file order.
    std::vector<std::string> ReadSectionValues(const std::string& section) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;

    // Removes every section of that name with its lines; nothing happens (and
    // nothing is written) when there is none. Raises as WriteString.
    void EraseSection(const std::string& section);
    // Removes the key's lines from the sections of that name. Raises as WriteString.
    void DeleteKey(const std::string& section, const std::string& key);

    // From here on this object's reads and writes work on a copy of the file
    // in memory; nothing reaches the disk until UpdateFile.
    void BeginUpdate();
    // Writes what BeginUpdate gathered (one rewrite of the file) and returns to
    // writing through at once. Does nothing outside a BeginUpdate. Raises as
    // WriteString; the gathered changes are dropped either way.
    void UpdateFile();

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;
    ~IniFile();

private:
    struct Lines;
    // The value of the first matching key, or nothing when the file, section or key is missing.
    std::optional<std::string> FindValue(const std::string& section, const std::string& key) const;
    Lines Load() const;
    void Save(const Lines& lines) const;
    Lines LoadFromDisk() const;
    void SaveToDisk(const Lines& lines) const;

    std::string path_;
    // The gathered copy between BeginUpdate and UpdateFile.
    mutable std::unique_ptr<Lines> pending_;
};

} // namespace vellplatform
