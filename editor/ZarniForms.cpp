#include "editor/ZarniForms.h"

#include "editor/lgpcontents.h"
#include "editor/txtedt.h"

void CreateZarniForms()
{
    if (!frmTextView)
        new TfrmTextView();
    // The preview index builder (TfrmZarniIndex) is created here, between the
    // main window and the entry picker, once it is part of the program.
    if (!frmLGPContents)
        frmLGPContents = new TfrmLGPContents();
    // Then, in this order, as they join the program: the about window, the
    // kernel text editor, search/replace, the patch maker, the sound tool,
    // the log window, the background editor and the console window.
}

void DestroyZarniForms()
{
    delete frmLGPContents;
    frmLGPContents = nullptr;
    delete frmTextView;
    frmTextView = nullptr;
}
