/*
 * Builds the patch dialog in code and runs one patch from it. The caller hands over the patch with
 * SetPatch before showing the window; the browse button fills the path field, and Begin passes
 * that path with the kept patch to ApplyWithBackupOffer. Texts and progress come back through two
 * lambdas into the message label and the bar, while closing messages go through prompts_. The
 * dialog result tells the caller how it ended: rejected after an exception or Cancel, accepted
 * otherwise.
 */
#include "patch/stubwindow.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "archive/FFLZs.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"

// The widgets have the dialog or the group box as parent, so Qt deletes them with the window and
// the member pointers own nothing.
TfrmStubWindow::TfrmStubWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowTitleHint
              | Qt::WindowCloseButtonHint)
    , prompts_(WindowPrompts())
{
    setObjectName(QStringLiteral("frmStubWindow"));
    setWindowTitle(QStringLiteral("Vellamor Zarni Patcher"));
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Vellamor Zarni patcher; created by Zarni FF7 Editor. ")
            + QString::fromLatin1(kPatcherWebPage),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    layout->addWidget(Label1);
    lblAbout = new QLabel(this);
    lblAbout->setObjectName(QStringLiteral("lblAbout"));
    lblAbout->setWordWrap(true);
    layout->addWidget(lblAbout);

    auto* group = new QGroupBox(QStringLiteral("FLEVEL Level file to patch:"), this);
    group->setObjectName(QStringLiteral("GroupBox1"));
    auto* row = new QHBoxLayout(group);
    edtTarget = new QLineEdit(group);
    edtTarget->setObjectName(QStringLiteral("edtTarget"));
    btnTarget = new QPushButton(QStringLiteral("..."), group);
    btnTarget->setObjectName(QStringLiteral("btnTarget"));
    btnTarget->setFixedWidth(28);
    row->addWidget(edtTarget);
    row->addWidget(btnTarget);
    layout->addWidget(group);

    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    layout->addWidget(lblMsg);

    auto* buttons = new QHBoxLayout();
    btnBegin = new QPushButton(style()->standardIcon(QStyle::SP_DialogApplyButton), QStringLiteral("&Begin patch"), this);
    btnBegin->setObjectName(QStringLiteral("btnBegin"));
    btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch();
    buttons->addWidget(btnBegin);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setRange(0, 100);
    Progress->setValue(0);
    layout->addWidget(Progress);

    connect(btnTarget, &QPushButton::clicked, this, &TfrmStubWindow::btnTargetClick);
    connect(btnBegin, &QPushButton::clicked, this, &TfrmStubWindow::btnBeginClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The client area of the design, fixed.
    setFixedSize(QSize(298, 208).expandedTo(sizeHint()));
}

// Keeps its own copy, so the caller's patch need not outlive the window. Begin passes this copy
// on, so it has to be set first.
void TfrmStubWindow::SetPatch(const TSelfPatch& patch)
{
    PatchStream = patch;
    lblAbout->setText(vellplatform::Cp1252ToQString(patch.Note));
}

void TfrmStubWindow::ApplierMessage(const std::string& text)
{
    lblMsg->setText(vellplatform::Cp1252ToQString(text));
    // setText only schedules a paint, which waits for the event loop; repaint draws at once, so
    // the text shows while btnBeginClick is still busy.
    lblMsg->repaint();
}

void TfrmStubWindow::ApplierProgress(int32_t position, int32_t maximum)
{
    // The first call replaces the initial maximum of 100 with the target's entry count: at 350 of
    // 700 the bar stands at half.
    if (Progress->maximum() != maximum)
        Progress->setMaximum(maximum);
    Progress->setValue(position);
}

void TfrmStubWindow::btnTargetClick()
{
    std::string fileName;
    // The path travels in the local 8-bit encoding, here and back again in btnBeginClick, so its
    // bytes still name the same file. A declined dialog leaves the field as it was.
    if (prompts_.OpenArchive && prompts_.OpenArchive(fileName))
        edtTarget->setText(QString::fromLocal8Bit(fileName));
}

void TfrmStubWindow::btnBeginClick()
{
    // Changed levels are compressed by the outside compressor when its
    // library loads, else by the built-in encoder, without a message.
    LZSMethod = LZSMethodExternal;
    const std::string target = edtTarget->text().toLocal8Bit().toStdString();
    try {
        if (!vellplatform::FileExists(target)) {
            if (prompts_.ShowMessage)
                prompts_.ShowMessage("Select a file first!");
        } else {
            const TPatchOutcome outcome = ApplyWithBackupOffer(
                PatchStream, target, prompts_, [this](const std::string& t) { ApplierMessage(t); },
                [this](int32_t p, int32_t m) { ApplierProgress(p, m); });
            // Levels that could not be patched are listed in the outcome rather than raised, so a
            // partly applied patch still ends in accept().
            if (prompts_.ShowMessage)
                prompts_.ShowMessage(PatchSummary(outcome));
        }
    } catch (const std::exception& e) {
        if (prompts_.ShowMessage)
            prompts_.ShowMessage(e.what());
        // The return keeps accept() below from overriding the rejection, which the large program's
        // main turns into exit code 1.
        done(QDialog::Rejected);
        return;
    }
    // Begin ends the run whether or not a patch was applied.
    accept();
}
