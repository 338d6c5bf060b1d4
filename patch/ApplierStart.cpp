#include "patch/ApplierStart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <QFileDialog>
#include <QMessageBox>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/BaseUnits.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "platform/WineRegistry.h"

namespace fs = std::filesystem;

namespace {

// The utility functions the level code calls while loading and saving.
const char* const kUtilityFunctions[] = { "Vell_Min", "Vell_BeginsWith", "Vell_EndsWith" };

std::string RealFolder(const std::string& folder)
{
    std::error_code ec;
    const fs::path p = fs::canonical(folder, ec);
    return ec ? std::string() : vellplatform::WithTrailingSlash(p.string());
}

// The libraries of the installed editor, after this program's own: a
// player's patch usually runs from a download folder with no library beside
// it. The utility functions are bound again over the longer list.
void LoadEditorLibraries()
{
    const std::string editor = RealFolder(EditorFolder());
    if (editor.empty() || editor == RealFolder(vellplatform::ProgramFolder()))
        return;
    LoadLibraries(editor + "*.so");
    UnbindBaseFunctions();
    BindBaseFunctions();
}

void ArchiveStop()
{
    FFLZsStop();
}

bool gStarted = false;

// Puts the finished copy at name unless someone made a file there since its
// name was chosen: a backup never replaces anything. Returns false when the
// name is taken; raises the cause of any other failure.
bool PlaceBackup(const std::string& temp, const std::string& name)
{
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EEXIST)
        return false;
    // Filesystems without that kind of rename: a hard link also refuses an
    // existing name, and the temporary name is removed afterwards.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        if (::link(temp.c_str(), name.c_str()) == 0)
            return true;
        err = errno;
        if (err == EEXIST)
            return false;
        // Nor hard links (a FAT-formatted drive): a plain rename, the name
        // looked at just before.
        if (err == EPERM || err == EOPNOTSUPP || err == EMLINK) {
            if (fs::exists(fs::symlink_status(name)))
                return false;
            if (::rename(temp.c_str(), name.c_str()) == 0)
                return true;
            err = errno;
        }
    }
    throw EFCreateError("Cannot create file \"" + name + "\". " + std::strerror(err));
}

// Terminal output: the messages' CR LF and CR line breaks as plain "\n".
std::string TerminalLines(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
    }
    return out;
}

} // namespace

std::string EditorFolder()
{
    if (const char* home = std::getenv("VELLAMOR_HOME"); home && *home)
        return vellplatform::WithTrailingSlash(home);
    const char* path = std::getenv("PATH");
    if (!path)
        return std::string();
    const std::string list(path);
    size_t from = 0;
    while (from <= list.size()) {
        const size_t colon = list.find(':', from);
        const std::string dir = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        from = colon == std::string::npos ? list.size() + 1 : colon + 1;
        if (dir.empty())
            continue;
        const std::string candidate = vellplatform::WithTrailingSlash(dir) + "zarni";
        if (::access(candidate.c_str(), X_OK) == 0 && vellplatform::FileExists(candidate)) {
            std::error_code ec;
            const fs::path real = fs::canonical(candidate, ec);
            return vellplatform::WithTrailingSlash((ec ? fs::path(candidate) : real).parent_path().string());
        }
    }
    return std::string();
}

std::string StartApplier()
{
    if (!gStarted) {
        gStarted = true;
        RegisterUnit("EditorLibraries", kUnitRankArchive - 10, LoadEditorLibraries, nullptr);
        RegisterUnit("du7ze", kUnitRankGameData - 50, Du7zeStart, nullptr);
        RegisterUnit("FFLZs", kUnitRankGameData - 40, nullptr, ArchiveStop);
        RegisterUnit("ZarniUtil", kUnitRankGameData, ZarniUtilStart, ZarniUtilStop);
        BaseUnitsStart();
    }
    std::vector<std::string> missing;
    if (!EditingFunctions.DU7Ze_ExtractText)
        missing.push_back("DU7Ze_ExtractText");
    if (!EditingFunctions.DU7Ze_DecodeText)
        missing.push_back("DU7Ze_DecodeText");
    if (!EditingFunctions.DU7Ze_EncodeText)
        missing.push_back("DU7Ze_EncodeText");
    for (const char* name : kUtilityFunctions)
        if (!BaseFunctionBound(name))
            missing.push_back(name);
    if (missing.empty())
        return std::string();
    std::string names;
    for (const std::string& m : missing)
        names += (names.empty() ? "" : ", ") + m;
    const std::string editor = EditorFolder();
    return "This patch needs the Zarni editor's libraries (libzarni.so and libvellamor.so), which were not found: "
           "the functions "
        + names + " are missing.\r\nLooked in " + vellplatform::ProgramFolder()
        + (editor.empty() ? std::string(" (no installed editor found: set VELLAMOR_HOME to its folder or put zarni on "
                                        "the PATH)")
                          : " and " + editor)
        + ".";
}

