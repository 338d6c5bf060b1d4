#include "editor/ZarniForms.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "console/ConVisual.h"
#include "editor/FormRegistry.h"
#include "editor/aboutzarni.h"
#include "editor/lgpcontents.h"
#include "editor/messagefrm.h"
#include "editor/txtedt.h"
#include "editor/zarniindex.h"
#include "tools/ff7sound.h"
#include "tools/zarnibackground.h"
#include "tools/zarniinternal.h"
#include "tools/zarnipatch.h"
#include "tools/zarnisearch.h"

namespace {

// The windows' instance variables in creation order, each with how to
// destroy its window.
struct CreatedForm {
    void* instance;
    std::function<void()> destroy;
};

std::vector<CreatedForm>& CreatedForms()
{
    static std::vector<CreatedForm> forms;
    return forms;
}

// Every form joins the form list in creation order with its named
// components, for the console (a form that registered itself keeps its place).
// DestroyZarniForms destroys the windows in reverse order.
template <typename Form>
void Create(Form*& instance)
{
    if (!instance)
        instance = new Form();
    std::vector<CreatedForm>& forms = CreatedForms();
    if (std::none_of(forms.begin(), forms.end(), [&](const CreatedForm& f) { return f.instance == &instance; }))
        forms.push_back({&instance, [&instance] {
                             delete instance;
                             instance = nullptr;
                         }});
    Screen().RegisterForm(instance);
    Screen().RegisterNamedDescendants(instance);
}

}  // namespace

void CreateZarniForms()
{
    // The design's creation order. A window still being built has no line;
    // it joins in its place: the about window, the kernel text editor,
    // search/replace, the patch maker, the sound tool, the log window, the
    // background editor and the console window.
    Create(frmTextView);

    Create(frmZarniIndex);

    Create(frmLGPContents);

    Create(frmAboutZarni);

    Create(frmInternal);

    Create(frmSearchReplace);

    Create(frmZarniPatch);

    Create(frmZarniSound);

    Create(frmMessages);

    Create(frmZarniBackground);

    // The console window comes last: its creation loads the console library
    // and makes the console while every other window already exists.
    Create(frmVellConsole);
}

void DestroyZarniForms()
{
    std::vector<CreatedForm> forms;
    forms.swap(CreatedForms());
    for (auto it = forms.rbegin(); it != forms.rend(); ++it)
        it->destroy();
}
