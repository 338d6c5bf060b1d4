// The sound tool: a fixed dialog ("FF7 Sound Util") that lists the sounds of
// an AUDIO.FMT/AUDIO.DAT pair, plays one, saves one as a WAV file, replaces
// one from a Microsoft ADPCM WAV file with a one-time backup of AUDIO.FMT
// ("AUDIOFMT.BAK" in the same folder), and restores that backup.
//
// Playing does not block the window: while a sound plays the window says so
// and "&Stop" ends it. Failures are written to the debug log and shown to the
// user in one message.
#pragma once

#include <QDialog>
#include <memory>
#include <string>

#include "editor/Collections.h"
#include "editor/Prompts.h"

class QLabel;
class QPushButton;
class QToolButton;
class TFF7Sound;
class TWavePlayer;

class TfrmZarniSound : public QDialog {
    Q_OBJECT

public:
    explicit TfrmZarniSound(QWidget* parent = nullptr);
    ~TfrmZarniSound() override;

    // Closes the open archive, empties the list, opens TFF7Sound on folder
    // (ending in "/") and fills the list: index, Vell_FileSizeStr of the data
    // length, samples per second. Raises what the opening raises; the list
    // then stays empty and no archive is open.
    void LoadSoundList(const std::string& folder);

    // The open archive (null before the first successful opening).
    TFF7Sound* Sound() const { return sound_.get(); }
    // The folder of the file last chosen with opnAudio ("" before any).
    const std::string& ArchiveFolder() const { return archiveFolder_; }
    // The selected row, or -1.
    int SelectedIndex() const;
    // True while a sound started here plays.
    bool Playing() const { return playing_; }

    TListView* lstSound = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnExtract = nullptr;
    QPushButton* btnReplace = nullptr;
    QPushButton* btnPlay = nullptr;
    QPushButton* btnStop = nullptr;
    QToolButton* btnRestore = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblStatus = nullptr;
    FileDialogSpec opnAudio;
    FileDialogSpec opnWav;
    FileDialogSpec savWAV;

public slots:
    void btnLoadClick();
    void btnPlayClick();
    void btnStopClick();
    void btnExtractClick();
    void btnReplaceClick();
    void btnRestoreClick();
    void FormDestroy();

protected:
    void done(int result) override;

private:
    // Logs e and shows its message.
    void Report(const std::exception& e);
    void PlayingEnded();
    void ShowPlaying(int index);

    std::unique_ptr<TFF7Sound> sound_;
    std::string archiveFolder_;
    // The player this window installed when none was (the Qt one).
    std::unique_ptr<TWavePlayer> ownPlayer_;
    bool playing_ = false;
};

// The one sound tool (null before it is created and after it is destroyed).
extern TfrmZarniSound* frmZarniSound;

// The name of the backup of AUDIO.FMT.
inline constexpr const char* kAudioFmtBackup = "AUDIOFMT.BAK";
