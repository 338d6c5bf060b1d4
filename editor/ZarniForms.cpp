#include "editor/ZarniForms.h"

#include "console/ConVisual.h"
#include "editor/FormRegistry.h"
#include "editor/lgpcontents.h"
#include "editor/txtedt.h"
#include "editor/zarniindex.h"

namespace {

// Every form joins the form list in creation order with its named
// components, for the console (a form that registered itself keeps its place).
template <typename Form>
void Create(Form*& instance)
{
    if (!instance)
        instance = new Form();
    Screen().RegisterForm(instance);
    Screen().RegisterNamedDescendants(instance);
}

}  // namespace

void CreateZarniForms()
{
    Create(frmTextView);
    Create(frmZarniIndex);
    Create(frmLGPContents);
    // Then, in this order, as they join the program: the about window, the
    // kernel text editor, search/replace, the patch maker, the sound tool,
    // the log window and the background editor.
    // The console window comes last: its creation loads the console library
    // and makes the console while every other window already exists.
    Create(frmVellConsole);
}

void DestroyZarniForms()
{
    delete frmVellConsole;
    frmVellConsole = nullptr;
    delete frmLGPContents;
    frmLGPContents = nullptr;
    delete frmZarniIndex;
    frmZarniIndex = nullptr;
    delete frmTextView;
    frmTextView = nullptr;
}
