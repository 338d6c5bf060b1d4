#include "editor/ZarniForms.h"

#include "editor/FormRegistry.h"
#include "editor/aboutzarni.h"
#include "editor/lgpcontents.h"
#include "editor/messagefrm.h"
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
    Create(frmAboutZarni);
    // The kernel text editor, search/replace, the patch maker and the sound
    // tool come here, as they join the program.
    Create(frmMessages);
    // Then the background editor and the console window.
}

void DestroyZarniForms()
{
    delete frmMessages;
    frmMessages = nullptr;
    delete frmAboutZarni;
    frmAboutZarni = nullptr;
    delete frmLGPContents;
    frmLGPContents = nullptr;
    delete frmZarniIndex;
    frmZarniIndex = nullptr;
    delete frmTextView;
    frmTextView = nullptr;
}
