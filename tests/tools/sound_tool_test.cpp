// The sound tool's window: opening (twice, through any file of the folder),
// the list, extract, replace with the one-time backup, restore (and a later
// replacement building on the restored entries), refused WAV files shown to
// the user, commands without a selection, and playing without blocking.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/Vellstream.h"
#include "base/StringList.h"
#include "base/baseutil.h"
#include "editor/Prompts.h"
#include "gamedata/ff7snd.h"
#include "platform/ProgramInfo.h"
#include "tests/fixtures/EditorApp.h"
#include "tests/fixtures/SoundBuilder.h"
#include "tests/platform/ScratchFolder.h"
#include "tests/tools/AdpcmTone.h"
#include "tools/SoundOutput.h"
#include "tools/ff7sound.h"
#include "tools/zarni_default.h"

using namespace soundfixture;

namespace {

// A player that plays until the test ends the sound.
class FakePlayer : public TWavePlayer {
public:
    // The wave is copied whole, so a test can compare the played bytes with ExtractWave() after
    // the caller's buffer is gone. The bool argument is ignored.
    void PlayWave(const std::vector<uint8_t>& wave, bool) override
    {
        played.assign(wave.begin(), wave.end());
        playing = true;
    }
    void StopWave() override
    {
        // Stopping an idle player neither counts nor reports, so stops holds just the calls that
        // really ended a sound. The flag is cleared before Finished(), so code that reacts to it
        // already sees WavePlaying() as false.
        if (playing) {
            playing = false;
            ++stops;
            Finished();
        }
    }
    bool WavePlaying() const override { return playing; }
    // Ends the sound as if it had run out. It reports through Finished() like StopWave(), but
    // leaves stops alone, so a test can tell the two endings apart.
    void End()
    {
        playing = false;
        Finished();
    }
    std::string played;
    bool playing = false;
    int stops = 0;
};

// Each test gets its own archive folder, program folder, player and window. The tests call the
// click handlers directly and queue the answers to the dialogs beforehand.
class SoundTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditorTestApplication();
        // The Size column comes from the utility library, loaded from the
        // program folder.
        std::filesystem::create_directories(program.Path());
        // VELL_BIN_DIR must name the folder of the built library. If the library is not there,
        // copy_file throws and the test fails here, not later with a puzzling Size column.
        std::filesystem::copy_file(std::string(std::getenv("VELL_BIN_DIR")) + "/libvellamor.so",
                                   program / "libvellamor.so");
        // Bindings and libraries left by an earlier test are dropped before the program folder
        // changes, so nothing stays bound to the old copy.
        UnbindBaseFunctions();
        FreeLibraries();
        vellplatform::SetProgramFolderOverride(program.Path());
        archive = MakeFixtureArchive();
        WriteArchive(dir.Path(), archive.fmt, archive.dat);
        // The fake goes in before the window is built, because a window built while no player is
        // set brings its own (see PlayWithTheQtPlayerNeverHangs). The former player is kept for
        // TearDown.
        before = SetWavePlayer(&player);
        form = std::make_unique<TfrmZarniSound>();
    }
    void TearDown() override
    {
        // The window goes first, while its player and the library are still in place. The former
        // player must then be put back, since the fake dies with the fixture.
        form.reset();
        SetWavePlayer(before);
        UnbindBaseFunctions();
        FreeLibraries();
        vellplatform::SetProgramFolderOverride("");
    }

    void OpenArchive(const std::string& file = "AUDIO.FMT")
    {
        // The answer has to be queued before the click, because the click asks for the file name
        // before it returns.
        prompts->PushText(dir / file);
        form->btnLoadClick();
    }
    void Select(int row) { form->lstSound->setCurrentItem(form->lstSound->topLevelItem(row)); }
    std::vector<std::string> Row(int row) const
    {
        // The row must exist, as the item is used without a test for null. The columns are index,
        // size text and sample rate.
        const QTreeWidgetItem* item = form->lstSound->topLevelItem(row);
        return {item->text(0).toStdString(), item->text(1).toStdString(), item->text(2).toStdString()};
    }
    std::string Wav(uint32_t rate, const std::string& data) const
    {
        // Rate and data are the only things that vary; the rest of the format block keeps its
        // defaults, which the tool accepts.
        FormatBlock f;
        f.samplesPerSec = rate;
        return WavBuilder().SetFormat(f).SetData(data).Build();
    }
    void Replace(int row, const std::string& wavName)
    {
        // Selecting anew each time matters: a successful replacement fills the list again and
        // drops the selection.
        Select(row);
        prompts->PushText(dir / wavName);
        form->btnReplaceClick();
    }

    ScratchFolder dir;
    ScratchFolder program;
    // Holds the bytes of both files as first written, the reference for every "unchanged" or
    // "restored" check.
    FixtureArchive archive;
    FakePlayer player;
    TWavePlayer* before = nullptr;
    ScopedQueuedPrompts prompts;
    std::unique_ptr<TfrmZarniSound> form;
};

}  // namespace

