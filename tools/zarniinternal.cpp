/*
 * Shows the texts of KERNEL2.BIN in a tree, lets one entry at a time be edited, and writes the
 * result back compressed. RunInternalEditor is the way in: it has InitData fill the tree and
 * tables while the tree is empty, then FormShow reads the file into Groups. TreeChange copies the
 * chosen entry into the edit box and edtTextChange copies edits back, both working through
 * EditGroup and EditItem. SaveKernel merges the marked entries into a fresh read of the file, and
 * RestoreKernel copies the backup over it. FormHide empties Groups, so unsaved edits end there.
 */
#include "tools/zarniinternal.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "archive/FFLZs.h"
#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/ProgressRepaint.h"
#include "editor/Prompts.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "tools/zarni_default.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

// The first window built puts itself here and its destructor clears it; RunInternalEditor returns
// 0 while it is null.
TfrmInternal* frmInternal = nullptr;

namespace {

// The tables in force until "KernelEditor" is read: the shipped values, but
// "Misc Data" is only copied.
constexpr TKernelTable kBuiltinLinks = {8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, -1, -1};
constexpr TKernelTable kBuiltinSources = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
// Picture numbers for TreeImage. Linked groups share one, so groups 0 and 8 both have 2; -1 leaves
// group 16 without a picture.
constexpr TKernelTable kBuiltinImages = {2, 3, 5, 6, 1, 0, 7, 5, 2, 3, 5, 6, 1, 0, 7, 5, -1, 4};

// Item data of an entry node: whether the tree text gave it a caption.
constexpr int kHasOwnCaption = Qt::UserRole + 1;

// TreeImages: eight 16 x 16 pictures, one per kind of game data.
QIcon TreeImage(int index)
{
    // The index is used unchecked here, so a caller must keep it within 0 to 7, as InitData does.
    static const QColor colours[8] = {QColor(0x40, 0x90, 0xE0), QColor(0x80, 0x80, 0x90), QColor(0xD0, 0x40, 0x30),
                                      QColor(0x90, 0x40, 0xC0), QColor(0xE0, 0xA0, 0x20), QColor(0x40, 0xA0, 0x50),
                                      QColor(0xA0, 0x70, 0x40), QColor(0x30, 0xB0, 0xB0)};
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents; without the fill the corners around the shape could
    // show rubbish.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colours[index].darker(150));
    p.setBrush(colours[index]);
    // Even numbers give a disc, odd ones a rounded square, so pictures next to each other in
    // number differ in shape as well as colour.
    if (index % 2 == 0)
        p.drawEllipse(2, 2, 12, 12);
    else
        p.drawRoundedRect(2, 2, 12, 12, 3, 3);
    return QIcon(pixmap);
}

// Takes ownership of the stream and frees it on return; a null stream counts as an empty text, so
// callers need no check.
std::string StreamText(TStream* stream)
{
    std::unique_ptr<TStream> owned(stream);
    if (!owned)
        return {};
    // The stream may come with its position anywhere, and ReadRest starts from the current one.
    owned->SetPosition(0);
    return owned->ReadRest();
}

}  // namespace

// For example, "8A-" sets groups 0 to 2 to 8, 10 and -1 and leaves groups 3 to 17 alone.
// Lower-case letters give -1 too. An empty value changes nothing, which keeps the built-in numbers
// in force.
void ParseEditorDigits(TKernelTable& target, const std::string& value)
{
    for (size_t i = 0; i < value.size() && i < target.size(); ++i) {
        const char c = value[i];
        if (c >= '0' && c <= '9')
            target[i] = c - '0';
        else if (c >= 'A' && c <= 'Z')
            target[i] = c - 'A' + 10;
        else
            target[i] = -1;
    }
}

