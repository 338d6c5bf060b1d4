// The music preview: the three music lists built from small stream files
// (and from the shipped tables), the list modes of the "Midi Control"
// toolbar, and Play with a fake media player: the archive found without
// regard to case, the piece written to the private temporary file and
// played, and each refusal told to the user with nothing played.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "editor/ZarniMusic.h"
#include "platform/Files.h"
#include "platform/MidiPlayer.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/EditorSession.h"
#include "tests/fixtures/MidiBuilder.h"

using namespace lgpfixture;

namespace {

// Records what the window asks of the media player.
class FakePlayer : public vellplatform::MidiPlayer {
public:
    // Notes the call and reads the file before it may throw, so a failed attempt still counts as a
    // Play. The content is copied at once because the window reuses the same file name for the
    // next piece. On failure the playing flag is not set.
    void Play(const std::string& fileName) override
    {
        calls.push_back("Play");
        std::ifstream in(fileName, std::ios::binary);
        played = std::string(std::istreambuf_iterator<char>(in), {});
        playedFile = fileName;
        if (!failure.empty())
            throw EMCIDeviceError(failure);
        playing = true;
    }
    bool Playing() override
    {
        calls.push_back("Playing");
        return playing;
    }
    void Stop() override
    {
        calls.push_back("Stop");
        playing = false;
    }
    void Close() override
    {
        calls.push_back("Close");
        playing = false;
    }

    // Calls in the order they arrive; the tests compare the whole sequence, so an extra or missing
    // call fails them.
    std::vector<std::string> calls;
    std::string played;
    std::string playedFile;
    // When not empty, Play throws EMCIDeviceError with this text, which the window is expected to
    // pass on to the user.
    std::string failure;
    bool playing = false;
};

const std::string kIds = "NONE\r\nOA\r\nBarret\r\nCHASE\r\n";
// The keys are file names in a different case from the identifiers, so a match depends on adding
// ".mid" and ignoring case. NONE has no line here and chase.mid has an empty value; both must end
// up as an empty title.
const std::string kTitles = "oa.mid=Opening\r\nBARRET.MID=Barret's theme\r\nchase.mid=\r\n";
const std::string kDescriptions = "barret.mid=the rebels' leader\r\nnone.mid=\r\n";

// A session whose program folder holds the given music tables, with the
// fake player installed.
class MusicSession {
public:
    // The tables, the program folder and the player all have to be in place before the session
    // opens, since the window fills its music lists from these files. Messages queued while
    // opening are dropped, so a test sees only its own.
    MusicSession(const std::string& ids = kIds, const std::string& titles = kTitles,
                 const std::string& descriptions = kDescriptions)
    {
        programFolder_ = session.dir.File("prog/");
        std::filesystem::create_directories(programFolder_);
        WriteText(programFolder_ + "MidiData0", ids);
        WriteText(programFolder_ + "midi" "data1", titles);  // found without regard to case
        WriteText(programFolder_ + "MidiData2", descriptions);
        vellplatform::SetProgramFolderOverride(programFolder_);
        previous_ = vellplatform::SetMidiPlayer(&player);
        session.Open();
        session.prompts->Reset();
    }
    // Uses an existing folder of tables directly as the program folder and writes nothing into it.
    // The slash is added because the override is a folder name with its separator.
    explicit MusicSession(const std::filesystem::path& tables)
    {
        vellplatform::SetProgramFolderOverride(tables.string() + "/");
        previous_ = vellplatform::SetMidiPlayer(&player);
        session.Open();
        session.prompts->Reset();
    }
    // The editor closes first, while the fake player is still installed. Only then is the previous
    // player put back, so no pointer to the fake remains once this object is gone.
    ~MusicSession()
    {
        session.Close();
        vellplatform::SetMidiPlayer(previous_);
        vellplatform::SetProgramFolderOverride("");
    }

