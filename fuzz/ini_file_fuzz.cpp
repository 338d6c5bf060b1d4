// The settings file reader and writer on any file content: reading never
// fails, a written key reads back as written, every other key keeps its
// value, and erasing a section or deleting a key touches nothing else.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/VellExceptions.h"
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

using vellplatform::IniFile;

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t") + 1 - a);
}

using Values = std::map<std::pair<std::string, std::string>, std::string>;

// Every (section, key) the file offers, by lower-case names, with the value a
// read gives.
Values ReadAll(const IniFile& ini)
{
    Values v;
    for (const std::string& section : ini.ReadSections()) {
        FUZZ_CHECK(ini.SectionExists(section), "a listed section exists");
        const std::vector<std::string> keys = ini.ReadSection(section);
        for (const std::string& key : keys) {
            FUZZ_CHECK(ini.ValueExists(section, key), "a listed key exists");
            v[{ Lower(Trim(section)), Lower(Trim(key)) }] = ini.ReadString(section, key, "\x01missing");
        }
        (void)ini.ReadSectionValues(section);
    }
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Every read reads the file again: kept small.
    if (size < 2 || size > 4096)
        return 0;
    FuzzedDataProvider in(data, size);
    const uint8_t op = in.ConsumeIntegral<uint8_t>();
    const std::string section = in.ConsumeRandomLengthString(16);
    const std::string key = in.ConsumeRandomLengthString(16);
    const std::string value = in.ConsumeRandomLengthString(32);
    const std::vector<uint8_t> file = in.ConsumeRemainingBytes<uint8_t>();

    const std::string path = fuzzsupport::ScratchFolder() + "settings.ini";
    fuzzsupport::WriteFile(path, file);
    IniFile ini(path);
    const Values before = ReadAll(ini);
    (void)ini.ReadInteger(section, key, 7);
    (void)ini.ReadBool(section, key, true);
    if (op & 8)
        ini.BeginUpdate();

    Values want = before;
    try {
        switch (op % 3) {
        case 0: {
            ini.WriteString(section, key, value);
            std::string stored = value;
            for (char& c : stored)
                if (c == '\r' || c == '\n')
                    c = ' ';
            FUZZ_CHECK(ini.ReadString(section, key, "\x01missing") == Trim(stored), "a written key reads back");
            want[{ Lower(Trim(section)), Lower(Trim(key)) }] = Trim(stored);
            break;
        }
        case 1:
            ini.EraseSection(section);
            FUZZ_CHECK(!ini.SectionExists(section), "an erased section is gone");
            for (auto it = want.begin(); it != want.end();)
                it = it->first.first == Lower(Trim(section)) ? want.erase(it) : std::next(it);
            break;
        default:
            ini.DeleteKey(section, key);
            FUZZ_CHECK(!ini.ValueExists(section, key), "a deleted key is gone");
            want.erase({ Lower(Trim(section)), Lower(Trim(key)) });
            break;
        }
    } catch (const EIniFileException&) {
        // Refused names: nothing written (a gathered update still rewrites
        // the file once, with the same settings).
        ini.UpdateFile();
        if (!(op & 8))
            FUZZ_CHECK(fuzzsupport::ReadFile(path) == file, "a refused write changes nothing");
        FUZZ_CHECK(ReadAll(IniFile(path)) == before, "a refused write changes no setting");
        return 0;
    }
    ini.UpdateFile();
    IniFile reread(path);
    const Values after = ReadAll(reread);
    for (const auto& [names, v] : want) {
        const auto it = after.find(names);
        FUZZ_CHECK(it != after.end() && it->second == v, "every other key keeps its value");
    }
    FUZZ_CHECK(after.size() == want.size(), "no key appears or vanishes but the one asked");
    return 0;
}
