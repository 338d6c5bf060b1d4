// The small patch program: message boxes and the open dialog only. Run as a
// self-extracting patch, it reads the patch appended to its own file, asks
// for the field archive and applies the patch to it.
#include <QApplication>

#include <string>
#include <vector>

#include "patch/ApplierStart.h"
#include "platform/ProgramInfo.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const std::string self = vellplatform::ProgramPath();
    const int batch = RunFromCommandLine(args, self);
    if (batch >= 0)
        return batch;

    QApplication app(argc, argv);
    const TApplierPrompts prompts = WindowPrompts();
    int result = 0;
    try {
        // Everything is checked before the archive is touched: the patch in
        // this file, then the libraries the level code needs.
        const TSelfPatch patch = ReadPatchAndStartApplier(self);
        EnterFieldFolder();
        prompts.ShowMessage(MendletIntroText(patch.Note));
        std::string archive;
        std::string summary;
        if (prompts.OpenArchive(archive)) {
            const TPatchOutcome outcome = ApplyWithBackupOffer(patch, archive, prompts, nullptr, nullptr);
            summary = '\r';
            summary += PatchSummary(outcome);
            if (!outcome.Failed.empty())
                result = 2;
        }
        prompts.ShowMessage("Process completed!" + summary);
    } catch (const std::exception& e) {
        // An error is shown, and the program ends with a failure code.
        prompts.ShowMessage(e.what());
        result = 1;
    }
    StopApplier();
    return result;
}