    static void WriteText(const std::string& path, const std::string& text)
    {
        WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A game folder whose music archive is spelt in mixed case.
    std::string MakeGame(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const std::string game = session.dir.File("game/");
        std::filesystem::create_directories(game + "DATA/Midi");
        LgpBuilder b;
        for (const auto& [name, data] : entries)
            b.Add(name, data);
        // The window looks for data/midi/midi.lgp under the game folder, so this spelling is found
        // only by a search that ignores case.
        b.WriteTo(game + "DATA/Midi/MIDI.LGP");
        session.Win().GameFolder = game;
        return game;
    }
    // Reads the visible lines of the combo box, which depend on the current list mode, unlike the
    // lists held by the window.
    std::vector<std::string> ComboLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < frmTextView->cmbMIDI->count(); ++i)
            lines.push_back(frmTextView->cmbMIDI->itemText(i).toStdString());
        return lines;
    }

private:
    // Every test program of the suite shares one temporary folder, where
    // "ZARNI.MID" has a fixed name: one program's exit would remove another's
    // file. Each session takes a temporary folder of its own, set up before
    // the editor starts and put back after it has gone.
    struct OwnTempFolder {
        OwnTempFolder()
        {
            const char* old = std::getenv("TMPDIR");
            // Remembers whether the variable existed at all, so that an unset TMPDIR is unset
            // again afterwards and not left as an empty value.
            hadPrevious = old != nullptr;
            if (old)
                previous = old;
            std::string pattern = vellplatform::TempFolder() + "music-XXXXXX";
            // mkdtemp replaces the X characters in place, which is why it gets the string's own
            // buffer. If it fails, TMPDIR stays as it was and the session uses the shared folder.
            if (::mkdtemp(pattern.data()))
                ::setenv("TMPDIR", pattern.c_str(), 1);
        }
        ~OwnTempFolder()
        {
            if (hadPrevious)
                ::setenv("TMPDIR", previous.c_str(), 1);
            else
                ::unsetenv("TMPDIR");
        }
        bool hadPrevious = false;
        std::string previous;
    };
    // Must stay declared before the session: members are built in declaration order and destroyed
    // in reverse, so TMPDIR is changed before the editor session exists and put back after it is
    // destroyed.
    OwnTempFolder tempFolder_;

public:
    EditorSession session;
    // Declared after the session and therefore destroyed before it, which works because the
    // destructor body has already closed the editor and uninstalled this player.
    FakePlayer player;

private:
    std::string programFolder_;
    vellplatform::MidiPlayer* previous_ = nullptr;
};

// Copies the list into a vector, so that it can be compared with a braced list and printed when a
// check fails.
std::vector<std::string> Lines(const TStringList& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i)
        lines.push_back(list[i]);
    return lines;
}

using Strings = std::vector<std::string>;

}  // namespace

TEST(Music, ListsRunInParallelFromTheStreams)
{
    // Index i means the same piece in all three lists. A piece without a title or description
    // therefore keeps an empty slot: dropping the one for NONE would move "Opening" from 1 to 0
    // and label the wrong music.
    MusicSession m;
    TfrmTextView& w = m.session.Win();
    EXPECT_EQ(Lines(w.MusicLists[0]), (Strings{"NONE", "OA", "Barret", "CHASE"}));
    EXPECT_EQ(Lines(w.MusicLists[1]), (Strings{"", "Opening", "Barret's theme", ""}));
    EXPECT_EQ(Lines(w.MusicLists[2]), (Strings{"", "", "the rebels' leader", ""}));
    // The combo box starts out showing the file names.
    EXPECT_EQ(m.ComboLines(), Lines(w.MusicLists[0]));
}

TEST(Music, ModesCycleAndKeepTheSelection)
{
    MusicSession m;
    TfrmTextView& w = m.session.Win();
    w.cmbMIDI->setCurrentIndex(2);
    const struct {
        const char* caption;
        Strings lines;
    } steps[] = {
        {"Titles", {"", "Opening", "Barret's theme", ""}},
        {"Descriptions", {"", "", "the rebels' leader", ""}},
        {"Filenames", {"NONE", "OA", "Barret", "CHASE"}},
    };
    // Three clicks go once round the modes and end at the file names, where the window began. The
    // button's caption names the mode now shown, not the next one. Refilling a combo box normally
    // disturbs its current index, so every step checks that index 2 is still selected.
    for (const auto& s : steps) {
        w.btnMIDIDescClick();
        EXPECT_EQ(w.btnMIDIDesc->text().toStdString(), s.caption);
        EXPECT_EQ(m.ComboLines(), s.lines);
        EXPECT_EQ(w.cmbMIDI->currentIndex(), 2);
    }
    // A level whose music is index 0 shows an empty line under titles.
    w.mnuMIDITitles->trigger();
    w.cmbMIDI->setCurrentIndex(0);
    EXPECT_EQ(w.cmbMIDI->currentText().toStdString(), "");
}

