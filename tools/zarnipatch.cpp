/*
 * Offers three jobs on tabs of one window: making a patch from two archives, applying a patch to
 * an archive, and joining a patch to a stub program as a self-extractor. The "..." buttons fill
 * the path edits through Choose, and btnGoClick runs the job of the tab in front. Each job reads
 * its paths from the edits when it starts. Making and applying report back through AddMessage and
 * PatchProgress, while the self-extractor reports by messages alone. A failure is thrown up to
 * btnGoClick, which adds it to the list before passing it on.
 */
#include "tools/zarnipatch.h"

#include <sys/stat.h>

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "base/Streams.h"
#include "base/Vellstream.h"
#include "base/VellExceptions.h"
#include "base/DebugLog.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "editor/txtedt.h"
#include "patch/PatchFile.h"
#include "platform/Cp1252.h"
#include "tools/zarni_default.h"

// The window RunPatchTool shows; while it is null the tool returns 0 and does nothing.
TfrmZarniPatch* frmZarniPatch = nullptr;

namespace {

const char* const kLevelFilter = "FF7 Level archive|FLEVEL.LGP|All FF7 Archives|*.LGP|All files|*.*";
const char* const kPatchFilter = "FF7 Patches|*.FFPatch|All files|*.*";

// Only for files to be read, hence FileMustExist; the output dialogs build their own
// specification.
FileDialogSpec OpenSpec(const char* filter, const char* ext)
{
    FileDialogSpec s;
    s.Filter = filter;
    s.DefaultExt = ext;
    s.FileMustExist = true;
    return s;
}

// Paths are held in the system's local 8-bit encoding, and Choose converts back the same way.
// Messages and the description use Cp1252 instead, so the two conversions must not be mixed.
std::string Text(const QLineEdit* e)
{
    return e->text().toLocal8Bit().toStdString();
}

// A group box holding an edit and its "..." button.
QGroupBox* PathGroup(const QString& caption, QLineEdit*& edit, const char* editName, QPushButton*& button,
    const char* buttonName, QWidget* parent)
{
    auto* g = new QGroupBox(caption, parent);
    auto* row = new QHBoxLayout(g);
    // Written through the reference into the window's own member, so each call both builds a row
    // and sets two fields. The group box is the Qt parent and deletes them.
    edit = new QLineEdit(g);
    edit->setObjectName(QString::fromLatin1(editName));
    button = new QPushButton(QStringLiteral("..."), g);
    button->setObjectName(QString::fromLatin1(buttonName));
    button->setFixedWidth(28);
    row->addWidget(edit);
    row->addWidget(button);
    return g;
}

void Choose(const char* filter, const char* ext, QLineEdit* edit)
{
    // The name goes both ways: it starts as the path already in the edit and comes back as the
    // chosen one. If the dialog is cancelled, the edit stays as it was.
    std::string name = Text(edit);
    if (Prompts().OpenFile(OpenSpec(filter, ext), name))
        edit->setText(QString::fromLocal8Bit(name));
}

} // namespace