TfrmInternal::TfrmInternal(QWidget* parent)
    : QDialog(parent), Links(kBuiltinLinks), Sources(kBuiltinSources), Images(kBuiltinImages)
{
    setObjectName(QStringLiteral("frmInternal"));
    setWindowTitle(QStringLiteral("Internal Text Editor"));
    // A second window leaves the pointer with the first.
    if (!frmInternal)
        frmInternal = this;

    Tree = new QTreeWidget(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setHeaderHidden(true);
    Tree->setIndentation(35);
    // Captions must not be typed over in place: TreeChange takes an empty caption as the sign of
    // an entry that cannot be edited.
    Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Tree->setIconSize(QSize(16, 16));

    auto* lblHelp = new QLabel(QStringLiteral("Associated value:"), this);
    edtHelp = new QPlainTextEdit(this);
    edtHelp->setObjectName(QStringLiteral("edtHelp"));
    edtHelp->setReadOnly(true);
    edtHelp->setFixedHeight(48);
    lblHelp->setBuddy(edtHelp);
    auto* lblText = new QLabel(QStringLiteral("Value:"), this);
    edtText = new QPlainTextEdit(this);
    edtText->setObjectName(QStringLiteral("edtText"));
    edtText->setFixedHeight(64);
    // Disabled until TreeChange finds an editable entry, so nothing can be typed without a place
    // to store it.
    edtText->setEnabled(false);
    lblText->setBuddy(edtText);

    btnSave = new QPushButton(QStringLiteral("&Save Changes"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setToolTip(QStringLiteral("Save changes back into game file"));
    btnRestore = new QPushButton(QStringLiteral("&Restore"), this);
    btnRestore->setObjectName(QStringLiteral("btnRestore"));
    btnRestore->setToolTip(QStringLiteral("Restore original (default) game text"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setToolTip(QStringLiteral("Exit without saving changes"));
    // Push buttons in a QDialog are auto-default, so Enter in the tree could otherwise trigger
    // Save or Restore.
    btnSave->setAutoDefault(false);
    btnRestore->setAutoDefault(false);
    btnCancel->setAutoDefault(false);

    Status = new QProgressBar(this);
    Status->setObjectName(QStringLiteral("Status"));
    Status->setTextVisible(false);
    // A range of 0 to 0 would turn the bar into Qt's moving busy display; SaveKernel keeps the
    // maximum at 1 or more for the same reason.
    Status->setRange(0, 1);
    Status->setValue(0);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSave);
    buttons->addWidget(btnRestore);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(lblStatus, 1);
    statusRow->addWidget(Status, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Tree, 1);
    layout->addWidget(lblHelp);
    layout->addWidget(edtHelp);
    layout->addWidget(lblText);
    layout->addWidget(edtText);
    layout->addLayout(buttons);
    layout->addLayout(statusRow);
    setFixedSize(560, 520);

    // Through the one-handler table, so the console sees and can change them.
    for (const QString& slot : Screen().BindEvents(this, {
             {Tree, "currentItemChanged(QTreeWidgetItem*,QTreeWidgetItem*)", "TreeChange"},
             {edtText, "textChanged()", "edtTextChange"},
             {btnSave, "clicked()", "btnSaveClick"},
             {btnRestore, "clicked()", "btnRestoreClick"},
             {btnCancel, "clicked()", "reject"},
         }))
        DebugLogWrite("frmInternal: could not connect " + slot.toStdString());
    // The published fields: the references the window's code works through.
    VELL_FIELD(Screen(), this, Tree);
    VELL_FIELD(Screen(), this, edtHelp);
    VELL_FIELD(Screen(), this, edtText);
    VELL_FIELD(Screen(), this, btnSave);
    VELL_FIELD(Screen(), this, btnRestore);
    VELL_FIELD(Screen(), this, btnCancel);
    VELL_FIELD(Screen(), this, Status);
    VELL_FIELD(Screen(), this, lblStatus);
}

TfrmInternal::~TfrmInternal()
{
    // Compared first, so that destroying another window does not clear the pointer to the one in
    // use.
    if (frmInternal == this)
        frmInternal = nullptr;
}

// The callback in the record is optional; without it each name gives null, which StreamText turns
// into an empty text. The caller must free the stream.
TStream* TfrmInternal::FindStream(const char* name) const
{
    return PluginData.FindStream ? PluginData.FindStream(name) : nullptr;
}

// RunInternalEditor asks this to load the tree once; if "KernelTree" gave no lines, the next
// opening tries again.
bool TfrmInternal::TreeEmpty() const
{
    return Tree->topLevelItemCount() == 0;
}

void TfrmInternal::InitData(const TPluginData& data)
{
    PluginData = data;
    EditGroup = -1;
    EditItem = -1;
    // Back to the built-in values first, because ParseEditorDigits leaves groups beyond the end of
    // a line untouched and would otherwise keep numbers from an earlier load.
    Links = kBuiltinLinks;
    Sources = kBuiltinSources;
    Images = kBuiltinImages;

    // The tree text: each leading space or tab adds one level.
    Tree->clear();
    TStringList lines;
    lines.SetText(StreamText(FindStream("KernelTree")));
    // The path from the top level to the node added last: parents[n] is the latest node at level
    // n.
    std::vector<QTreeWidgetItem*> parents;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        size_t level = 0;
        while (level < line.size() && (line[level] == ' ' || line[level] == '\t'))
            ++level;
        const std::string caption = line.substr(level);
        // Only a line with nothing at all is skipped. A line holding a single space is an entry
        // without a caption, and it must stay because entries match the file's items by position.
        if (level == 0 && caption.empty())
            continue;
        // A line can be at most one level below the line before it: three spaces right after a
        // group line still give level 1. An indented first line becomes a group.
        level = std::min(level, parents.size());
        // Cuts the path back to the new node's ancestors. After a group and one entry it holds two
        // nodes; another line at level 1 shortens it to the group, which becomes the parent.
        parents.resize(level);
        auto* node = level == 0 ? new QTreeWidgetItem(Tree) : new QTreeWidgetItem(parents.back());
        node->setText(0, Cp1252ToQString(caption));
        // Remembered apart from the text, since CaptionEntries writes its own captions into the
        // nodes and must still know on the next load which ones it may replace.
        node->setData(0, kHasOwnCaption, !caption.empty());
        parents.push_back(node);
    }

    TStringList editor;
    editor.SetText(StreamText(FindStream("KernelEditor")));
    ParseEditorDigits(Links, editor.Values("Links"));
    ParseEditorDigits(Sources, editor.Values("Sources"));
    ParseEditorDigits(Images, editor.Values("Images"));

    // Bounded both ways: the tree text may have fewer groups than the tables or more, and the
    // extra ones get no picture.
    for (int g = 0; g < Tree->topLevelItemCount() && g < kKernelGroupCount; ++g) {
        QTreeWidgetItem* group = Tree->topLevelItem(g);
        // A table can hold -1 or values up to 35, but there are only eight pictures; anything else
        // gets an empty icon.
        const QIcon icon = Images[size_t(g)] >= 0 && Images[size_t(g)] < 8 ? TreeImage(Images[size_t(g)]) : QIcon();
        group->setIcon(0, icon);
        for (int e = 0; e < group->childCount(); ++e)
            group->child(e)->setIcon(0, icon);
    }
}

std::string TfrmInternal::ReadKernel() const
{
    const std::vector<uint8_t> stored = ReadWholeFile(KernelFile);
    // Checked before either decompressor sees the data, so a foreign file ends in a clear message.
    if (!LZSLooksCompressed(stored.data(), stored.size()))
        throw EFF7Error(KernelFile + " is not LZS-compressed data (its first four bytes do not give its length)");
    TMemoryStream source(stored);
    // The record's own Decompress is preferred, with the built-in LZS code as the fallback.
    // release() gives both branches the same raw pointer type, and the unique_ptr takes over
    // whichever result comes back.
    std::unique_ptr<TMemoryStream> plain(PluginData.Decompress ? PluginData.Decompress(&source)
                                                               : LZSDecompressFast(source).release());
    if (!plain)
        throw EFF7Error(KernelFile + " could not be decompressed");
    return plain->ToString();
}

void TfrmInternal::FormShow()
{
    // Emptied before reading: if ReadKernel or ParseKernelData throws, no groups of an earlier
    // file stay behind to be edited or saved.
    FormHide();
    Groups = ParseKernelData(ReadKernel());
    DebugLogWrite("Internal editor: " + std::to_string(Groups.Sections.size()) + " sections read from " + KernelFile);
    // Needs Groups filled, since missing captions are taken from the texts just read.
    CaptionEntries();
}

void TfrmInternal::FormHide()
{
    // With the signals blocked TreeChange does not run, so the edit position and both boxes are
    // reset by hand below.
    const QSignalBlocker blockTree(Tree);
    Tree->setCurrentItem(nullptr);
    Groups = TKernelData();
    EditGroup = -1;
    EditItem = -1;
    const QSignalBlocker blockText(edtText);
    edtText->clear();
    edtText->setEnabled(false);
    edtHelp->clear();
}

// The tree text and the file may disagree in the number of groups or entries, so any position
// outside Groups gives "" instead of failing.
std::string TfrmInternal::ItemTextOrEmpty(int group, int item) const
{
    if (group < 0 || size_t(group) >= Groups.Sections.size())
        return {};
    const auto& items = Groups.Sections[size_t(group)].Items;
    return item >= 0 && size_t(item) < items.size() ? items[size_t(item)].Text : std::string();
}

void TfrmInternal::CaptionEntries()
{
    for (int g = 0; g < Tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = Tree->topLevelItem(g);
        // Groups beyond the 18 in the tables have no link.
        const int link = g < kKernelGroupCount ? Links[size_t(g)] : -1;
        for (int e = 0; e < group->childCount(); ++e) {
            QTreeWidgetItem* node = group->child(e);
            if (node->data(0, kHasOwnCaption).toBool())
                continue;
            // With the built-in links, entry 3 of group 0 takes the text of entry 3 in group 8.
            std::string caption = link >= 0 ? ItemTextOrEmpty(link, e) : std::string();
            // With no linked name, an entry that has text of its own shows its number, such as
            // "12". One without text keeps an empty caption, which makes TreeChange refuse it.
            if (caption.empty() && !ItemTextOrEmpty(g, e).empty())
                caption = std::to_string(e);
            node->setText(0, Cp1252ToQString(caption, false));
        }
    }
}

bool TfrmInternal::EntryEditable(int group, int item) const
{
    // Each index has to fit both the tables and the sections read; TreeChange may pass -1 for the
    // group.
    if (group < 0 || group >= kKernelGroupCount || size_t(group) >= Groups.Sections.size())
        return false;
    const int mode = Sources[size_t(group)];
    if (mode != ksmRebuildAll && mode != ksmRebuildChanged)
        return false;  // the group is only ever copied: an edit would be lost
    return item >= 0 && size_t(item) < Groups.Sections[size_t(group)].Items.size();
}

void TfrmInternal::SetStatus(const std::string& text)
{
    lblStatus->setText(Cp1252ToQString(text));
    // Painted at once because SaveKernel runs without returning to the event loop, and steps such
    // as "Compressing..." would otherwise not show.
    lblStatus->repaint();
}

void TfrmInternal::TreeChange()
{
    GuardedCall(this, [&] {
        // Cleared first, so every early return below leaves edtTextChange with nothing to write
        // to.
        EditGroup = -1;
        EditItem = -1;
        QTreeWidgetItem* node = Tree->currentItem();
        if (!node || !node->parent())
            return;
        // Gives -1 when the parent is itself nested; EntryEditable then refuses the node, so only
        // direct children of a group can be edited.
        const int group = Tree->indexOfTopLevelItem(node->parent());
        const int item = node->parent()->indexOfChild(node);
        // Filling or clearing the box must not reach edtTextChange as if the user had typed.
        const QSignalBlocker block(edtText);
        if (node->text(0).isEmpty() || !EntryEditable(group, item)) {
            edtText->clear();
            edtText->setEnabled(false);
            edtHelp->setPlainText(QString::fromLatin1(kKernelCantEdit));
            return;
        }
        edtText->setEnabled(true);
        // Set only once EntryEditable has accepted the position, which is why edtTextChange can
        // index Groups without checking again.
        EditGroup = group;
        EditItem = item;
        shownText_ = Cp1252ToQString(Groups.Sections[size_t(group)].Items[size_t(item)].Text);
        edtText->setPlainText(shownText_);
        const int link = Links[size_t(group)];
        // Shows the entry with the same number in the linked group, for reference only.
        edtHelp->setPlainText(link >= 0 ? Cp1252ToQString(ItemTextOrEmpty(link, item)) : QString());
    });
}

void TfrmInternal::edtTextChange()
{
    GuardedCall(this, [&] {
        if (EditGroup < 0 || EditItem < 0)
            return;
        const QString text = edtText->toPlainText();
        // Only a text the user changed counts: showing an entry changes nothing.
        if (text == shownText_)
            return;
        // The comparison moves along with each edit. Typing "Cure" down to "Cur" and back to
        // "Cure" therefore leaves the entry marked as changed, though its text is the same again.
        shownText_ = text;
        TKernelItem& item = Groups.Sections[size_t(EditGroup)].Items[size_t(EditItem)];
        item.Text = QStringToCp1252(text);
        item.Changed = true;
    });
}

// Keeps the closing slash so that a name can be appended directly: "a/b.BIN" gives "a/", and a
// path without a slash gives "".
std::string TfrmInternal::KernelFolder() const
{
    const size_t slash = KernelFile.rfind('/');
    return slash == std::string::npos ? std::string() : KernelFile.substr(0, slash + 1);
}

std::string TfrmInternal::ExistingBackup() const
{
    // With no folder the search runs in ".", yet the path returned is the bare name, in the letter
    // case found on disk.
    const std::string folder = KernelFolder();
    const std::string name = vellplatform::FindNameNoCase(folder.empty() ? "." : folder, kKernelBackupName);
    // Only a file counts: a folder of that name is no backup.
    return name.empty() || !vellplatform::FileExists(folder + name) ? std::string() : folder + name;
}

void TfrmInternal::btnSaveClick()
{
    GuardedCall(this, [&] {
        try {
            SaveKernel();
        } catch (const std::exception& e) {
            // Replaces the step that was showing, such as "Compiling...", before the message
            // appears; the exception then goes on to GuardedCall.
            SetStatus("Not saved");
            Prompts().ShowMessage("KERNEL2.BIN was not saved: " + std::string(e.what()));
            throw;
        }
    });
}

void TfrmInternal::SaveKernel()
{
    // The backup keeps the file as it was before the first save. Without one
    // nothing is saved: the user's original must stay recoverable.
    if (ExistingBackup().empty()) {
        // The bytes are copied as stored, still compressed, so RestoreKernel can write them back
        // unaltered.
        const std::vector<uint8_t> original = ReadWholeFile(KernelFile);
        try {
            WriteWholeFile(KernelFolder() + kKernelBackupName, original.data(), original.size());
        } catch (const std::exception& e) {
            throw EFCreateError(std::string("no backup ") + kKernelBackupName + " exists and none could be made (" +
                                e.what() + ")");
        }
    }

    SetStatus("Opening...");
    // Read again from disk rather than built from Groups, so entries not edited here keep whatever
    // the file holds now.
    const std::string original = ReadKernel();
    TKernelData current = ParseKernelData(original);
    // The merge below uses one set of indexes for both structures, so they must agree. Only counts
    // are compared: a text changed on disk in the meantime passes and is kept unless the same
    // entry was edited here.
    bool same = current.Sections.size() == Groups.Sections.size();
    for (size_t s = 0; same && s < current.Sections.size(); ++s)
        same = current.Sections[s].Items.size() == Groups.Sections[s].Items.size();
    if (!same)
        throw EFF7Error(KernelFile + " has changed since it was opened; close the editor and open it again");
    int total = 0;
    for (size_t s = 0; s < current.Sections.size(); ++s) {
        total += int(current.Sections[s].Items.size());
        for (size_t i = 0; i < current.Sections[s].Items.size(); ++i) {
            const TKernelItem& edited = Groups.Sections[s].Items[i];
            if (edited.Changed) {
                current.Sections[s].Items[i].Text = edited.Text;
                current.Sections[s].Items[i].Changed = true;
            }
        }
    }
    Status->setRange(0, std::max(total, 1));
    Status->setValue(0);

    SetStatus("Compiling...");
    int done = 0;
    TProgressRepaint statusRepaint;
    const std::vector<int> modes(Sources.begin(), Sources.end());
    const std::string output = BuildKernelData(current, modes, [&] {
        // Painted on the spot, but at most about every 50 ms.
        if (statusRepaint.Report(++done) == TProgressRepaint::Paint::Now) {
            Status->setValue(done);
            Status->repaint();
        }
    });
    // The last reports may have gone unpainted, so the bar is set to full here.
    Status->setValue(total);
    // Compared before compression, on the plain data, so an unchanged file is neither compressed
    // nor written again.
    if (output == original) {
        // Nothing was edited: the file stays exactly as it is.
        SetStatus("Done!");
        return;
    }

    SetStatus("Compressing...");
    TMemoryStream plain(output);
    std::unique_ptr<TMemoryStream> packed(PluginData.Compress ? PluginData.Compress(&plain)
                                                              : LZSCompress(plain).release());
    // Thrown before the file is opened for writing, so a failed compression leaves KERNEL2.BIN as
    // it was.
    if (!packed)
        throw EFF7Error("KERNEL2.BIN could not be compressed");
    const std::string bytes = packed->ToString();
    WriteWholeFile(KernelFile, bytes.data(), bytes.size());
    SetStatus("Done!");
}

void TfrmInternal::btnRestoreClick()
{
    GuardedCall(this, [&] {
        try {
            RestoreKernel();
        } catch (const std::exception& e) {
            Prompts().ShowMessage("KERNEL2.BIN could not be restored: " + std::string(e.what()));
            throw;
        }
    });
}

// Without a backup the file is left alone and only read again, which still drops the unsaved
// edits.
void TfrmInternal::RestoreKernel()
{
    const std::string backup = ExistingBackup();
    if (!backup.empty()) {
        // Read completely before writing starts, so an unreadable backup cannot cost the current
        // file.
        const std::vector<uint8_t> saved = ReadWholeFile(backup);
        WriteWholeFile(KernelFile, saved.data(), saved.size());
    }
    FormHide();
    // Loads what is now on disk, so the tree's captions follow the restored names.
    FormShow();
}

int32_t RunInternalEditor(TPluginData* data)
{
    if (!data || !frmInternal)
        return 0;
    const TPluginData record = *data;
    // Once the tree is filled, later calls keep the record and tables from the first load; only
    // KernelFile is set anew each time.
    if (frmInternal->TreeEmpty())
        frmInternal->InitData(record);
    frmInternal->KernelFile = vellplatform::ResolvePathNoCase(PluginGameFolder(record) + "DATA/KERNEL/KERNEL2.BIN");
    try {
        frmInternal->FormShow();
    } catch (const std::exception& e) {
        // Leaves the window empty before the error is shown and passed on; the window itself is
        // not opened.
        frmInternal->FormHide();
        Prompts().ShowMessage("KERNEL2.BIN cannot be edited: " + std::string(e.what()));
        throw;
    }
    // Removes the "Done!" or "Not saved" of an earlier session.
    frmInternal->SetStatus("");
    ShowToolWindow(*frmInternal);
    frmInternal->FormHide();
    return prSuccess;
}