TEST_F(SoundTool, WindowAsDesigned)
{
    EXPECT_EQ(form->windowTitle(), "FF7 Sound Util");
    EXPECT_EQ(form->size(), QSize(289, 266));
    EXPECT_EQ(form->btnOpen->text(), "&Open");
    EXPECT_EQ(form->btnRestore->toolTip(), "Restore backup of AUDIO.FMT");
    EXPECT_EQ(form->lstSound->headerItem()->text(1), "Size");
    EXPECT_EQ(form->opnAudio.Filter, "FF7 Audio|AUDIO.FMT|All files|*.*");
    EXPECT_EQ(form->lstSound->topLevelItemCount(), 0);
}

TEST_F(SoundTool, OpenListsTheSoundsAndOpensTwice)
{
    OpenArchive();
    ASSERT_EQ(form->lstSound->topLevelItemCount(), 3);
    // The expected size text comes from the same library function, so this test checks the
    // column's content and leaves the number format to the library's own tests.
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0", Vell_FileSizeStr(1000), "22050"}));
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", Vell_FileSizeStr(513), "11025"}));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"2", Vell_FileSizeStr(900), "44100"}));
    // Again, through another file of the same folder ("All files"): the
    // first archive is closed before the second opening.
    Select(1);
    // Choosing AUDIO.DAT opens the same archive, because the folder counts and not the file
    // picked. Row 1 was selected before, so the -1 below shows that the list was built anew.
    OpenArchive("AUDIO.DAT");
    EXPECT_EQ(form->lstSound->topLevelItemCount(), 3);
    EXPECT_EQ(form->SelectedIndex(), -1);
    EXPECT_EQ(form->ArchiveFolder(), dir.Path());
    EXPECT_TRUE(prompts->Messages().empty());
}

TEST_F(SoundTool, OpenFailureIsShownAndLeavesNoArchive)
{
    ScratchFolder empty;
    // AUDIO.FMT exists but is empty and has no AUDIO.DAT beside it; the message has to name the
    // absent file.
    std::ofstream(empty / "AUDIO.FMT") << "";
    prompts->PushText(empty / "AUDIO.FMT");
    form->btnLoadClick();
    EXPECT_EQ(form->Sound(), nullptr);
    EXPECT_EQ(form->lstSound->topLevelItemCount(), 0);
    ASSERT_EQ(prompts->Messages().size(), 1u);
    EXPECT_NE(prompts->Messages()[0].find("AUDIO.DAT"), std::string::npos);
}

TEST_F(SoundTool, CommandsWithoutASelectionDoNothing)
{
    form->btnRestoreClick();  // before the first choice of a file
    OpenArchive();
    // Counted after the opening, so that only the three clicks below could raise it.
    const size_t asked = prompts->Asked().size();
    form->btnPlayClick();
    form->btnExtractClick();
    form->btnReplaceClick();
    EXPECT_EQ(prompts->Asked().size(), asked);
    EXPECT_TRUE(player.played.empty());
    EXPECT_FALSE(std::filesystem::exists(dir / kAudioFmtBackup));
}

TEST_F(SoundTool, ExtractWritesTheWave)
{
    OpenArchive();
    Select(2);
    prompts->PushText(dir / "out.wav");
    form->btnExtractClick();
    EXPECT_EQ(dir.Read("out.wav"), form->Sound()->ExtractWave(2)->ToString());
    // The sound data starts at byte 78 of the wave. Its 900 bytes are bytes 3000 to 3899 of
    // AUDIO.DAT, the data of sound 2.
    EXPECT_EQ(dir.Read("out.wav").substr(78), archive.dat.substr(3000, 900));
}