// Builds the three tabs first and the shared buttons, message list and progress bar below them.
// BindEvents comes after that because it is given the finished widgets.
TfrmZarniPatch::TfrmZarniPatch(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmZarniPatch"));
    setWindowTitle(QStringLiteral("Text Patcher"));
    auto* layout = new QVBoxLayout(this);
    pageMain = new QTabWidget(this);
    pageMain->setObjectName(QStringLiteral("pageMain"));
    layout->addWidget(pageMain);

    tabMake = new QWidget(pageMain);
    tabMake->setObjectName(QStringLiteral("tabMake"));
    auto* make = new QVBoxLayout(tabMake);
    make->addWidget(PathGroup(QStringLiteral("Original (unaltered) FLEVEL.LGP"), edtOriginal, "edtOriginal",
        btnSelOriginal, "btnSelOriginal", tabMake));
    make->addWidget(PathGroup(QStringLiteral("New (edited) FLEVEL.LGP"), edtAltered, "edtAltered", btnSelAltered,
        "btnSelAltered", tabMake));
    make->addStretch();
    pageMain->addTab(tabMake, QStringLiteral("Make a patch"));

    tabApply = new QWidget(pageMain);
    tabApply->setObjectName(QStringLiteral("tabApply"));
    auto* apply = new QVBoxLayout(tabApply);
    apply->addWidget(PathGroup(QStringLiteral("Select FLEVEL.LGP to patch (ie. on hard disk)"), edtOriginalApply,
        "edtOriginalApply", btnSelOriginalApply, "btnSelOriginalApply", tabApply));
    apply->addWidget(PathGroup(QStringLiteral("Patch file"), edtPatch, "edtPatch", btnSelPatch, "btnSelPatch", tabApply));
    apply->addStretch();
    pageMain->addTab(tabApply, QStringLiteral("Apply a patch"));

    tabSelfExe = new QWidget(pageMain);
    tabSelfExe->setObjectName(QStringLiteral("tabSelfExe"));
    auto* self = new QVBoxLayout(tabSelfExe);
    self->addWidget(
        PathGroup(QStringLiteral("Patch file"), edtSrcPatch, "edtSrcPatch", btnSelSrcPatch, "btnSelSrcPatch", tabSelfExe));
    auto* desc = new QGroupBox(QStringLiteral("Description"), tabSelfExe);
    auto* descRow = new QHBoxLayout(desc);
    edtDesc = new QLineEdit(desc);
    edtDesc->setObjectName(QStringLiteral("edtDesc"));
    edtDesc->setMaxLength(63);
    descRow->addWidget(edtDesc);
    self->addWidget(desc);
    auto* stub = new QGroupBox(QStringLiteral("Stub code"), tabSelfExe);
    stub->setObjectName(QStringLiteral("radStub"));
    auto* stubRow = new QVBoxLayout(stub);
    // The box is the component radStub; the group of its buttons is only
    // the code's way to them.
    radStub = new QButtonGroup(stub);
    radStubSmall = new QRadioButton(QStringLiteral("Small"), stub);
    radStubLarge = new QRadioButton(QStringLiteral("Large"), stub);
    radStub->addButton(radStubSmall, 0);
    radStub->addButton(radStubLarge, 1);
    // One button is checked from the start and the group is exclusive, so there is always a
    // choice; MakeSelfExtractor asks only about Small and takes Large otherwise.
    radStubLarge->setChecked(true);
    stubRow->addWidget(radStubSmall);
    stubRow->addWidget(radStubLarge);
    self->addWidget(stub);
    self->addStretch();
    pageMain->addTab(tabSelfExe, QStringLiteral("Make Self-Extractor"));

    auto* buttons = new QHBoxLayout();
    btnGo = new QPushButton(QStringLiteral("&Go!"), this);
    btnGo->setObjectName(QStringLiteral("btnGo"));
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch();
    buttons->addWidget(btnGo);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    lstMsgs = new QListWidget(this);
    lstMsgs->setObjectName(QStringLiteral("lstMsgs"));
    layout->addWidget(lstMsgs);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    // Only a starting range; PatchProgress sets the maximum to what the running job reports.
    Progress->setRange(0, 100);
    Progress->setValue(0);
    layout->addWidget(Progress);

    // Through the one-handler table, so the console sees and can change them.
    for (const QString& slot : Screen().BindEvents(this, {
             {btnSelOriginal, "clicked()", "btnSelOriginalClick"},
             {btnSelAltered, "clicked()", "btnSelAlteredClick"},
             {btnSelOriginalApply, "clicked()", "btnSelOriginalApplyClick"},
             {btnSelPatch, "clicked()", "btnSelPatchClick"},
             {btnSelSrcPatch, "clicked()", "btnSelSrcPatchClick"},
             {btnGo, "clicked()", "btnGoClick"},
             {btnClose, "clicked()", "accept"},
         }))
        DebugLogWrite("frmZarniPatch: could not connect " + slot.toStdString());
    // The published fields: the references the window's code works through.
    VELL_FIELD(Screen(), this, pageMain);
    VELL_FIELD(Screen(), this, tabMake);
    VELL_FIELD(Screen(), this, tabApply);
    VELL_FIELD(Screen(), this, tabSelfExe);
    VELL_FIELD(Screen(), this, edtOriginal);
    VELL_FIELD(Screen(), this, btnSelOriginal);
    VELL_FIELD(Screen(), this, edtAltered);
    VELL_FIELD(Screen(), this, btnSelAltered);
    VELL_FIELD(Screen(), this, edtOriginalApply);
    VELL_FIELD(Screen(), this, btnSelOriginalApply);
    VELL_FIELD(Screen(), this, edtPatch);
    VELL_FIELD(Screen(), this, btnSelPatch);
    VELL_FIELD(Screen(), this, edtSrcPatch);
    VELL_FIELD(Screen(), this, btnSelSrcPatch);
    VELL_FIELD(Screen(), this, edtDesc);
    VELL_FIELD(Screen(), this, radStub);
    VELL_FIELD(Screen(), this, radStubSmall);
    VELL_FIELD(Screen(), this, radStubLarge);
    VELL_FIELD(Screen(), this, btnGo);
    VELL_FIELD(Screen(), this, btnClose);
    VELL_FIELD(Screen(), this, lstMsgs);
    VELL_FIELD(Screen(), this, Progress);
    resize(420, 420);
}

