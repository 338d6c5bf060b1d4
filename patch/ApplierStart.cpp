#include "patch/ApplierStart.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <QFileDialog>
#include <QMessageBox>

#include "archive/FFLZs.h"
#include "base/BaseUnits.h"
#include "base/DebugLog.h"
#include "base/Vellstream.h"
#include "base/baseutil.h"
#include "base/VellExceptions.h"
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
    const std::string name = BackupName(archive);
    std::error_code ec;
    // copy_file refuses an existing file by default: a backup never replaces anything.
    if (!fs::copy_file(archive, name, ec))
        throw EFCreateError("Cannot create file \"" + name + "\". " + ec.message());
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
    if (prompts.Ask && prompts.Ask(BackupQuestion(archive))) {
        const std::string copy = MakeBackup(archive);
        if (message)
            message("Backup written to " + copy);
    }
    return ApplyPatch(patch.Patch, archive, message, progress);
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
        if (!vellplatform::FileExists(archive))
            throw EFOpenError("Cannot open file \"" + archive + "\". No such file");
        TApplierPrompts prompts;
        prompts.Ask = [backup](const std::string&) { return backup; };
        const auto print = [](const std::string& text) { std::printf("%s\n", text.c_str()); };
        const TPatchOutcome outcome = ApplyWithBackupOffer(patch, archive, prompts, print, nullptr);
        std::fflush(stdout);
        StopApplier();
        return outcome.Failed.empty() ? 0 : 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        StopApplier();
        return 1;
    }
}