TEST_F(SoundTool, ReplaceBackupRestoreAndReplaceAgain)
{
    // Lengths and rates differ from each other and from the three original sounds, so a row shows
    // at once which entry it holds.
    dir.Write("one.wav", Wav(32000, PatternedData(300, 5)));
    dir.Write("two.wav", Wav(16000, PatternedData(200, 9)));
    OpenArchive();
    Replace(1, "one.wav");
    // The first replacement made the backup of the original AUDIO.FMT.
    EXPECT_EQ(dir.Read(kAudioFmtBackup), archive.fmt);
    EXPECT_EQ(form->SelectedIndex(), -1);  // the list was filled again
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", Vell_FileSizeStr(300), "32000"}));
    // AUDIO.FMT already differs from the original here. A backup taken now would hold the 32000
    // entry of sound 1, and the restore below would bring that back.
    Replace(0, "two.wav");
    EXPECT_EQ(dir.Read(kAudioFmtBackup), archive.fmt);  // never overwritten
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0", Vell_FileSizeStr(200), "16000"}));

    form->btnRestoreClick();
    EXPECT_EQ(dir.Read("AUDIO.FMT"), archive.fmt);
    // The list shows the restored entries at once.
    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", Vell_FileSizeStr(513), "11025"}));
    EXPECT_EQ(Row(0), (std::vector<std::string>{"0", Vell_FileSizeStr(1000), "22050"}));

    // A replacement after the restore builds on the restored entries: the
    // earlier replacements do not come back.
    Replace(2, "one.wav");
    const std::string fmt = dir.Read("AUDIO.FMT");
    // Entry 2 starts at this offset in AUDIO.FMT. If the bytes before it equal the original,
    // entries 0 and 1 are the restored ones and not the replacements made earlier.
    const size_t second = archive.entryOffsets[2];
    EXPECT_EQ(fmt.substr(0, second), archive.fmt.substr(0, second));
    EXPECT_EQ(Row(2), (std::vector<std::string>{"2", Vell_FileSizeStr(300), "32000"}));
    // Each replacement appends its data (300, 200, then 300 bytes), and the restore does not
    // shorten AUDIO.DAT. The original sounds stay where they were, which is why putting back
    // AUDIO.FMT alone is enough.
    EXPECT_EQ(dir.Read("AUDIO.DAT").size(), archive.dat.size() + 300 + 200 + 300);
    EXPECT_TRUE(prompts->Messages().empty());
}

TEST_F(SoundTool, RefusedWaveIsShownAndChangesNothing)
{
    dir.Write("pcm.wav", PcmWav(std::string(100, 'p')));
    FormatBlock six;
    // One pair fewer than the default block, so this file is refused for its format details,
    // whereas pcm.wav is refused for not being ADPCM at all.
    six.pairs.pop_back();
    dir.Write("six.wav", WavBuilder().SetFormat(six).Build());
    OpenArchive();
    Replace(1, "pcm.wav");
    ASSERT_EQ(prompts->Messages().size(), 1u);
    EXPECT_EQ(prompts->Messages()[0], kNotMicrosoftADPCM);
    EXPECT_EQ(prompts->Asked().back().type, mtError);
    Replace(1, "six.wav");
    // Messages add up over the test, so the second refusal is entry 1.
    ASSERT_EQ(prompts->Messages().size(), 2u);
    EXPECT_NE(prompts->Messages()[1].find("format"), std::string::npos);
    EXPECT_EQ(dir.Read("AUDIO.FMT"), archive.fmt);
    EXPECT_EQ(dir.Read("AUDIO.DAT"), archive.dat);
    EXPECT_EQ(form->SelectedIndex(), 1);  // not reloaded
}

TEST_F(SoundTool, RestoreWithoutBackupSaysSo)
{
    OpenArchive();
    form->btnRestoreClick();
    ASSERT_EQ(prompts->Messages().size(), 1u);
    EXPECT_NE(prompts->Messages()[0].find(kAudioFmtBackup), std::string::npos);
    EXPECT_EQ(dir.Read("AUDIO.FMT"), archive.fmt);
}

TEST_F(SoundTool, PlayShowsTheSoundAndStops)
{
    OpenArchive();
    Select(0);
    form->btnPlayClick();
    EXPECT_EQ(player.played, form->Sound()->ExtractWave(0)->ToString());
    EXPECT_TRUE(form->Playing());
    EXPECT_FALSE(form->btnPlay->isEnabled());
    EXPECT_TRUE(form->btnStop->isEnabled());
    EXPECT_EQ(form->lblStatus->text(), "Playing sound 0 ...");
    // The window is not asked to stop here; it can learn of the end only through Finished(), and
    // must then reset the buttons and the status text.
    player.End();  // the sound ended by itself
    EXPECT_FALSE(form->Playing());
    EXPECT_TRUE(form->btnPlay->isEnabled());
    EXPECT_FALSE(form->btnStop->isEnabled());
    EXPECT_EQ(form->lblStatus->text(), "");

    Select(2);
    form->btnPlayClick();
    EXPECT_TRUE(player.playing);
    form->btnStopClick();
    EXPECT_FALSE(player.playing);
    // One stop, although two sounds have ended: the first ended through End(), which does not
    // count.
    EXPECT_EQ(player.stops, 1);
    EXPECT_TRUE(form->btnPlay->isEnabled());

    // Closing the window ends the sound.
    form->btnPlayClick();
    // A QDialog that is closed by the user goes through reject(), so calling it stands for closing
    // the window. Sound 2 is still selected, which lets the play click above work.
    form->reject();
    EXPECT_FALSE(player.playing);
    EXPECT_FALSE(form->Playing());
}

