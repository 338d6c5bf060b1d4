/*
 * Plays one piece of the game's MIDI archive by copying its entry to a temporary file and handing
 * that file to the shared media player. The archive object stays in the window between calls,
 * while the entry data passes through memory on its way to disk. The player is stopped and closed
 * before the file is replaced. A failed lookup or a player error ends in a message, but file
 * errors leave as exceptions.
 */
#include "editor/ZarniMusic.h"

#include <QComboBox>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/Prompts.h"
#include "editor/txtedt.h"
#include "platform/Files.h"
#include "platform/MidiPlayer.h"

namespace {

constexpr const char* kCantPreview = "Can't preview midi - ";

// Stop and Close have separate try blocks, so a failing Stop can't keep Close from being tried.
void StopAndClose(vellplatform::MidiPlayer& media)
{
    // Whatever the player says here, the new piece is still worth a try.
    try {
        if (media.Playing())
            media.Stop();
    } catch (...) {
    }
    try {
        media.Close();
    } catch (...) {
    }
}

void Tell(const std::string& text)
{
    DebugLogWrite(text);
    Prompts().ShowMessage(text);
}

}  // namespace

std::string MusicArchiveMissingText(const std::string& path)
{
    return std::string(kCantPreview) + "MIDI.LGP not found. (Tried " + path + ")";
}

void WriteMusicTempFile(const std::string& fileName, const TMemoryStream& data)
{
    // ENOENT only means there was nothing to remove, so it passes.
    if (::unlink(fileName.c_str()) != 0 && errno != ENOENT)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    const std::vector<uint8_t>& bytes = data.Bytes();
    size_t done = 0;
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next round offers 5904
    // from offset 4096. Empty data skips the loop and leaves an empty file.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The text is fetched before close and unlink, which may overwrite errno. A write of 0
            // bytes sets no errno, so it is reported as a full disk.
            const std::string reason = std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(fileName.c_str());
            throw EWriteError("Cannot write file \"" + fileName + "\". " + reason);
        }
        done += static_cast<size_t>(n);
    }
    // Close can still report a failed write, so the file counts as written only after it succeeds.
    if (::close(fd) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(fileName.c_str());
        throw EWriteError("Cannot write file \"" + fileName + "\". " + reason);
    }
}

void PlaySelectedMusic(TfrmTextView& window)
{
    vellplatform::MidiPlayer& media = vellplatform::MidiPlayerService();
    StopAndClose(media);

    if (!window.MusicArchive) {
        const std::string path = vellplatform::ResolvePathNoCase(window.GameFolder + "data/midi/midi.lgp");
        if (!vellplatform::FileExists(path)) {
            Prompts().ShowMessage(MusicArchiveMissingText(path));
            return;
        }
        window.MusicArchive = std::make_unique<TLGPFile>(path, false);
    }

    const int selected = window.cmbMIDI->currentIndex();
    // The index is -1 when nothing is selected; the upper bound covers a box with more rows than
    // the list.
    if (selected < 0 || selected >= window.MusicLists[0].Count()) {
        Tell(std::string(kCantPreview) + "no music is selected.");
        return;
    }
    const std::string entryName = window.MusicLists[0][selected] + ".MID";
    TLGPEntry entry;
    if (!window.MusicArchive->GetEntryByName(entryName, entry)) {
        Tell(std::string(kCantPreview) + "MIDI.LGP holds no entry " + entryName + ".");
        return;
    }

    // The fixed name lives in the user's private temporary folder.
    if (window.MusicTempFile.empty())
        window.MusicTempFile = vellplatform::PrivateTempFolder() + "ZARNI.MID";
    {
        // The archive is read through a stream of its own, and this block ends it before playback
        // starts.
        TFileStream archive(window.MusicArchive->FileName(), fmOpenRead | fmShareDenyNone);
        TMemoryStream data;
        ReadLGPEntryData(archive, entry, data);
        WriteMusicTempFile(window.MusicTempFile, data);
    }

    try {
        media.Play(window.MusicTempFile);
    } catch (const EMCIDeviceError& e) {
        Tell(kCantPreview + e.Message());
    }
}

void CloseMusicPlayer()
{
    // Player errors are swallowed here, so the shutdown below is still reached.
    StopAndClose(vellplatform::MidiPlayerService());
    vellplatform::ShutdownMidiPlayer();
}