TfrmZarniPatch::~TfrmZarniPatch() = default;

// Adds the stream's size to the label, in KB rounded up: 1024 bytes give (1024 + 1023) / 1024 = 1,
// and 1025 bytes give 2.
std::string TfrmZarniPatch::StubCaption(const std::string& label, const std::string& streamName)
{
    const std::unique_ptr<TStream> s(VellStream(streamName));
    // A missing program only costs the caption its size; the error is raised in MakeSelfExtractor,
    // when the program is really needed.
    if (!s)
        return label;
    return label + " (" + std::to_string((s->Size() + 1023) / 1024) + "KB)";
}

void TfrmZarniPatch::RefreshStubCaptions()
{
    // The real sizes of this build's patch programs, measured when shown.
    radStubSmall->setText(QString::fromStdString(StubCaption("Small", "MENDLET.BIN")));
    // The stream names must match those in MakeSelfExtractor, or the sizes shown would belong to
    // other programs than the ones used.
    radStubLarge->setText(QString::fromStdString(StubCaption("Large", "MENDRAL.BIN")));
}

// Measured on each showing rather than in the constructor, and before the base class handles the
// event.
void TfrmZarniPatch::showEvent(QShowEvent* event)
{
    GuardedCall(this, [&] { RefreshStubCaptions(); });
    QDialog::showEvent(event);
}

void TfrmZarniPatch::AddMessage(const std::string& text)
{
    lstMsgs->addItem(vellplatform::Cp1252ToQString(text));
    // Selecting the last row and scrolling keep the newest message in view as the list grows.
    lstMsgs->setCurrentRow(lstMsgs->count() - 1);
    lstMsgs->scrollToBottom();
    // The jobs run inside the click handler, so without an immediate repaint the messages would
    // wait until the job is over.
    lstMsgs->repaint();
}

void TfrmZarniPatch::PatchProgress(int32_t Position, int32_t Maximum)
{
    // The maximum goes first because QProgressBar ignores a value outside its range: at a maximum
    // of 100, position 150 of 200 would be lost. It is set only when it differs, as reports come
    // repeatedly.
    if (Progress->maximum() != Maximum)
        Progress->setMaximum(Maximum);
    Progress->setValue(Position);
}

void TfrmZarniPatch::btnSelOriginalClick()
{
    GuardedCall(this, [&] { Choose(kLevelFilter, "LGP", edtOriginal); });
}

void TfrmZarniPatch::btnSelAlteredClick()
{
    GuardedCall(this, [&] { Choose(kLevelFilter, "LGP", edtAltered); });
}

void TfrmZarniPatch::btnSelOriginalApplyClick()
{
    GuardedCall(this, [&] { Choose(kLevelFilter, "LGP", edtOriginalApply); });
}

void TfrmZarniPatch::btnSelPatchClick()
{
    // Patch files, not archives: an archive is no patch and is refused.
    GuardedCall(this, [&] { Choose(kPatchFilter, "FFPatch", edtPatch); });
}

void TfrmZarniPatch::btnSelSrcPatchClick()
{
    GuardedCall(this, [&] { Choose(kPatchFilter, "FFPatch", edtSrcPatch); });
}

