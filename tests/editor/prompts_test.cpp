/*
 * Checks two helpers of the editor that let it run without a person at the screen. In the first,
 * questions, file dialogs, modal dialogs and links go through Prompts(), and a queue filled
 * beforehand answers them in order and records what was asked. In the second, a registry keeps
 * track of forms, of the named components each one owns, of one handler per signal, and of
 * factories that make components by class name. Registered objects that are deleted have to drop
 * out of the registry by themselves.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "tests/fixtures/EditorApp.h"

TEST(Prompts, QueueAnswersInOrderAndRecords)
{
    EditorTestApplication();
    ScopedQueuedPrompts prompts;
    prompts->PushYes();
    prompts->PushText("typed");
    prompts->PushCancel();
    prompts->PushText("/tmp/file.lgp");

    EXPECT_TRUE(ConfirmYesNo("Keep?"));
    EXPECT_EQ(InputBox("Cap", "Prompt:", "def"), "typed");
    // The queued cancel makes the input box return its default text.
    EXPECT_EQ(InputBox("Cap", "Prompt:", "def"), "def");
    std::string file;
    FileDialogSpec dialogSpec;
    dialogSpec.Filter = "LGP Archives|*.LGP|All files|*.*";
    EXPECT_TRUE(Prompts().OpenFile(dialogSpec, file));
    EXPECT_EQ(file, "/tmp/file.lgp");
    Prompts().ShowMessage("Not found!");
    EXPECT_EQ(prompts->Unanswered(), 0);
    ASSERT_EQ(prompts->Messages().size(), 2u);
    EXPECT_EQ(prompts->Messages()[1], "Not found!");
    // The file dialog is the fourth question, after the confirmation and two input boxes, and it
    // is recorded by its filter.
    EXPECT_EQ(prompts->Asked()[3].text, dialogSpec.Filter);
}

TEST(Prompts, EmptyQueueAnswersCancelWithoutBlocking)
{
    EditorTestApplication();
    ScopedQueuedPrompts prompts;
    EXPECT_FALSE(ConfirmYesNo("Keep?"));
    EXPECT_EQ(Prompts().MessageDlg("x", mtWarning, mbYes | mbNo | mbCancel), mrCancel);
    std::string folder = "/a";
    EXPECT_FALSE(Prompts().SelectFolder("Pick", folder));
    // A cancelled choice leaves the caller's folder as it was.
    EXPECT_EQ(folder, "/a");
    EXPECT_EQ(Prompts().MessageDlg("ok only", mtInformation, mbOK), mrOk);
    // Four questions were asked, but the box with OK as its only button does not count as
    // unanswered.
    EXPECT_EQ(prompts->Unanswered(), 3);
}

TEST(Prompts, NameFiltersOfferBothCases)
{
    const auto filters = QtNameFilters("LGP Archives|*.LGP|All files|*.*");
    ASSERT_EQ(filters.size(), 2u);
    // A lower-case pattern is added for file systems that tell case apart. The pattern *.* has no
    // letters, so it is not doubled.
    EXPECT_EQ(filters[0], "LGP Archives (*.LGP *.lgp)");
    EXPECT_EQ(filters[1], "All files (*.*)");
    EXPECT_TRUE(QtNameFilters("").empty());
}

TEST(FormRegistry, FormsInCreationOrderAndOwnersApartFromParents)
{
    EditorTestApplication();
    FormRegistry reg;
    auto a = std::make_unique<QWidget>();
    a->setObjectName("frmA");
    auto b = std::make_unique<QWidget>();
    b->setObjectName("frmB");
    reg.RegisterForm(b.get());
    reg.RegisterForm(a.get());
    // Registering a form again neither adds a second entry nor changes its place, so b stays
    // first.
    reg.RegisterForm(b.get());
    ASSERT_EQ(reg.FormCount(), 2);
    EXPECT_EQ(reg.Form(0), b.get());
    EXPECT_EQ(reg.FindForm("frmA"), a.get());

    auto* menu = new QMenu(a.get());
    menu->setObjectName("mnuFile");
    auto* item = menu->addAction("&Open level...");
    item->setObjectName("mnuLoad");
    auto* unnamed = new QPushButton(a.get());
    (void)unnamed;
    reg.RegisterNamedDescendants(a.get());
    // The owner is the form, although the Qt parent of the item is the menu.
    EXPECT_EQ(reg.Owner(item), a.get());
    EXPECT_EQ(item->parent(), menu);
    // Only the menu and its item count. The button has no object name and is passed over.
    EXPECT_EQ(reg.ComponentCount(a.get()), 2);
    EXPECT_EQ(reg.FindComponent(a.get(), "mnuLoad"), item);

    delete menu;  // takes the item with it
    EXPECT_EQ(reg.ComponentCount(a.get()), 0);
    b.reset();
    EXPECT_EQ(reg.FormCount(), 1);
    // With b deleted, a moves up from place 1 to 0.
    EXPECT_EQ(reg.Form(0), a.get());
}

class Receiver : public QObject {
public:
    int first = 0;
    int second = 0;
};

TEST(FormRegistry, OneHandlerPerEvent)
{
    EditorTestApplication();
    FormRegistry reg;
    QWidget form;
    auto* button = new QPushButton(&form);
    QWidget other;
    other.setObjectName("x");
    // A receiver with slots: use QWidget's own slots "show" and "hide".
    EXPECT_TRUE(reg.SetEventHandler(button, "clicked(bool)", &other, "show"));
    EXPECT_EQ(reg.GetEventHandler(button, "clicked(bool)").slotName, "show");
    EXPECT_TRUE(reg.SetEventHandler(button, "clicked(bool)", &other, "hide"));
    // Shown beforehand, so the check after the click can tell that hide has run.
    other.show();
    button->click();
    EXPECT_FALSE(other.isVisible());  // the first handler was replaced
    EXPECT_FALSE(reg.SetEventHandler(button, "noSuchSignal()", &other, "hide"));
    EXPECT_FALSE(reg.SetEventHandler(button, "clicked(bool)", &other, "noSuchSlot"));
    // A null receiver takes the handler away and counts as success, unlike an unknown signal or
    // slot.
    EXPECT_TRUE(reg.SetEventHandler(button, "clicked(bool)", nullptr, QString()));
    EXPECT_EQ(reg.GetEventHandler(button, "clicked(bool)").receiver, nullptr);
}

TEST(FormRegistry, CreatesByClassName)
{
    EditorTestApplication();
    FormRegistry reg;
    QWidget form;
    // The factory makes the owner the Qt parent, so the button is deleted with the form.
    reg.RegisterClassFactory("QPushButton", [](QObject* owner) -> QObject* {
        return new QPushButton(qobject_cast<QWidget*>(owner));
    });
    EXPECT_EQ(reg.CreateComponent("TNoSuch", &form), nullptr);
    QObject* made = reg.CreateComponent("QPushButton", &form);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(reg.Owner(made), &form);
}

TEST(Prompts, ModalDialogsAndUrlsGoThroughTheQueue)
{
    EditorTestApplication();
    ScopedQueuedPrompts prompts;
    QDialog dialog;
    dialog.setObjectName("dlgTest");
    // The queued function runs in place of the user while the dialog is visible, and what it
    // returns becomes the result of ShowModal.
    prompts->PushModal([](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        d.accept();
        return d.result();
    });
    EXPECT_EQ(Prompts().ShowModal(dialog), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Prompts().ShowModal(dialog), QDialog::Rejected);  // nothing queued
    // Opening a link succeeds with nothing queued and is still recorded, as the third entry after
    // the two dialogs.
    EXPECT_TRUE(Prompts().OpenUrl("/help/index.html"));
    ASSERT_EQ(prompts->Asked().size(), 3u);
    EXPECT_EQ(prompts->Asked()[0].text, "dlgTest");
    EXPECT_EQ(prompts->Asked()[2].kind, QueuedPrompts::Kind::Url);
}
