#include "editor/ZarniForms.h"

#include "editor/lgpcontents.h"
#include "editor/txtedt.h"
#include "editor/zarniindex.h"

void CreateZarniForms()
{
    if (!frmTextView)
        new TfrmTextView();
    if (!frmZarniIndex)
        frmZarniIndex = new TfrmZarniIndex();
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
    delete frmZarniIndex;
    frmZarniIndex = nullptr;
    delete frmTextView;
    frmTextView = nullptr;
}