void TfrmZarniPatch::btnGoClick()
{
    // Each run starts with an empty list, so an error shown there belongs to the job just started.
    lstMsgs->clear();
    GuardedCall(this, [&] {
        // The editor must not hold an archive this tool writes.
        if (frmTextView)
            frmTextView->mnuCloseClick();
        try {
            // The tab in front decides the job; whatever is neither of the first two tabs is the
            // self-extractor.
            if (pageMain->currentWidget() == tabMake)
                MakePatch();
            else if (pageMain->currentWidget() == tabApply)
                ApplyPatchFile();
            else
                MakeSelfExtractor();
        } catch (const std::exception& e) {
            // Shown in the list as well as logged: the tool stops here.
            AddMessage(std::string("Error: ") + e.what());
            throw;
        }
    });
}

// Asks for the output name first, so cancelling the dialog ends the job before any archive is
// read.
void TfrmZarniPatch::MakePatch()
{
    FileDialogSpec request;
    request.Title = "Select output patch file";
    request.Filter = kPatchFilter;
    request.DefaultExt = "FFPatch";
    std::string output;
    if (!Prompts().SaveFile(request, output))
        return;
    // The callbacks capture this window and let the work report here without knowing about the
    // dialog.
    MakePatchFile(
        Text(edtOriginal), Text(edtAltered), output, [this](const std::string& t) { AddMessage(t); },
        [this](int32_t p, int32_t m) { PatchProgress(p, m); });
}

void TfrmZarniPatch::ApplyPatchFile()
{
    const std::string patchFile = Text(edtPatch);
    // The whole patch is read and checked before the archive is opened.
    const TCheckedPatch patch(ReadWholeFile(patchFile), patchFile);
    // The archive named in the edit is itself the target, so no output name is asked for; the
    // patch handed over has already passed its checks.
    ApplyPatch(
        patch, Text(edtOriginalApply), [this](const std::string& t) { AddMessage(t); },
        [this](int32_t p, int32_t m) { PatchProgress(p, m); });
}

// Loads the stub program and the patch whole into memory, has BuildSelfExtractor join them with
// the description, and writes the result. The output file is written only after both parts have
// been read and joined.
void TfrmZarniPatch::MakeSelfExtractor()
{
    FileDialogSpec request;
    request.Filter = "Executables|*.EXE|All files|*.*";
    request.DefaultExt = "EXE";
    std::string output;
    // Cancelling leaves the list empty and writes nothing.
    if (!Prompts().SaveFile(request, output))
        return;
    AddMessage("Loading data...");
    const std::string stubName = radStubSmall->isChecked() ? "MENDLET.BIN" : "MENDRAL.BIN";
    const std::unique_ptr<TStream> stub(VellStream(stubName));
    // Checked before the patch is read, since without a stub there is nothing to join it to.
    if (!stub)
        throw EResNotFound("The patch program " + stubName
            + " was not found beside the editor or in its libraries; no self-extracting patch was made");
    std::vector<uint8_t> image(static_cast<size_t>(stub->Size()));
    // The buffer has the stream's full size, so reading has to start at its beginning.
    stub->SetPosition(0);
    stub->ReadBuffer(image.data(), static_cast<int64_t>(image.size()));
    const std::vector<uint8_t> patch = ReadWholeFile(Text(edtSrcPatch));
    AddMessage("Compiling EXE...");
    // Converted to Cp1252 rather than to the local encoding used for paths, since this text goes
    // into the program and names no file.
    const std::string note = vellplatform::QStringToCp1252(edtDesc->text(), false);
    const std::vector<uint8_t> out = BuildSelfExtractor(image, patch, note);
    WriteWholeFile(output, out.data(), out.size());
    // A player runs it as a program.
    ::chmod(output.c_str(), 0755);
    AddMessage("Done!");
}

// Needs both the record and the window, though the record's contents are not used here.
int32_t RunPatchTool(TPluginData* data)
{
    if (!data || !frmZarniPatch)
        return 0;
    ShowToolWindow(*frmZarniPatch);
    // The tool may have rewritten the document's archive.
    return prSuccess | prClearDocument;
}