TEST(Music, ShippedTablesHoldTheGamesMusic)
{
    MusicSession m(std::filesystem::path(VELL_MUSIC_TABLES));
    TfrmTextView& w = m.session.Win();
    // A fatal check, because the lines below index up to 98 and would run past the end of a
    // shorter list.
    ASSERT_EQ(w.MusicLists[0].Count(), 99);
    EXPECT_EQ(w.MusicLists[0][0], "NONE");
    EXPECT_EQ(w.MusicLists[0][98], "ROLL");
    EXPECT_EQ(w.MusicLists[1][0], "");
    EXPECT_EQ(w.MusicLists[2][0], "");
    // Starts at 1 because NONE, at index 0, is the one entry expected to have neither title nor
    // description.
    for (int i = 1; i < 99; ++i) {
        SCOPED_TRACE(w.MusicLists[0][i]);
        EXPECT_FALSE(w.MusicLists[1][i].empty());
        EXPECT_FALSE(w.MusicLists[2][i].empty());
    }
    const int aseri = w.MusicLists[0].IndexOf("ASERI");
    const int barret = w.MusicLists[0].IndexOf("BARRET");
    const int aseri2 = w.MusicLists[0].IndexOf("ASERI2");
    // IndexOf gives -1 for a missing name, so the positions are checked before they are used as
    // indexes. ASERI and ASERI2 are both looked up, as one name begins with the other.
    ASSERT_GE(aseri, 0);
    ASSERT_GE(barret, 0);
    ASSERT_GE(aseri2, 0);
    EXPECT_EQ(w.MusicLists[1][aseri], "Hurry!");
    EXPECT_EQ(w.MusicLists[1][barret], "Barret's theme");
    EXPECT_EQ(w.MusicLists[2][aseri2], "battle square");
}

TEST(Music, AnOpenedLevelSelectsItsOwnMusic)
{
    MusicSession m;
    TfrmTextView& w = m.session.Win();
    // The byte stored in the level counts from one while the combo box counts from zero, so 3
    // selects the third line, Barret.
    const std::string level = EditorLevel({"Hello there."}, 3);  // music byte 3 = index 2
    const std::string path = m.session.dir.File("level.dat");
    WriteFileBytes(path, std::vector<uint8_t>(level.begin(), level.end()));
    m.session.OpenLevel(path);
    EXPECT_EQ(w.cmbMIDI->currentIndex(), 2);
    EXPECT_EQ(w.cmbMIDI->currentText().toStdString(), "Barret");
}

