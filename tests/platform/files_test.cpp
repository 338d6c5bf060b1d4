// Folders, listing with a mask, and case-insensitive names and paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/VellExceptions.h"
#include "platform/Files.h"
#include "tests/platform/ScratchFolder.h"

using namespace vellplatform;

namespace {

// Exercises the file helpers against real folders on disk, from mask matching and sorted listings
// to path lookup without case and the choice of settings and temporary folders. Each test that
// touches the disk builds its tree in a ScratchFolder, and the last group steers the helpers
// through environment variables. EnvGuard sets or removes such a variable and puts the old state
// back at the end of its scope. ScratchFolder reads TMPDIR too, so it has to be constructed before
// a guard changes that variable.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value)
        : name_(name)
    {
        // The old value is copied into a string, since a later setenv or unsetenv may invalidate
        // the pointer getenv returned.
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (old)
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvGuard()
    {
        // A variable that was unset before is removed again, not left behind as an empty string.
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the callers pass string
    // literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

std::vector<std::string> Names(const std::vector<FolderEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    return names;
}

// Uses lstat, so a symbolic link reports itself and not its target. If the call fails the mode
// stays 0, which no S_ISDIR check accepts.
mode_t ModeOf(const std::string& path)
{
    struct stat st { };
    ::lstat(path.c_str(), &st);
    return st.st_mode;
}

} // namespace

TEST(Files, MatchMask)
{
    // In "abcbc" the star has to stretch past the first "bc" to reach the one at the end. The long
    // run of "a" against many stars has no match, and a matcher that retries every split would
    // take very long to find that out.
    struct Case {
        const char* name;
        const char* mask;
        bool match;
    } cases[] = {
        { "libalpha.so", "*.so", true },
        { "LIBALPHA.SO", "*.so", true },
        { "libalpha.so.1", "*.so", false },
        { "a.zarniscript", "*.ZARNISCRIPT", true },
        { "x", "*", true },
        { "", "*", true },
        { "", "?", false },
        { "abc", "a?c", true },
        { "ac", "a?c", false },
        { "abcbc", "a*bc", true },
        { "abcbd", "a*bc", false },
        { "aaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*c", false },
        { "x.y.z", "*.*", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchMask(c.name, c.mask), c.match) << c.name << " ~ " << c.mask;
    // The third argument asks for an exact-case match.
    EXPECT_FALSE(MatchMask("ABC", "abc", true));
}

TEST(Files, ListFolderSortsWithoutCaseAndHidesDotNames)
{
    ScratchFolder dir;
    for (const char* n : { "libBeta.so", "libalpha.so", ".libhidden.so", "notes.txt", "Zed.SO" })
        dir.Write(n, "x");
    ::mkdir((dir / "libdir.so").c_str(), 0700);
    ::symlink("nowhere", (dir / "libbroken-link.so").c_str());
    // Ignoring case puts "libalpha.so" before "libBeta.so", though in plain byte order "B" (0x42)
    // comes before "a" (0x61). The broken link fits the mask but appears in neither this listing
    // nor the fuller one below.
    EXPECT_EQ(
        Names(ListFolder(dir.Path(), "*.so")), (std::vector<std::string> { "libalpha.so", "libBeta.so", "Zed.SO" }));
    ListOptions all;
    all.includeHidden = true;
    all.includeFolders = true;
    EXPECT_EQ(Names(ListFolder(dir.Path(), "*.so", all)),
        (std::vector<std::string> { ".libhidden.so", "libalpha.so", "libBeta.so", "libdir.so", "Zed.SO" }));
    const auto entries = ListFolder(dir.Path(), "*", all);
    EXPECT_TRUE(entries[0].isHidden);
    // A missing folder gives an empty list, not an exception.
    EXPECT_EQ(ListFolder(dir / "missing", "*").size(), 0u);
}

TEST(Files, FindNameNoCasePrefersTheExactSpelling)
{
    ScratchFolder dir;
    // The two spellings must be separate files, so this needs a file system that tells case apart.
    // At the second letter "O" (0x4F) sorts before "o" (0x6F), which decides the lookup that fits
    // neither spelling exactly.
    dir.Write("Control_Codes", "1");
    dir.Write("CONTROL_CODES", "2");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "control_codes"), "CONTROL_CODES"); // first in byte order
    EXPECT_EQ(FindNameNoCase(dir.Path(), "Control_Codes"), "Control_Codes");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "missing"), "");
    EXPECT_EQ(FindNameNoCase(dir.Path(), ""), "");
    EXPECT_EQ(FindNameNoCase(dir.Path(), "../x"), "");
}

