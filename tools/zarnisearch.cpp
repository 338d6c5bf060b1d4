/*
 * Collects search/replace pairs and scan options in a dialog and hands them to
 * SearchReplaceArchive, which works on one archive file. RunSearchReplace prepares the single
 * instance for each opening: it copies the plugin record, derives the archive path, then has
 * FormShow load the exclusions. A click on Scan goes through btnScanClick to Scan, which turns the
 * controls into options, connects the callbacks for progress, logging, confirmation and dumping,
 * and reports the counts. A Ctrl+click takes the same path with DumpFlag raised around it. Texts
 * are Cp1252 strings outside the widgets and are converted where they enter or leave them.
 */
#include "tools/zarnisearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include "editor/Collections.h"
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/DebugLog.h"
#include "base/Streams.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/Prompts.h"
#include "editor/txtedt.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7edit.h"
#include "gamedata/ff7search.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"
#include "platform/SafePath.h"
#include "tools/zarni_default.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

// Set by the first instance constructed and cleared when that same instance is destroyed;
// RunSearchReplace does nothing while it is null.
TfrmSearchReplace* frmSearchReplace = nullptr;

namespace {

// The archive's size, 0 when it cannot be read.
int64_t ArchiveSize(const std::string& path)
{
    // The error_code overload of file_size reports a failure instead of throwing, so a missing
    // archive gives 0. Scan reads 0 as "size unknown" and then makes no offer to pack.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : int64_t(size);
}

// Builds the yes/no question for one replacement. The needle is passed apart from the pair, so the
// question shows the text given by the search, while the new text comes from pair.Replace. A match
// in a name gets single line breaks around the quoted item, a match in the text gets blank lines.
std::string ConfirmQuestion(const TFF7TextItem& item, const TSearchPair& pair, const std::string& needle, bool inName)
{
    const std::string gap = inName ? "\r" : "\r\r";
    return "In text:" + gap + item.Name + "\r" + item.Text + gap + " change " + needle + " to " + pair.Replace + "?";
}

}  // namespace

