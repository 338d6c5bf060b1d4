/*
 * Shows the sounds of a folder's audio archive in a dialog, where they can be played, extracted to
 * a WAV file or replaced, and where AUDIO.FMT can be restored from its backup. LoadSoundList is
 * the one place that fills the list and sets sound_, and the open, replace and restore handlers
 * all end there. Playback runs through the shared WavePlayer(), with playing_ telling whether this
 * window has a sound running. Handlers do their work inside Guarded, which turns exceptions into a
 * log entry and a message. RunAudioEditor shows the existing window and creates none.
 */
#include "tools/ff7sound.h"

#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include "editor/Collections.h"
#include <QVBoxLayout>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/baseutil.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "gamedata/ff7snd.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "tools/SoundOutput.h"
#include "tools/zarni_default.h"

using vellplatform::Cp1252ToQString;

// The window RunAudioEditor works on. The destructor clears it when it points at the dying form,
// so a later call returns 0 instead of using a dead window.
TfrmZarniSound* frmZarniSound = nullptr;

namespace {

// Runs body; an exception is logged as the application handler logs it and
// shown to the user.
template <typename Body>
void Guarded(TfrmZarniSound* form, Body&& body, void (TfrmZarniSound::*report)(const std::exception&))
{
    // Handlers are called from Qt's event loop, and an exception must not travel up through it.
    try {
        body();
    } catch (const std::exception& e) {
        (form->*report)(e);
    } catch (...) {
        // Without a std::exception there is no text to show, so this case is only logged.
        LogUnknownApplicationException(form);
    }
}

// Keeps the trailing slash, so a file name can be appended directly: "/game/AUDIO.FMT" gives
// "/game/", and a bare "AUDIO.FMT" gives "./".
std::string FolderPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

TfrmZarniSound::TfrmZarniSound(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmZarniSound"));
    setWindowTitle(QStringLiteral("FF7 Sound Util"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    lstSound = new TListView(this);
    lstSound->setObjectName(QStringLiteral("lstSound"));
    lstSound->setRootIsDecorated(false);
    lstSound->setUniformRowHeights(true);
    lstSound->setSelectionMode(QAbstractItemView::SingleSelection);
    lstSound->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstSound->setHeaderLabels({QStringLiteral("#"), QStringLiteral("Size"), QStringLiteral("Freq")});
    lstSound->header()->setSectionsClickable(false);
    lstSound->header()->setStretchLastSection(false);
    lstSound->setColumnWidth(0, 50);
    lstSound->setColumnWidth(1, 100);
    lstSound->setColumnWidth(2, 100);
    // The selection stays visible when the list loses the focus.
    QPalette pal = lstSound->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    lstSound->setPalette(pal);

    auto makeButton = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them.
        b->setAutoDefault(false);
        return b;
    };
    btnOpen = makeButton("btnOpen", "&Open");
    btnExtract = makeButton("btnExtract", "&Extract");
    btnReplace = makeButton("btnReplace", "&Replace");
    btnPlay = makeButton("btnPlay", "&Play");
    btnStop = makeButton("btnStop", "&Stop");
    btnStop->setEnabled(false);
    btnClose = makeButton("btnClose", "&Close");
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btnRestore = new QToolButton(this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnRestore->setToolTip(QStringLiteral("Restore backup of AUDIO.FMT"));
    btnRestore->setFixedSize(25, 25);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    // The list takes the whole width, so its three columns fit; the buttons
    // sit in two rows beneath it.
    auto* status = new QHBoxLayout;
    status->addWidget(lblStatus, 1);
    status->addWidget(btnRestore);
    auto* buttons = new QGridLayout;
    buttons->setHorizontalSpacing(4);
    buttons->setVerticalSpacing(4);
    buttons->addWidget(btnOpen, 0, 0);
    buttons->addWidget(btnExtract, 0, 1);
    buttons->addWidget(btnReplace, 0, 2);
    buttons->addWidget(btnPlay, 1, 0);
    buttons->addWidget(btnStop, 1, 1);
    buttons->addWidget(btnClose, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(lstSound, 1);
    layout->addLayout(status);
    layout->addLayout(buttons);
    // The columns take 50 + 100 + 100 = 250 pixels; the width of 289 less two margins of 6 leaves
    // 277 for the list. Widening a column means checking this sum.
    setFixedSize(289, 266);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The filter string alternates a label and its mask, separated by bars.
    opnAudio.Filter = "FF7 Audio|AUDIO.FMT|All files|*.*";
    opnAudio.DefaultExt = "FMT";
    opnAudio.FileMustExist = true;
    opnWav.Filter = "Wave files|*.WAV|All files|*.*";
    opnWav.DefaultExt = "Wav";
    opnWav.FileMustExist = true;
    savWAV.Filter = "Wave files|*.WAV|All files|*.*";
    savWAV.DefaultExt = "WAV";
    savWAV.OverwritePrompt = true;

    FormRegistry& screen = Screen();
    screen.RegisterForm(this);
    screen.RegisterNamedDescendants(this);
    screen.SetEventHandler(btnOpen, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnLoadClick"));
    screen.SetEventHandler(btnExtract, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnExtractClick"));
    screen.SetEventHandler(btnReplace, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnReplaceClick"));
    screen.SetEventHandler(btnPlay, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnPlayClick"));
    screen.SetEventHandler(btnStop, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnStopClick"));
    screen.SetEventHandler(btnRestore, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnRestoreClick"));
    // reject() ends in done(), so this button also stops a running sound.
    screen.SetEventHandler(btnClose, QStringLiteral("clicked(bool)"), this, QStringLiteral("reject"));
    VELL_FIELD(screen, this, lstSound);
    VELL_FIELD(screen, this, btnOpen);
    VELL_FIELD(screen, this, btnExtract);
    VELL_FIELD(screen, this, btnReplace);
    VELL_FIELD(screen, this, btnPlay);
    VELL_FIELD(screen, this, btnStop);
    VELL_FIELD(screen, this, btnRestore);
    VELL_FIELD(screen, this, btnClose);
    VELL_FIELD(screen, this, lblStatus);

    // The program's sound output, unless one is installed already (tests
    // install their own).
    if (!WavePlayer()) {
        // The player has no Qt parent: ownPlayer_ owns it, and SetWavePlayer receives only the raw
        // pointer. The destructor must therefore withdraw it before the member is destroyed.
        ownPlayer_ = std::make_unique<QtWavePlayer>();
        SetWavePlayer(ownPlayer_.get());
    }
}

TfrmZarniSound::~TfrmZarniSound()
{
    // Runs first, while the player still exists. The player is then withdrawn only if it is still
    // this form's own, so one installed by someone else in the meantime stays.
    FormDestroy();
    if (ownPlayer_ && WavePlayer() == ownPlayer_.get())
        SetWavePlayer(nullptr);
    if (frmZarniSound == this)
        frmZarniSound = nullptr;
}

void TfrmZarniSound::FormDestroy()
{
    if (TWavePlayer* player = WavePlayer()) {
        // The player must not call back into a window that is gone.
        player->SetOnFinished(nullptr);
        // Only a sound started by this window is stopped; the shared player may be busy for
        // another caller.
        if (playing_)
            player->StopWave();
    }
    playing_ = false;
    sound_.reset();
}

// Overridden because accept() and reject() both pass through it, so the sound ends whichever way
// the dialog is closed.
void TfrmZarniSound::done(int result)
{
    // Closing the window ends the sound it plays.
    btnStopClick();
    QDialog::done(result);
}

void TfrmZarniSound::Report(const std::exception& e)
{
    LogApplicationException(this, e);
    // The program's own exceptions carry their text in Message(); any other standard exception
    // falls back to what().
    const auto* ve = dynamic_cast<const Exception*>(&e);
    Prompts().MessageDlg(ve ? ve->Message() : std::string(e.what()), mtError, mbOK);
}

// Rows are added in archive order, so the row index is also the sound number that sound_ expects.
// -1 means that nothing is selected.
int TfrmZarniSound::SelectedIndex() const
{
    const QList<QTreeWidgetItem*> items = lstSound->selectedItems();
    if (items.isEmpty())
        return -1;
    return lstSound->indexOfTopLevelItem(items.front());
}

void TfrmZarniSound::LoadSoundList(const std::string& folder)
{
    btnStopClick();
    // The old archive is dropped before the new one is opened. If opening throws, the list is
    // empty and sound_ is null, so play, extract and replace return without doing anything.
    sound_.reset();
    lstSound->clear();
    auto sound = std::make_unique<TFF7Sound>(folder);
    QList<QTreeWidgetItem*> items;
    items.reserve(sound->Count());
    for (int i = 0; i < sound->Count(); ++i) {
        const TFF7SoundInfo info = sound->GetInfo(i);
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::number(i));
        item->setText(1, Cp1252ToQString(Vell_FileSizeStr(static_cast<uint32_t>(info.DataLength))));
        item->setText(2, QString::number(info.SamplesPerSec));
        items.append(item);
    }
    lstSound->addTopLevelItems(items);
    // Assigned last, so sound_ never refers to an archive whose entries could not all be listed.
    sound_ = std::move(sound);
}

void TfrmZarniSound::btnLoadClick()
{
    Guarded(this, [&] {
        std::string fileName;
        if (!Prompts().OpenFile(opnAudio, fileName))
            return;
        // Only the folder matters: the archive is that folder's pair of files.
        archiveFolder_ = FolderPart(fileName);
        // The folder is remembered before the load, so btnRestoreClick still works when the
        // present AUDIO.FMT cannot be read.
        LoadSoundList(archiveFolder_);
    }, &TfrmZarniSound::Report);
}

// A negative index means that nothing plays; 0 is a valid sound number. Play and Stop are enabled
// in turn, never together.
void TfrmZarniSound::ShowPlaying(int index)
{
    btnPlay->setEnabled(index < 0);
    btnStop->setEnabled(index >= 0);
    lblStatus->setText(index < 0 ? QString() : QStringLiteral("Playing sound %1 ...").arg(index));
}

void TfrmZarniSound::btnPlayClick()
{
    const int index = SelectedIndex();
    if (index < 0 || !sound_ || playing_)
        return;
    Guarded(this, [&] {
        // The callback captures this, which is why FormDestroy has to clear it before the window
        // goes.
        TWavePlayer* player = WavePlayer();
        if (player)
            player->SetOnFinished([this] { PlayingEnded(); });
        // Set before Play, because the player may finish during that call, and PlayingEnded
        // ignores an end while playing_ is false.
        playing_ = true;
        ShowPlaying(index);
        try {
            sound_->Play(index, false);
        } catch (...) {
            // Undone before the exception goes on to Guarded; otherwise Play would stay disabled
            // and later clicks would return at the playing_ test.
            playing_ = false;
            ShowPlaying(-1);
            throw;
        }
        // A player may finish at once (an empty sound).
        if (player && !player->WavePlaying() && playing_)
            PlayingEnded();
    }, &TfrmZarniSound::Report);
}

void TfrmZarniSound::btnStopClick()
{
    if (!playing_)
        return;
    // StopWave may already reach PlayingEnded through the finish callback. The direct call below
    // covers a player that does not call back, and the playing_ test there makes a second call
    // harmless.
    if (TWavePlayer* player = WavePlayer())
        player->StopWave();
    PlayingEnded();
}

void TfrmZarniSound::PlayingEnded()
{
    if (!playing_)
        return;
    playing_ = false;
    ShowPlaying(-1);
}

void TfrmZarniSound::btnExtractClick()
{
    const int index = SelectedIndex();
    if (index < 0 || !sound_)
        return;
    Guarded(this, [&] {
        std::string fileName;
        if (!Prompts().SaveFile(savWAV, fileName))
            return;
        // The sound is extracted before the target is written, so a failed extraction leaves an
        // existing file untouched.
        std::unique_ptr<TMemoryStream> wave = sound_->ExtractWave(index);
        WriteWholeFile(fileName, wave->Memory(), static_cast<size_t>(wave->Size()));
    }, &TfrmZarniSound::Report);
}

void TfrmZarniSound::btnReplaceClick()
{
    const int index = SelectedIndex();
    if (index < 0 || !sound_)
        return;
    Guarded(this, [&] {
        std::string fileName;
        if (!Prompts().OpenFile(opnWav, fileName))
            return;
        // A copy, because LoadSoundList destroys sound_ before it uses the folder name.
        const std::string folder = sound_->Folder();
        // The backup is taken once, before the first replacement, and never
        // overwritten, so a restore goes back to the state before it.
        if (vellplatform::FindNameNoCase(folder, kAudioFmtBackup).empty()) {
            const std::vector<uint8_t> original = ReadWholeFile(sound_->FormatFileName());
            WriteWholeFile(folder + kAudioFmtBackup, original.data(), original.size());
        }
        TMemoryStream wave;
        // Read completely before ReplaceWave, so an unreadable wave file raises its error while
        // the archive is still unchanged.
        wave.LoadFromFile(fileName);
        sound_->ReplaceWave(index, wave);
        // Rebuilds the rows with the new size and frequency; clearing the list also drops the
        // selection.
        LoadSoundList(folder);
    }, &TfrmZarniSound::Report);
}

void TfrmZarniSound::btnRestoreClick()
{
    // Tests the remembered folder and not sound_, so a restore is possible even after a failed
    // load.
    if (archiveFolder_.empty())
        return;
    Guarded(this, [&] {
        const std::string backup = SoundFileName(archiveFolder_, kAudioFmtBackup);
        if (!vellplatform::FileExists(backup)) {
            Prompts().MessageDlg("There is no backup of AUDIO.FMT (" + std::string(kAudioFmtBackup)
                                     + ") in this folder to restore.",
                                 mtInformation, mbOK);
            return;
        }
        // The whole backup is in memory before AUDIO.FMT is written, so a failed read leaves the
        // present file as it is. Only AUDIO.FMT is written back here; the backup stays for another
        // restore.
        const std::vector<uint8_t> saved = ReadWholeFile(backup);
        WriteWholeFile(SoundFileName(archiveFolder_, "AUDIO.FMT"), saved.data(), saved.size());
        // Read the restored entries, so a later replacement builds on them
        // instead of writing the old ones back.
        LoadSoundList(archiveFolder_);
    }, &TfrmZarniSound::Report);
}

int32_t RunAudioEditor(TPluginData* data)
{
    // Answers 0 without showing anything when there is no plugin data or no window; prSuccess is
    // returned only after the window has been shown.
    if (!data || !frmZarniSound)
        return 0;
    const TPluginData record = *data;
    // The open dialog starts in the game's sound folder. The process's
    // current folder is left alone: other code resolves relative paths
    // against it.
    const std::string folder = vellplatform::ResolvePathNoCase(PluginGameFolder(record) + "DATA/SOUND/");
    if (!vellplatform::FolderExists(folder)) {
        // The user gets the message first, and the exception then tells the caller that the window
        // was not shown.
        Prompts().ShowMessage("The game's sound folder cannot be opened: " + folder);
        throw EFOpenError("Cannot open folder \"" + folder + "\". No such folder");
    }
    // This only presets the open dialog; no archive is loaded until the user picks a file with
    // Open.
    frmZarniSound->opnAudio.InitialDir = folder;
    ShowToolWindow(*frmZarniSound);
    return prSuccess;
}