TEST_F(SoundTool, PlayWithTheQtPlayerNeverHangs)
{
    // The program's own player: with no audio device the user is told so.
    SetWavePlayer(nullptr);
    // The new window is built before the old one is destroyed by the assignment. The check below
    // therefore also shows that the old window's end did not take away the new player.
    form = std::make_unique<TfrmZarniSound>();
    ASSERT_NE(WavePlayer(), nullptr);
    adpcmtone::Tone t;
    t.frames = 2205;
    dir.Write("tone.wav", adpcmtone::AdpcmWave(t));
    OpenArchive();
    Replace(0, "tone.wav");
    // The replacement dropped the selection, and without one the play click would do nothing.
    Select(0);
    form->btnPlayClick();
    // The result depends on the machine: with an audio device the sound is playing and is stopped,
    // without one exactly one message appears. Both ways must end with Play enabled again.
    if (form->Playing()) {
        form->btnStopClick();
    } else {
        ASSERT_EQ(prompts->Messages().size(), 1u);
        EXPECT_EQ(prompts->Messages()[0], kNoAudioOutput);
    }
    EXPECT_FALSE(form->Playing());
    EXPECT_TRUE(form->btnPlay->isEnabled());
    form.reset();
    EXPECT_EQ(WavePlayer(), nullptr);  // the window took its player away again
}

TEST_F(SoundTool, AudioEditorOfTheToolListOpensInTheGameSoundFolder)
{
    TStringList tools;
    Zarni_GetPlugins(&tools);
    const int line = tools.IndexOf("Audio Editor");
    ASSERT_GE(line, 0);
    // The list keeps each tool's entry routine as the object beside its caption.
    EXPECT_EQ(tools.Objects(line), reinterpret_cast<void*>(&RunAudioEditor));

    // A game folder whose sound folder is spelt in lower case.
    ScratchFolder game;
    std::filesystem::create_directories(game / "data/sound");
    WriteArchive(game / "data/sound/", archive.fmt, archive.dat, "audio.fmt", "audio.dat");
    TPluginData record{};
    const std::string gameFolder = game.Path();
    // GameFolder is a counted string: byte 0 holds the length and the text follows without a
    // closing zero. A path of 20 characters gives 20 in byte 0 and text in bytes 1 to 20, so a
    // path may have at most 255.
    record.GameFolder[0] = static_cast<unsigned char>(gameFolder.size());
    std::memcpy(record.GameFolder + 1, gameFolder.data(), gameFolder.size());

    // RunAudioEditor shows the window in this global, so it is lent the fixture's window. It is
    // set back to null at the end, before TearDown destroys that window.
    frmZarniSound = form.get();
    int rows = -1;
    // Runs in place of the modal loop, inside RunAudioEditor, and so can use the window as a user
    // would. If it never ran, rows would still be -1.
    prompts->PushModal([&](QDialog& d) {
        EXPECT_EQ(&d, form.get());
        prompts->PushText(game / "data/sound/audio.fmt");
        form->btnLoadClick();
        rows = form->lstSound->topLevelItemCount();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(RunAudioEditor(&record), prSuccess);
    EXPECT_EQ(rows, 3);
    // The folder is given as it is really spelt on disk, in lower case, with a closing slash.
    EXPECT_EQ(form->opnAudio.InitialDir, game / "data/sound/");
    EXPECT_TRUE(prompts->Messages().empty());

    // Without a sound folder the window is not shown and the user is told.
    ScratchFolder bare;
    const std::string bareFolder = bare.Path();
    record.GameFolder[0] = static_cast<unsigned char>(bareFolder.size());
    std::memcpy(record.GameFolder + 1, bareFolder.data(), bareFolder.size());
    // Counts every kind of prompt so far. Exactly one more, of kind Message, proves that no window
    // was shown before the exception.
    const size_t modals = prompts->Asked().size();
    EXPECT_THROW(RunAudioEditor(&record), EFOpenError);
    ASSERT_EQ(prompts->Asked().size(), modals + 1);
    EXPECT_EQ(prompts->Asked().back().kind, QueuedPrompts::Kind::Message);
    frmZarniSound = nullptr;
}