TEST(Music, PlayWritesThePieceToThePrivateFileAndPlaysIt)
{
    MusicSession m;
    TfrmTextView& w = m.session.Win();
    const std::string tune = TinyMidi();
    // The second piece is there so that playing the wrong entry would show in the bytes. The entry
    // name is in lower case while the list says OA.
    m.MakeGame({{"oa.mid", tune}, {"other.mid", TinyMidi("\x30")}});
    w.cmbMIDI->setCurrentIndex(1);
    w.btnPlayMIDIClick();
    // The player is asked whether it is playing, says no, and so gets no Stop. Close still comes
    // before Play, to let go of any piece opened earlier.
    EXPECT_EQ(m.player.calls, (Strings{"Playing", "Close", "Play"}));
    EXPECT_EQ(m.player.played, tune);
    EXPECT_EQ(m.player.playedFile, w.MusicTempFile);
    EXPECT_EQ(w.MusicTempFile, vellplatform::PrivateTempFolder() + "ZARNI.MID");
    struct stat st {};
    // lstat looks at the name itself and does not follow a link, so a link to a regular file would
    // not pass. Mode 0600 means that only the owner can read or write the piece.
    ASSERT_EQ(::lstat(w.MusicTempFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(w.MusicArchive);
    EXPECT_TRUE(m.session.prompts->Messages().empty());

    // Play again: the playing piece is stopped and starts from the beginning.
    m.player.calls.clear();
    w.btnPlayMIDIClick();
    // The fake still reports the first piece as playing, which adds Stop before Close.
    EXPECT_EQ(m.player.calls, (Strings{"Playing", "Stop", "Close", "Play"}));
    EXPECT_TRUE(m.player.playing);
}

TEST(Music, RefusalsAreToldAndPlayNothing)
{
    const std::string tune = TinyMidi();
    // The first three cases must be refused before the player is reached. In the last two the
    // archive and the entry are fine and the player itself fails, so its text appears after the
    // common prefix.
    const struct {
        const char* name;
        bool archive;
        int selected;
        std::string failure;
        std::string message;  // "" : the archive message
    } cases[] = {
        {"no archive", false, 1, "", ""},
        {"no selection", true, -1, "", "Can't preview midi - no music is selected."},
        {"no such entry", true, 2, "", "Can't preview midi - MIDI.LGP holds no entry Barret.MID."},
        {"no audio output", true, 1, "No audio output could be opened.",
         "Can't preview midi - No audio output could be opened."},
        {"no soundfont", true, 1, "No General MIDI soundfont was found.",
         "Can't preview midi - No General MIDI soundfont was found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case keeps calls, messages and the archive of one refusal out of
        // the next.
        MusicSession m;
        TfrmTextView& w = m.session.Win();
        m.session.prompts->Reset();
        std::string expected = c.message;
        if (c.archive) {
            m.MakeGame({{"OA.MID", tune}});
        } else {
            // This folder is never created. The message must name the full path tried, in the
            // lower-case spelling the window asks for, and not just the file.
            w.GameFolder = m.session.dir.File("nogame/");
            expected = "Can't preview midi - MIDI.LGP not found. (Tried " + m.session.dir.File("nogame/data/midi/midi.lgp") + ")";
        }
        m.player.failure = c.failure;
        w.cmbMIDI->setCurrentIndex(c.selected);
        w.btnPlayMIDIClick();
        EXPECT_EQ(m.session.prompts->Messages(), Strings{expected});
        EXPECT_FALSE(m.player.playing);
        // Play is counted even when it throws, so the two player failures show one call and the
        // other refusals none.
        const bool reachedPlayer = !c.failure.empty();
        EXPECT_EQ(std::count(m.player.calls.begin(), m.player.calls.end(), "Play"), reachedPlayer ? 1 : 0);
    }
}

TEST(Music, APlantedLinkDoesNotRedirectThePiece)
{
    MusicSession m;
    TfrmTextView& w = m.session.Win();
    m.MakeGame({{"oa.mid", TinyMidi()}});
    const std::string victim = m.session.dir.File("victim.txt");
    MusicSession::WriteText(victim, "keep me");
    ::unlink(w.MusicTempFile.c_str());
    // Puts a link under the temporary file's name, pointing at a file with known content. Writing
    // through the name would overwrite that file.
    ASSERT_EQ(::symlink(victim.c_str(), w.MusicTempFile.c_str()), 0);
    w.cmbMIDI->setCurrentIndex(1);
    w.btnPlayMIDIClick();
    std::ifstream in(victim, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    struct stat st {};
    ASSERT_EQ(::lstat(w.MusicTempFile.c_str(), &st), 0);
    // The link has been replaced by a regular file, and the piece was still written and played in
    // full.
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(m.player.played, TinyMidi());
}

TEST(Music, TheTemporaryFileGoesAtExit)
{
    std::string file;
    {
        // The session lives only in this inner block, so its destructor closes the editor before
        // the last check runs.
        MusicSession m;
        TfrmTextView& w = m.session.Win();
        m.MakeGame({{"oa.mid", TinyMidi()}});
        w.cmbMIDI->setCurrentIndex(1);
        w.btnPlayMIDIClick();
        file = w.MusicTempFile;
        // Proves that the file existed, without which its absence afterwards would show nothing.
        // The name was copied out because the window is gone by then.
        ASSERT_TRUE(vellplatform::FileExists(file));
    }
    EXPECT_FALSE(vellplatform::FileExists(file));
}