TEST(Files, ResolvesGamePathsComponentByComponent)
{
    ScratchFolder dir;
    dir.Write("FF7/Data/Field/flevel.lgp", "x");
    dir.Write("FF7/Data/sound/AUDIO.FMT", "x");
    const std::string base = dir / "FF7";
    struct Case {
        const char* path;
        const char* expected; // relative to dir
    } cases[] = {
        { "/FF7/data/field/FLEVEL.LGP", "FF7/Data/Field/flevel.lgp" },
        { "\\ff7\\DATA\\FIELD\\flevel.lgp", "FF7/Data/Field/flevel.lgp" },
        { "/ff7/data/SOUND/audio.fmt", "FF7/Data/sound/AUDIO.FMT" },
        { "/ff7/data/field/", "FF7/Data/Field/" },
        { "/ff7/data/field/NEW.LGP", "FF7/Data/Field/NEW.LGP" },
        { "/ff7/missing/Deeper/x", "FF7/missing/Deeper/x" },
    };
    // Path() ends in "/" and each case starts with a separator, so the last character is cut off
    // to avoid a double one. Components found on disk take the spelling there; from the first
    // missing one on, the rest stays as it was given, as with "missing/Deeper/x".
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePathNoCase(dir.Path().substr(0, dir.Path().size() - 1) + c.path), dir / c.expected) << c.path;

    EXPECT_EQ(ResolvePathNoCase(base, "data\\field\\FLEVEL.LGP"), dir / "FF7/Data/Field/flevel.lgp");
    EXPECT_EQ(ResolvePathNoCase(base, "./data/./sound/audio.fmt"), dir / "FF7/Data/sound/AUDIO.FMT");
    // "data" goes one level down and the two ".." go two up, which ends above the base, so the
    // result is empty. Absolute paths get the same answer when a base is given.
    EXPECT_EQ(ResolvePathNoCase(base, "data\\..\\..\\secret"), "");
    EXPECT_EQ(ResolvePathNoCase(base, "/etc/passwd"), "");
    EXPECT_EQ(ResolvePathNoCase(base, "\\etc"), "");
    EXPECT_EQ(ResolvePathNoCase(""), "");
}

TEST(Files, BareNames)
{
    for (const char* good : { "control_codes", "MidiData0", "PREVIEW.IDX", "a.b.c" })
        EXPECT_TRUE(IsBareName(good)) << good;
    for (const char* bad : { "", "a/b", "a\\b", "..", "../x", "x..y", "/abs" })
        EXPECT_FALSE(IsBareName(bad)) << bad;
    // The explicit length keeps the zero byte in the string; without it the name would end at "a"
    // and pass as good.
    EXPECT_FALSE(IsBareName(std::string("a\0b", 3)));
}

TEST(Files, ConfigFolderFollowsXdgAndIsCreatedPrivate)
{
    ScratchFolder dir;
    {
        EnvGuard xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
        EXPECT_EQ(ConfigFolder(), dir / "xdg/vellamor/");
        EXPECT_TRUE(FolderExists(dir / "xdg/vellamor"));
        EXPECT_EQ(ModeOf(dir / "xdg/vellamor") & 0777, 0700u);
    }
    {
        // A relative XDG_CONFIG_HOME is ignored, and the folder falls back to .config under HOME,
        // just as when the variable is unset.
        EnvGuard xdg("XDG_CONFIG_HOME", "relative/ignored");
        EnvGuard home("HOME", (dir / "home").c_str());
        EXPECT_EQ(ConfigFolder(), dir / "home/.config/vellamor/");
    }
    {
        EnvGuard xdg("XDG_CONFIG_HOME", nullptr);
        EnvGuard home("HOME", (dir / "home2").c_str());
        EXPECT_EQ(ConfigFolder(), dir / "home2/.config/vellamor/");
    }
}