void StopApplier()
{
    if (!gStarted)
        return;
    // The editor library keeps a library list of its own once it has used
    // it; a library that was never started as a program releases it only
    // when told to.
    if (auto stop = reinterpret_cast<void (*)()>(VellProc("Zarni_LibraryStop")))
        stop();
    try {
        BaseUnitsStop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    gStarted = false;
}

TSelfPatch ReadPatchAndStartApplier(const std::string& selfPath)
{
    TSelfPatch patch = ReadSelfPatch(selfPath);
    // The whole patch is checked before anything else: a patch that is not
    // one, or is damaged, is told as such, whatever else is missing.
    (void)TCheckedPatch(patch.Patch, selfPath);
    const std::string missing = StartApplier();
    if (!missing.empty())
        throw EMissingFunction(missing);
    return patch;
}

std::string EnterFieldFolder()
{
    const std::string game = vellplatform::GameFolderFromRegistry();
    if (game.empty())
        return std::string();
    const std::string field = vellplatform::ResolvePathNoCase(game + "data/field/");
    if (::chdir(field.c_str()) != 0)
        return std::string();
    return field;
}

std::string BackupName(const std::string& archive)
{
    std::string name = archive + ".bak";
    for (int n = 2; fs::exists(fs::symlink_status(name)); ++n)
        name = archive + ".bak" + std::to_string(n);
    return name;
}

std::string MakeBackup(const std::string& archive)
{
    std::string name = BackupName(archive);
    try {
        TFileStream source(archive, fmOpenRead | fmShareDenyNone);
        // Written under a hidden temporary name beside the archive and given
        // the backup's name only when complete and on the disk: a copy cut
        // off by a full disk or a kill never carries the name players are
        // told to trust, and a leftover temporary file is removed by a later
        // run (it names the process that wrote it).
        vellplatform::ReplacementFile copy(name);
        struct stat st { };
        if (::fstat(source.Handle(), &st) == 0)
            ::fchmod(copy.Handle(), st.st_mode & 0666);
        std::vector<uint8_t> buffer(1 << 20);
        for (int64_t left = source.Size(); left > 0;) {
            const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(buffer.size()));
            source.ReadBuffer(buffer.data(), n);
            copy.Write(buffer.data(), static_cast<size_t>(n));
            left -= n;
        }
        if (::fsync(copy.Handle()) != 0)
            throw EWriteError("Cannot write file \"" + name + "\". " + std::strerror(errno));
        while (!PlaceBackup(copy.TempPath(), name))
            name = BackupName(archive);
    } catch (const EStreamError& e) {
        throw EFCreateError(std::string("No backup copy was made, and nothing was patched: ") + e.what());
    }
    return name;
}

std::string MendletIntroText(const std::string& note)
{
    return std::string("This is a self-extracting LGP Zarni patch.") + "\r" + "The patch was made with Vellamor's Zarni Editor."
        + "\r" + kPatcherWebPage + "\r" + "Additional info about this patch:" + "\r" + note
        + "Please select the LGP file to patch:";
}

std::string BackupQuestion(const std::string& archive)
{
    return "Keep a backup copy of \"" + archive + "\" before patching it?\r\nThe copy is written to \""
        + BackupName(archive) + "\".";
}

TApplierPrompts WindowPrompts()
{
    TApplierPrompts p;
    const QString caption = QString::fromLatin1(kPatcherCaption);
    p.ShowMessage = [caption](const std::string& text) {
        QMessageBox::information(nullptr, caption, vellplatform::Cp1252ToQString(text));
    };
    p.Ask = [caption](const std::string& text) {
        return QMessageBox::question(nullptr, caption, vellplatform::Cp1252ToQString(text), QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    p.OpenArchive = [](std::string& fileName) {
        QFileDialog dialog(nullptr);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({ QStringLiteral("FF7 Level Archive (FLEVEL.LGP flevel.lgp)"),
            QStringLiteral("FF7 Archives (*.LGP *.lgp)"), QStringLiteral("All files (*)") });
        dialog.setDefaultSuffix(QStringLiteral("LGP"));
        dialog.setDirectory(QString::fromLocal8Bit(fs::current_path().string()));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        fileName = dialog.selectedFiles().first().toLocal8Bit().toStdString();
        return true;
    };
    return p;
}

TPatchOutcome ApplyWithBackupOffer(const TSelfPatch& patch, const std::string& archive, const TApplierPrompts& prompts,
    const TPatchMessageProc& message, const TPatchProgressProc& progress)
{
    // Everything that can refuse the run does so before the backup is
    // offered and before the first write: the whole patch is read and
    // checked, and the archive is opened for writing (and held against
    // other writers) and read as an archive.
    const TCheckedPatch checked(patch.Patch, "");
    const std::unique_ptr<TRawLGPFile> target = OpenPatchTarget(archive);
    if (prompts.Ask && prompts.Ask(BackupQuestion(archive))) {
        const std::string copy = MakeBackup(archive);
        if (message)
            message("Backup written to " + copy);
    }
    return RunPatchLoop(checked, *target, message, progress);
}

int RunFromCommandLine(const std::vector<std::string>& args, const std::string& selfPath)
{
    bool backup = false;
    std::string archive;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--backup")
            backup = true;
        else if (args[i] == "--no-backup")
            backup = false;
        else if (archive.empty() && !args[i].empty() && args[i][0] != '-')
            archive = args[i];
        else {
            std::fprintf(stderr, "Usage: %s [--backup | --no-backup] ARCHIVE\n", args[0].c_str());
            return 1;
        }
    }
    if (archive.empty())
        return -1;
    try {
        const TSelfPatch patch = ReadPatchAndStartApplier(selfPath);
        TApplierPrompts prompts;
        prompts.Ask = [backup](const std::string&) { return backup; };
        const auto print = [](const std::string& text) { std::printf("%s\n", TerminalLines(text).c_str()); };
        const TPatchOutcome outcome = ApplyWithBackupOffer(patch, archive, prompts, print, nullptr);
        std::fflush(stdout);
        StopApplier();
        return outcome.Failed.empty() ? 0 : 2;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", TerminalLines(e.what()).c_str());
        StopApplier();
        return 1;
    }
}
