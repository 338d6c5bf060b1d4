// The large patch program: a window with the patch's note, the archive to
// patch, a message line and a progress bar. Run as a self-extracting patch,
// it reads the patch appended to its own file and applies it to the archive
// the player picks.
#include <QApplication>

#include <string>
#include <vector>

#include "patch/ApplierStart.h"
#include "patch/stubwindow.h"
#include "platform/ProgramInfo.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv, argv + argc);
    const std::string self = vellplatform::ProgramPath();
    const int batch = RunFromCommandLine(args, self);
    if (batch >= 0)
        return batch;

    QApplication app(argc, argv);
    int result = 0;
    try {
        const TSelfPatch patch = ReadPatchAndStartApplier(self);
        EnterFieldFolder();
        TfrmStubWindow frmStubWindow;
        frmStubWindow.SetPatch(patch);
        result = frmStubWindow.exec() == QDialog::Accepted ? 0 : 1;
    } catch (const std::exception& e) {
        WindowPrompts().ShowMessage(e.what());
        result = 1;
    }
    StopApplier();
    return result;
}
