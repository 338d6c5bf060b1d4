/*
 * Offers the entry names of an archive and closes with OK only on a line that passes the name
 * check and, when PreviewArchive is set, the data check. Selecting a line runs ListClick, which
 * switches the OK button and may show a background preview; OK and double-click both end in
 * TryAccept. The row number doubles as the archive's entry index throughout, so the list must keep
 * the archive's order.
 */
#include "editor/lgpcontents.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <memory>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "editor/ZarniSettings.h"
#include "editor/txtedt.h"
#include "gamedata/ZarniUtil.h"
#include "platform/Cp1252.h"
#include "platform/IniFile.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

TfrmLGPContents* frmLGPContents = nullptr;

TfrmLGPContents::TfrmLGPContents(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLGPContents"));
    setWindowTitle(QStringLiteral("LGP Contents"));
    // A dialog border with a system menu only: no minimise, maximise or help.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    Text = new QLabel(this);
    Text->setObjectName(QStringLiteral("Text"));
    Text->setWordWrap(true);
    Text->setMinimumSize(161, 33);
    List = new QListWidget(this);
    List->setObjectName(QStringLiteral("List"));
    List->setMinimumSize(161, 217);
    btnOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    chkPreview = new QCheckBox(QStringLiteral("Background &Preview"), this);
    chkPreview->setObjectName(QStringLiteral("chkPreview"));
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(Text);
    layout->addWidget(List, 1);
    layout->addWidget(lblStatus);
    layout->addLayout(buttons);
    layout->addWidget(chkPreview);
    resize(std::max(177, sizeHint().width()), 324);

    // Handlers are tied by signal and slot name as strings, so renaming a slot such as ListClick
    // means changing its string here too. The widgets must already exist, since their pointers are
    // passed on.
    FormRegistry& screen = Screen();
    screen.RegisterForm(this);
    screen.RegisterNamedDescendants(this);
    screen.SetEventHandler(List, QStringLiteral("currentRowChanged(int)"), this, QStringLiteral("ListClick"));
    screen.SetEventHandler(List, QStringLiteral("itemDoubleClicked(QListWidgetItem*)"), this,
                           QStringLiteral("ListDblClick"));
    screen.SetEventHandler(btnOK, QStringLiteral("clicked(bool)"), this, QStringLiteral("btnOKClick"));
    screen.SetEventHandler(btnCancel, QStringLiteral("clicked(bool)"), this, QStringLiteral("reject"));
    VELL_FIELD(screen, this, Text);
    VELL_FIELD(screen, this, List);
    VELL_FIELD(screen, this, btnOK);
    VELL_FIELD(screen, this, btnCancel);
    VELL_FIELD(screen, this, chkPreview);
    VELL_FIELD(screen, this, lblStatus);
    FormCreate();
}

TfrmLGPContents::~TfrmLGPContents()
{
    // Must run in this body: the base destructor deletes the child widgets afterwards, and the
    // check box is still read here.
    FormDestroy();
    if (frmLGPContents == this)
        frmLGPContents = nullptr;
}

void TfrmLGPContents::FormCreate()
{
    GuardedCall(this, [&] {
        PreviewArchive = nullptr;
        vellplatform::IniFile ini(kSettingsFileName);
        chkPreview->setChecked(ReadLGPContentsPreview(ini));
    });
}

// Tied to the window's destruction and not to OK, so a changed check box is kept after Cancel too.
void TfrmLGPContents::FormDestroy()
{
    GuardedCall(this, [&] {
        vellplatform::IniFile ini(kSettingsFileName);
        WriteLGPContentsPreview(ini, chkPreview->isChecked());
    });
}

// Looks at the text from the last dot on and upper-cases ASCII letters only: "a.tex" gives ".TEX"
// and is refused, "a.tex.bak" gives ".BAK" and passes. An empty name has no dot and passes.
bool TfrmLGPContents::AcceptableEntry(const std::string& name)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return true;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return ext != ".TEX";
}

void TfrmLGPContents::SetEntries(const std::vector<std::string>& names)
{
    // Keeps ListClick from running while the list is half filled. As it stays silent here, the
    // button and the status line are reset by hand below.
    const QSignalBlocker block(List);
    List->clear();
    for (const std::string& n : names)
        List->addItem(Cp1252ToQString(n));
    List->setCurrentRow(-1);
    btnOK->setEnabled(true);
    lblStatus->clear();
}

void TfrmLGPContents::SetPrompt(const std::string& prompt)
{
    Text->setText(Cp1252ToQString(prompt));
}

int TfrmLGPContents::Chosen() const
{
    return List->currentRow();
}