TEST(Files, TempFolders)
{
    ScratchFolder dir;
    {
        EnvGuard t("TMPDIR", nullptr);
        EXPECT_EQ(TempFolder(), "/tmp/");
    }
    EnvGuard t("TMPDIR", dir.Path().c_str());
    EXPECT_EQ(TempFolder(), dir.Path());
    const std::string priv = PrivateTempFolder();
    EXPECT_EQ(priv, dir / ("vellamor-" + std::to_string(::getuid()) + "/"));
    EXPECT_TRUE(S_ISDIR(ModeOf(priv)));
    EXPECT_EQ(ModeOf(priv) & 0777, 0700u);
    // A second call accepts the folder the first one made instead of picking a new name.
    EXPECT_EQ(PrivateTempFolder(), priv);
}

TEST(Files, PrivateTempFolderIsNotFooledByAPlantedLinkOrAnOpenFolder)
{
    const std::string usualName = "vellamor-" + std::to_string(::getuid());
    {
        ScratchFolder dir;
        ScratchFolder elsewhere;
        EnvGuard t("TMPDIR", dir.Path().c_str());
        ::symlink(elsewhere.Path().c_str(), (dir / usualName).c_str());
        // The usual name is now a link to a folder elsewhere. The answer must be a real folder
        // under another name, still inside TMPDIR.
        const std::string priv = PrivateTempFolder();
        EXPECT_NE(priv, dir / (usualName + "/"));
        EXPECT_EQ(priv.compare(0, dir.Path().size(), dir.Path()), 0);
        EXPECT_TRUE(S_ISDIR(ModeOf(priv)));
        EXPECT_EQ(ModeOf(priv) & 0777, 0700u);
    }
    {
        // The guard of the block above is gone by now; otherwise this folder would be made under a
        // TMPDIR that has already been removed.
        ScratchFolder dir;
        EnvGuard t("TMPDIR", dir.Path().c_str());
        ::mkdir((dir / usualName).c_str(), 0777);
        ::chmod((dir / usualName).c_str(), 0777);
        // The umask can trim the mode given to mkdir, so chmod sets 0777 for certain before the
        // call has to turn the folder down.
        const std::string priv = PrivateTempFolder();
        EXPECT_NE(priv, dir / (usualName + "/"));
        EXPECT_EQ(ModeOf(priv) & 0777, 0700u);
    }
    {
        ScratchFolder dir;
        EnvGuard t("TMPDIR", (dir / "missing/deeper").c_str());
        EXPECT_THROW(PrivateTempFolder(), EFCreateError);
    }
}

// Only the hidden, tagged names of our own temporary files count as ours;
// files that merely look temporary were once removed as stale leftovers.
TEST(Files, OnlyOurOwnTemporaryNamesCount)
{
    // A name counts with a leading dot and ".vell-tmp-" followed by two numbers joined by a dash.
    // "4242" alone lacks the second number, and "x-1" has a letter where the first should be.
    const struct {
        const char* name;
        bool ours;
    } cases[] = {
        { ".FLEVEL.LGP.vell-tmp-4242-17", true },
        { ".a.vell-tmp-1-0", true },
        { "FLEVEL.LGP.vell-tmp-4242-17", false }, // not hidden
        { ".FLEVEL.LGP.vell-tmp-4242", false },
        { ".FLEVEL.LGP.vell-tmp-x-1", false },
        { "notes.tmp~99999", false },
        { "report.tmp~4242-7", false },
        { ".level.tmp~77777", false },
        { "level.dat", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTemporaryFileName(c.name), c.ours) << c.name;
}