TfrmSearchReplace::TfrmSearchReplace(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSearchReplace"));
    setWindowTitle(QStringLiteral("Search & Replace tool"));
    // A second instance leaves the global pointer alone, so the first one stays the window that
    // RunSearchReplace shows.
    if (!frmSearchReplace)
        frmSearchReplace = this;

    radSearchIn = new QGroupBox(QStringLiteral("Search in"), this);
    radSearchIn->setObjectName(QStringLiteral("radSearchIn"));
    // The three buttons share the group box as parent, which makes Qt treat them as mutually
    // exclusive; SearchIn relies on at most one being checked.
    radText = new QRadioButton(QStringLiteral("Text only"), radSearchIn);
    radNames = new QRadioButton(QStringLiteral("Names only"), radSearchIn);
    radBoth = new QRadioButton(QStringLiteral("Both"), radSearchIn);
    radBoth->setChecked(true);
    auto* searchInLayout = new QVBoxLayout(radSearchIn);
    searchInLayout->addWidget(radText);
    searchInLayout->addWidget(radNames);
    searchInLayout->addWidget(radBoth);

    chkCase = new QCheckBox(QStringLiteral("Case sensitive?"), this);
    chkCase->setObjectName(QStringLiteral("chkCase"));
    chkConfirm = new QCheckBox(QStringLiteral("Confirm?"), this);
    chkConfirm->setObjectName(QStringLiteral("chkConfirm"));

    auto* files = new QGroupBox(QStringLiteral("Files to scan"), this);
    edtMask = new QLineEdit(QStringLiteral("*"), files);
    edtMask->setObjectName(QStringLiteral("edtMask"));
    btnMask = new QPushButton(QStringLiteral("?"), files);
    btnMask->setObjectName(QStringLiteral("btnMask"));
    btnMask->setFixedWidth(28);
    auto* filesLayout = new QHBoxLayout(files);
    filesLayout->addWidget(edtMask);
    filesLayout->addWidget(btnMask);

    auto* strings = new QGroupBox(QStringLiteral("Search strings"), this);
    edtSearch = new QLineEdit(strings);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtReplace = new QLineEdit(strings);
    edtReplace->setObjectName(QStringLiteral("edtReplace"));
    btnAdd = new QPushButton(QStringLiteral("&Add to list"), strings);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    btnRemove = new QPushButton(QStringLiteral("&Remove"), strings);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    lstItems = new TListView(strings);
    lstItems->setObjectName(QStringLiteral("lstItems"));
    lstItems->setColumnCount(2);
    lstItems->setHeaderLabels({QStringLiteral("Search for"), QStringLiteral("Replace by")});
    lstItems->setColumnWidth(0, 125);
    lstItems->setColumnWidth(1, 125);
    lstItems->setRootIsDecorated(false);
    // Rows stay in the order they were added, and Scan passes the pairs on in that order.
    lstItems->setSortingEnabled(false);
    lstItems->header()->setSectionsClickable(false);
    auto* stringsLayout = new QGridLayout(strings);
    stringsLayout->addWidget(new QLabel(QStringLiteral("Search for:"), strings), 0, 0);
    stringsLayout->addWidget(edtSearch, 0, 1);
    stringsLayout->addWidget(new QLabel(QStringLiteral("Replace by:"), strings), 1, 0);
    stringsLayout->addWidget(edtReplace, 1, 1);
    auto* pairButtons = new QHBoxLayout;
    pairButtons->addWidget(btnAdd);
    pairButtons->addWidget(btnRemove);
    pairButtons->addStretch(1);
    stringsLayout->addLayout(pairButtons, 2, 0, 1, 2);
    stringsLayout->addWidget(lstItems, 3, 0, 1, 2);

    btnScan = new QPushButton(QStringLiteral("&Scan"), this);
    btnScan->setObjectName(QStringLiteral("btnScan"));
    // clicked() carries no modifier keys, so the Ctrl+click is caught earlier, as a mouse press in
    // eventFilter.
    btnScan->installEventFilter(this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter in one
    // of the edit fields could press a button.
    for (QPushButton* b : {btnMask, btnAdd, btnRemove, btnScan, btnClose})
        b->setAutoDefault(false);
    lblMsg = new QLabel(this);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    ProgAll = new QProgressBar(this);
    ProgAll->setObjectName(QStringLiteral("ProgAll"));
    ProgAll->setTextVisible(false);
    // A range of 0 to 0 would make Qt show a moving busy bar, so the idle bar gets a maximum of 1.
    ProgAll->setRange(0, 1);
    ProgAll->setValue(0);

    auto* options = new QVBoxLayout;
    options->addWidget(radSearchIn);
    options->addWidget(chkCase);
    options->addWidget(chkConfirm);
    options->addWidget(files);
    options->addStretch(1);
    options->addWidget(btnScan);
    options->addWidget(btnClose);
    auto* top = new QHBoxLayout;
    top->addLayout(options);
    top->addWidget(strings, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(lblMsg);
    layout->addWidget(ProgAll);
    resize(520, 420);

    // Through the one-handler table, so the console sees and can change them.
    for (const QString& slot : Screen().BindEvents(this, {
             {btnAdd, "clicked()", "btnAddClick"},
             {btnRemove, "clicked()", "btnRemoveClick"},
             {btnMask, "clicked()", "btnMaskClick"},
             {btnScan, "clicked()", "btnScanClick"},
             {btnClose, "clicked()", "accept"},
         }))
        DebugLogWrite("frmSearchReplace: could not connect " + slot.toStdString());
    // The published fields: the references the window's code works through.
    VELL_FIELD(Screen(), this, radSearchIn);
    VELL_FIELD(Screen(), this, radText);
    VELL_FIELD(Screen(), this, radNames);
    VELL_FIELD(Screen(), this, radBoth);
    VELL_FIELD(Screen(), this, chkCase);
    VELL_FIELD(Screen(), this, chkConfirm);
    VELL_FIELD(Screen(), this, edtMask);
    VELL_FIELD(Screen(), this, btnMask);
    VELL_FIELD(Screen(), this, edtSearch);
    VELL_FIELD(Screen(), this, edtReplace);
    VELL_FIELD(Screen(), this, btnAdd);
    VELL_FIELD(Screen(), this, btnRemove);
    VELL_FIELD(Screen(), this, lstItems);
    VELL_FIELD(Screen(), this, btnScan);
    VELL_FIELD(Screen(), this, btnClose);
    VELL_FIELD(Screen(), this, lblMsg);
    VELL_FIELD(Screen(), this, ProgAll);
}

TfrmSearchReplace::~TfrmSearchReplace()
{
    // Only the registered instance clears the pointer; destroying another one must not unregister
    // the window still in use.
    if (frmSearchReplace == this)
        frmSearchReplace = nullptr;
}

int TfrmSearchReplace::SearchIn() const
{
    return radText->isChecked() ? siTextOnly : radNames->isChecked() ? siNamesOnly : siBoth;
}

// An index other than siTextOnly or siNamesOnly selects "Both", the same fallback SearchIn uses.
void TfrmSearchReplace::SetSearchIn(int index)
{
    (index == siTextOnly ? radText : index == siNamesOnly ? radNames : radBoth)->setChecked(true);
}

bool TfrmSearchReplace::eventFilter(QObject* watched, QEvent* event)
{
    // Only a left press with Ctrl is taken. Returning true keeps the press from the button, so it
    // emits no clicked() and the plain scan does not start as well. Other events go on to QDialog.
    if (watched == btnScan && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && (mouse->modifiers() & Qt::ControlModifier)) {
            btnScanCtrlClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmSearchReplace::FormShow()
{
    // Cleared first, so an opening that finds no exclusion stream works with an empty list and not
    // with the one from the previous opening.
    Exclusions.Clear();
    if (PluginData.FindStream) {
        // The unique_ptr takes over the stream that FindStream returns and deletes it at the end
        // of this block, after the lines have been read.
        std::unique_ptr<TStream> stream(PluginData.FindStream("Search_Exclusions"));
        if (stream) {
            stream->SetPosition(0);
            Exclusions.LoadFromStream(*stream);
        }
    }
    if (PluginData.Log)
        PluginData.Log(("Search/Replace tool: " + std::to_string(Exclusions.Count()) + " exclusions loaded").c_str());
    DumpFlag = false;
}

void TfrmSearchReplace::btnAddClick()
{
    GuardedCall(this, [&] {
        // Both boxes must hold text, so this button cannot add a pair that replaces something by
        // nothing. Duplicate pairs are accepted.
        if (edtSearch->text().isEmpty() || edtReplace->text().isEmpty())
            return;
        auto* row = new QTreeWidgetItem(lstItems);
        row->setText(0, edtSearch->text());
        row->setText(1, edtReplace->text());
    });
}

void TfrmSearchReplace::btnRemoveClick()
{
    // Deleting a QTreeWidgetItem also takes it out of its tree. With no current row the pointer is
    // null and the delete does nothing.
    GuardedCall(this, [&] { delete lstItems->currentItem(); });
}

void TfrmSearchReplace::btnMaskClick()
{
    GuardedCall(this, [&] {
        std::string text = std::string(kSearchMaskHelpIntro) + "\r" + "For example, \"a*\"" +
                           " means all files beginning with a, \"?????\"" + " is all files with 5 letters in the name." +
                           "\r" + "In addition, the following files have been excluded automatically:" + "\r\r";
        for (int i = 0; i < Exclusions.Count(); ++i)
            text += (i ? "\r" : "") + Exclusions[i];
        Prompts().ShowMessage(text);
    });
}

void TfrmSearchReplace::btnScanCtrlClick()
{
    GuardedCall(this, [&] {
        if (Prompts().MessageDlg("This will perform a search/replace scan according to the options set above.\r"
                                 "It will ALSO dump all the text from the levels into the Zarni folder.\r"
                                 "Be warned, this may take up a lot of disk space!\rContinue?",
                                 mtConfirmation, mbYes | mbNo) != mrYes)
            return;
        // Scan looks at the flag while it sets up its callbacks, so it has to be raised before the
        // call. It is lowered afterwards so that a later plain click scans without dumping.
        DumpFlag = true;
        btnScanClick();
        DumpFlag = false;
    });
}

void TfrmSearchReplace::btnScanClick()
{
    GuardedCall(this, [&] {
        try {
            Scan();
        } catch (const std::exception& e) {
            // The label still names the entry being worked on when the error struck, so it is
            // emptied before the message appears. The exception is then rethrown to the
            // surrounding GuardedCall.
            lblMsg->setText(QString());
            Prompts().ShowMessage("Search/Replace stopped: " + std::string(e.what()));
            throw;
        }
    });
}

// Paints the label at once with repaint(), because Scan keeps the thread busy and an ordinary
// update would wait for the next round of event processing.
void TfrmSearchReplace::ShowMessageNow(const std::string& text)
{
    lblMsg->setText(Cp1252ToQString(text));
    lblMsg->repaint();
}

bool TfrmSearchReplace::DumpLevelText(const TFF7Level& level, const std::string& fileName)
{
    // Only the part after the last dot is dropped: "a.b.c" gives "a.b", and a name without a dot
    // is used whole.
    const size_t dot = fileName.rfind('.');
    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
    const std::string folder = DumpFolder.empty() ? vellplatform::ProgramFolder() : DumpFolder;
    const std::string path = vellplatform::EntryPathInFolder(folder, base);
    // An empty path means the name was refused for this folder. The refusal is logged and the scan
    // goes on, since the Dump callback ignores the result.
    if (path.empty()) {
        DebugLogWrite("Search/Replace tool: no text dump for the entry name " + fileName);
        return false;
    }
    TStringList lines;
    for (int i = 0; i < level.ItemCount(); ++i) {
        const TFF7TextItem item = level.GetItem(i);
        lines.Add("");
        // Each item becomes a blank line, a heading by kind and its text. Only ikSpeech puts the
        // item's name in the heading.
        switch (item.Kind) {
        case ikMiscText:
            lines.Add("-----Misc. text:");
            break;
        case ikMiscSpeech:
            lines.Add("-----Misc. speech (dialogue):");
            break;
        case ikSpeech:
            lines.Add("-----Speech: " + item.Name);
            break;
        }
        lines.Add(item.Text);
    }
    lines.SaveToFile(path);
    return true;
}

void TfrmSearchReplace::Scan()
{
    // Measured before the archive is touched, as the base for the growth check at the end.
    const int64_t oldSize = ArchiveSize(ArchiveFile);
    if (edtMask->text().isEmpty()) {
        Prompts().ShowMessage("You must enter a file mask. Try '*' for all files.");
        return;
    }
    if (lstItems->topLevelItemCount() == 0) {
        Prompts().ShowMessage("You must first add at least one search/replace pair to the list.");
        return;
    }
    // Started after the input checks, so the reported time covers the scan, including any time
    // spent waiting for answers to confirmation questions.
    QElapsedTimer timer;
    timer.start();
    ShowMessageNow("Initialising...");
    // The archive is about to be rewritten: the main window lets go of it.
    if (frmTextView)
        frmTextView->ClearDocument(true);

    TSearchOptions options;
    options.SearchIn = SearchIn();
    options.CaseSensitive = chkCase->isChecked();
    for (int i = 0; i < lstItems->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lstItems->topLevelItem(i);
        // The pairs are copied out of the list as Cp1252 bytes, the form the archive search
        // receives, so the search does not depend on the widgets.
        options.Pairs.push_back({QStringToCp1252(row->text(0)), QStringToCp1252(row->text(1))});
    }
    std::vector<std::string> exclusions;
    for (int i = 0; i < Exclusions.Count(); ++i)
        exclusions.push_back(Exclusions[i]);

    QElapsedTimer repaint;
    repaint.start();
    // Keeps the window painted during the scan, at most about every 30 ms unless `now` is set, so
    // many small entries do not spend their time on repainting. User input is excluded: otherwise
    // a click could start a second scan or close the window in the middle of this one.
    auto keepPainting = [&](bool now) {
        if (now || repaint.elapsed() >= 30) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            repaint.restart();
        }
    };
    // The lambdas hold references to locals of Scan, such as keepPainting and the repaint timer,
    // so the callbacks must not be kept beyond this call.
    TSearchCallbacks callbacks;
    callbacks.Progress = [&](int32_t index, int32_t count, const std::string& name) {
        // A count of 0 still gives a maximum of 1, which avoids Qt's busy bar.
        ProgAll->setMaximum(std::max(count, 1));
        ProgAll->setValue(index);
        lblMsg->setText(Cp1252ToQString(name));
        keepPainting(false);
    };
    callbacks.Writing = [&](const std::string& name) {
        lblMsg->setText(Cp1252ToQString(name + " - compressing"));
        keepPainting(false);
    };
    callbacks.Idle = [&] { keepPainting(true); };
    callbacks.Log = [&](const std::string& line) {
        if (PluginData.Log)
            PluginData.Log(line.c_str());
        else
            DebugLogWrite(line);
    };
    // Confirm is set only when the box is checked. Any answer other than Yes, closing the question
    // included, counts as a refusal of that one replacement.
    if (chkConfirm->isChecked())
        callbacks.Confirm = [](const TFF7TextItem& item, const TSearchPair& pair, const std::string& needle,
                               bool inName) {
            return Prompts().MessageDlg(ConfirmQuestion(item, pair, needle, inName), mtConfirmation, mbYes | mbNo) ==
                   mrYes;
        };
    if (DumpFlag)
        callbacks.Dump = [this](const TFF7Level& level, const std::string& name) { DumpLevelText(level, name); };

    const TSearchResult result =
        SearchReplaceArchive(ArchiveFile, QStringToCp1252(edtMask->text()), exclusions, options, callbacks);
    // Fills the bar whatever index the last progress call reported.
    ProgAll->setValue(ProgAll->maximum());

    const int64_t t = timer.elapsed();
    char took[64];
    // Minutes and two-digit seconds: 125000 ms gives 125000 / 60000 = 2 and 125 % 60 = 5, shown as
    // "2:05". Fractions of a second are dropped.
    std::snprintf(took, sizeof took, "Took %d:%.2d to process files", int(t / 60000), int((t / 1000) % 60));
    std::string message = "Search/Replace is complete.\r" + std::string(took) +
                          "\rFiles in archive: " + std::to_string(result.Entries) +
                          "\rFiles actually examined: " + std::to_string(result.Examined) +
                          "\rFiles successfully opened: " + std::to_string(result.Examined - result.Failed) +
                          "\rFiles actually edited/changed: " + std::to_string(result.Edited);
    // This line appears only when some changed files could not be updated, so an ordinary result
    // stays short.
    if (result.NotWritten > 0)
        message += "\rFiles changed but NOT updated: " + std::to_string(result.NotWritten);
    ShowMessageNow("");
    Prompts().ShowMessage(message);

    std::string report;
    for (size_t i = 0; i < result.Report.size(); ++i)
        report += (i ? "\r\n" : "") + result.Report[i];
    // Reuses the callback so the report reaches the same log as the lines written during the scan:
    // the plugin's log if there is one, else the debug log.
    callbacks.Log(report);

    const int64_t newSize = ArchiveSize(ArchiveFile);
    // Offers packing only when both sizes are known and the growth is above a tenth, in whole
    // numbers: from 1000 bytes the limit is 1100, so 1100 asks nothing and 1101 asks.
    if (oldSize != 0 && newSize != 0 && (oldSize * 11) / 10 < newSize) {
        if (Prompts().MessageDlg("Archive has increased noticeably in size. Do you wish to pack the archive now?",
                                 mtConfirmation, mbYes | mbNo) == mrYes)
            EditingFunctions.Pack()(ArchiveFile.substr(0, 255));
    }
}

int32_t RunSearchReplace(TPluginData* data)
{
    if (!data || !frmSearchReplace)
        return 0;
    // The record is copied first because both following steps read the copy: the path takes the
    // game folder from it, and FormShow uses its FindStream and Log.
    frmSearchReplace->PluginData = *data;
    frmSearchReplace->ArchiveFile =
        vellplatform::ResolvePathNoCase(PluginGameFolder(frmSearchReplace->PluginData) + "DATA/FIELD/FLEVEL.LGP");
    frmSearchReplace->FormShow();
    ShowToolWindow(*frmSearchReplace);
    // The result is the same whether or not a scan was run in the window; prClearDocument is
    // always part of it.
    return prSuccess | prClearDocument;
}