// An index outside the list gives an empty name, which AcceptableEntry accepts, so callers test
// the row first.
std::string TfrmLGPContents::LineName(int index) const
{
    const QListWidgetItem* item = List->item(index);
    return item ? QStringToCp1252(item->text()) : std::string();
}

void TfrmLGPContents::ListClick()
{
    GuardedCall(this, [&] {
        btnOK->setEnabled(true);
        lblStatus->clear();
        const int row = List->currentRow();
        if (row < 0)
            return;
        if (!AcceptableEntry(LineName(row))) {
            btnOK->setEnabled(false);
            return;
        }
        if (!PreviewArchive || !chkPreview->isChecked())
            return;
        // The user may be arrowing through the list: a problem is shown in
        // the status line and the log, never in a message box per entry.
        std::unique_ptr<QImage> picture;
        try {
            TMemoryStream data;
            // The nested handlers keep two cases apart: an entry that cannot be extracted also
            // loses the OK button, while a failure in unpacking or drawing, caught further out,
            // leaves OK enabled because only the preview is lost.
            try {
                PreviewArchive->ExtractEntry(row, data);
            } catch (const std::exception& e) {
                btnOK->setEnabled(false);
                DebugLogWrite(ExceptionLogLine(e));
                lblStatus->setText(Cp1252ToQString("The entry \"" + LineName(row) +
                                                   "\" cannot be read: its data lies outside the archive."));
                return;
            }
            if (!LZSLooksCompressed(data.Memory(), data.Bytes().size())) {
                btnOK->setEnabled(false);
                return;
            }
            std::unique_ptr<TMemoryStream> field = LZSDecompressFast(data);
            // picture takes over the returned image and frees it when the handler ends; field
            // still owns the unpacked data, which goes at the end of this block.
            picture.reset(EditingFunctions.GetBackground()(field.get()));
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            lblStatus->setText(
                Cp1252ToQString("The background of \"" + LineName(row) + "\" cannot be shown: " + e.what()));
            return;
        }
        if (frmTextView)
            frmTextView->ShowBackground(picture.get());
    });
}

void TfrmLGPContents::ListDblClick()
{
    GuardedCall(this, [&] { TryAccept(); });
}

void TfrmLGPContents::btnOKClick()
{
    GuardedCall(this, [&] { TryAccept(); });
}

// Repeats the name check because a double-click gets here without the OK button, so a disabled
// button alone would not stop a ".TEX" line. Row -1 means that nothing is selected.
void TfrmLGPContents::TryAccept()
{
    const int row = List->currentRow();
    if (row < 0 || !AcceptableEntry(LineName(row)))
        return;
    if (PreviewArchive && !EntryReadable(row))
        return;
    accept();
}

// Reads just the entry's header, through a file handle of its own, and works out whether the
// declared length fits in the file.
bool TfrmLGPContents::EntryReadable(int index)
{
    if (index >= PreviewArchive->Count())
        return true;
    TLGPEntry entry;
    PreviewArchive->GetEntry(index, entry);
    const std::string name = LineName(index);
    // Stays -1, meaning "does not fit", unless both range tests below pass.
    int64_t length = -1;
    try {
        TFileStream f(PreviewArchive->FileName(), fmOpenRead | fmShareDenyNone);
        const int64_t size = f.Size();
        // The cast keeps an offset of 2 GiB or more from turning negative; the sums below are
        // 64-bit, so adding a 32-bit length cannot overflow.
        const int64_t offset = static_cast<uint32_t>(entry.Offset);
        if (offset + static_cast<int64_t>(kLGPDataHeaderSize) <= size) {
            // The length is the 32-bit value right after the name field. If the header ends at
            // byte 920 of a 1000-byte file, a declared 80 just fits, while 81 leaves length at -1.
            f.Seek(offset + static_cast<int64_t>(kLGPNameSize), soBeginning);
            const int64_t declared = f.ReadU32();
            if (offset + static_cast<int64_t>(kLGPDataHeaderSize) + declared <= size)
                length = declared;
        }
    } catch (const std::exception& e) {
        DebugLogWrite(ExceptionLogLine(e));
        Prompts().ShowMessage("The entry \"" + name + "\" cannot be read: " + e.what());
        return false;
    }
    if (length < 0) {
        Prompts().ShowMessage("The entry \"" + name + "\" cannot be read: its data lies outside the archive.");
        return false;
    }
    if (length < 4) {
        Prompts().ShowMessage("The entry \"" + name + "\" is too short to be a level (" + std::to_string(length) +
                              " bytes).");
        return false;
    }
    return true;
}
