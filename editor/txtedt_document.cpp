// The main window's document: open a level from a file or an archive entry,
// list and edit its texts, save it beside the file, into its archive, into
// another archive or to a file of the user's choice, and close it.
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/VellExceptions.h"
#include "editor/AppException.h"
#include "editor/LevelArchiveWriter.h"
#include "editor/ZarniPreview.h"
#include "editor/lgpcontents.h"
#include "editor/txtedt.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7edit.h"
#include "platform/Cp1252.h"
#include "platform/ProgramInfo.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

namespace {

constexpr const char* kCaption = "Zarni FF7 Editor";
constexpr const char* kCaptionPrefix = "Zarni FF7 Editor: ";
constexpr const char* kOpenPrompt = "Which level file to load text from?";
constexpr const char* kMergePrompt = "Which file to replace data for?";

// Only a to z change, so Windows-1252 bytes above 127 pass through and the result does not depend
// on the locale.
std::string UpperAscii(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The extension of a path's file name, with its dot ("" when none).
std::string ExtractFileExt(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "/a.b/level" has its dot at 2 and its name
    // starting at 5, so the result is empty, while "/a.b/level.lgp" gives ".lgp".
    if (dot == std::string::npos || dot < nameStart)
        return std::string();
    return path.substr(dot);
}

// A caption part from a file name: file names are in the file system's
// encoding, not Windows-1252.
QString FileNameText(const std::string& path)
{
    return QString::fromLocal8Bit(vellplatform::FileNameOf(path).c_str());
}

// Builds the row text for one item. The "Speech: " prefix is also data: mmoTextChange tests for it
// and cuts off its 8 characters to get the name back, so a new wording must be changed in both
// places.
std::string ListLine(const TFF7TextItem& item)
{
    switch (item.Kind) {
    case ikMiscSpeech:
        return "Misc speech";
    case ikSpeech:
        return "Speech: " + TranslateIn(item.Name);
    default:
        return "Misc text";
    }
}

}  // namespace

// ---------------------------------------------------------------- helpers

void TfrmTextView::SetCaption(const std::string& caption)
{
    setWindowTitle(Cp1252ToQString(caption));
}

std::string TfrmTextView::Caption() const
{
    return windowTitle().toStdString();
}

std::string TfrmTextView::MemoText() const
{
    return QStringToCp1252(mmoText->toPlainText());
}

void TfrmTextView::SetMemoText(const std::string& text)
{
    mmoText->setPlainText(Cp1252ToQString(text));
}

// Gives the selected row's text back in Windows-1252, as ListLine built it, or an empty string
// when no row is current.
std::string TfrmTextView::SelectedLine() const
{
    const QListWidgetItem* item = lstKey->currentItem();
    return item && lstKey->currentRow() >= 0 ? QStringToCp1252(item->text()) : std::string();
}

void TfrmTextView::ShowSaveFailure(const std::exception& e)
{
    DebugLogWrite(ExceptionLogLine(e));
    Prompts().MessageDlg(std::string("Save failed! The file on disk was left as it was.\r\n") + e.what(), mtError,
                         mbOK);
}

// Lets the user pick one of the names and returns true only for an accepted dialog with a row
// chosen. The result is a position in names, so callers must add names in archive order for it to
// serve as the entry index. On cancel, chosen is still written and must not be used.
bool TfrmTextView::PickEntry(const TStringList& names, const std::string& prompt, TLGPFile* previewArchive,
                             int& chosen)
{
    TfrmLGPContents* picker = frmLGPContents;
    std::unique_ptr<TfrmLGPContents> local;
    // Without the shared picker window a temporary one is made, which lives until this call
    // returns.
    if (!picker) {
        local = std::make_unique<TfrmLGPContents>(this);
        picker = local.get();
    }
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(names.Count()));
    for (int i = 0; i < names.Count(); ++i)
        lines.push_back(names[i]);
    picker->SetEntries(lines);
    picker->SetPrompt(prompt);
    // The picker only borrows this pointer. The shared picker outlives the call while the caller's
    // archive may not, so the pointer is cleared both on the normal path and when ShowModal
    // throws.
    picker->PreviewArchive = previewArchive;
    int result = QDialog::Rejected;
    try {
        result = Prompts().ShowModal(*picker);
    } catch (...) {
        picker->PreviewArchive = nullptr;
        throw;
    }
    picker->PreviewArchive = nullptr;
    chosen = picker->Chosen();
    return result == QDialog::Accepted && chosen >= 0;
}

// ---------------------------------------------------------------- open

void TfrmTextView::mnuLoadClick()
{
    // Cancelling the file dialog leaves the current document alone. Once a path is chosen the old
    // document is cleared, so cancelling the entry picker leaves no level open.
    GuardedCall(this, [&] {
        std::string path;
        if (!Prompts().OpenFile(opnAllLGP, path))
            return;
        ClearDocument(true);
        TMemoryStream stream;
        DocumentPath = path;
        // An index of -1 marks a level from a plain file; mnuSavechangesClick tests it to choose
        // between writing a file and updating an archive.
        EntryIndex = -1;
        try {
            // The comparison ignores case, so "x.lgp" and "x.LGP" both open as archives; any other
            // extension is read as a level file.
            if (UpperAscii(ExtractFileExt(path)) != ".LGP") {
                stream.LoadFromFile(path);
                setWindowTitle(QString::fromLatin1(kCaptionPrefix) + FileNameText(path));
                DocumentIdentity = DocumentPath;
                LoadLevelText(stream);
                return;
            }
            // The archive stays in a local pointer until an entry has been extracted, so a cancel
            // or an exception closes it without touching the members.
            auto archive = std::make_unique<TLGPFile>(path, false);
            SetMsg("Opening LGP archive...");
            TStringList names;
            for (int i = 0; i < archive->Count(); ++i)
                names.Add(archive->Entries()[static_cast<size_t>(i)].Name);
            int chosen = -1;
            if (!PickEntry(names, kOpenPrompt, archive.get(), chosen))
                return;
            archive->ExtractEntry(chosen, stream);
            EntryIndex = chosen;
            // Just one of the two archive members is filled here, and saving later goes by which
            // one is held. The raw object is opened from the path anew, after which the reading
            // archive is released.
            if (FastLGP) {
                FastArchive = std::move(archive);
            } else {
                RawArchive = std::make_unique<TRawLGPFile>(path);
                archive.reset();
            }
            const std::string entryName = names[chosen];
            setWindowTitle(QString::fromLatin1(kCaptionPrefix) + FileNameText(path) + QLatin1Char('?') +
                           Cp1252ToQString(entryName));
            // The path and entry name joined by "?" identify the level to the preview, so entries
            // of one archive get different identities.
            DocumentIdentity = DocumentPath + "?" + entryName;
            LoadLevelText(stream);
        } catch (const std::exception& e) {
            // The document stays cleared; the user learns why.
            ClearDocument(true);
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg("Could not open the level.\r\n" + std::string(e.what()), mtError, mbOK);
        }
    });
}

void TfrmTextView::mnuOpenfromsameLGPClick()
{
    GuardedCall(this, [&] {
        TLGPFile* fast = FastArchive.get();
        TRawLGPFile* raw = RawArchive.get();
        if (!fast && !raw)
            return;
        // The document's own archive object serves, whichever the fast-update
        // setting is now: the setting applies to archives opened afterwards.
        TStringList names;
        // Declared outside the branch below so that it outlives PickEntry, which uses it through
        // the plain preview pointer.
        std::unique_ptr<TLGPFile> previewOnRaw;
        TLGPFile* preview = fast;
        std::string archivePath;
        if (fast) {
            archivePath = fast->FileName();
            for (const TLGPEntry& e : fast->Entries())
                names.Add(e.Name);
        } else {
            archivePath = raw->FileName();
            for (int i = 0; i < raw->TocCount(); ++i) {
                TLGPTocEntry toc;
                raw->GetTocEntry(i, toc);
                names.Add(toc.NameText());
            }
            // A raw archive is not what the picker takes for previews, so the same file is opened
            // a second time for that. If this fails, preview stays null and the user can still
            // choose an entry.
            try {
                previewOnRaw = std::make_unique<TLGPFile>(archivePath, false);
                preview = previewOnRaw.get();
            } catch (const std::exception& e) {
                DebugLogWrite(ExceptionLogLine(e));
            }
        }
        int chosen = -1;
        if (!PickEntry(names, kOpenPrompt, preview, chosen))
            return;
        TMemoryStream stream;
        // The new entry is read before anything is cleared, so a failed read leaves the open level
        // and its EntryIndex as they were.
        try {
            if (fast)
                fast->ExtractEntry(chosen, stream);
            else
                raw->ReadEntry(chosen, stream);
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg("Could not read the entry \"" + names[chosen] + "\".\r\n" + e.what(), mtError, mbOK);
            return;
        }
        EntryIndex = chosen;
        // Passing false keeps the archive that fast or raw points to, which the next save needs.
        // The call also resets the caption and identity, so it must come before both are set; it
        // does not touch EntryIndex.
        ClearDocument(false);
        DocumentPath = archivePath;
        setWindowTitle(QString::fromLatin1(kCaptionPrefix) + FileNameText(archivePath) + QLatin1Char('?') +
                       Cp1252ToQString(names[chosen]));
        DocumentIdentity = archivePath + "?" + names[chosen];
        try {
            LoadLevelText(stream);
        } catch (const std::exception& e) {
            // The archive stays held for another choice; the level is not open.
            ClearDocument(false);
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg("Could not open the level.\r\n" + std::string(e.what()), mtError, mbOK);
        }
    });
}

// Fills Level and the controls from the stream. Exceptions pass to the caller, which clears the
// half-loaded document; both callers have already cleared the old one.
void TfrmTextView::LoadLevelText(TStream& stream)
{
    Level->LoadFromStream(stream);
    {
        const QSignalBlocker block(lstKey);
        lstKey->setCurrentRow(-1);
    }
    // The check box is read only here, which is why chkFixLengthClick tells the user that a change
    // waits for the next level.
    Level->FixLengths = chkFixLength->isChecked();
    // The copy is dropped first, so a level without decompressed data does not keep that of the
    // previous one. It is set before the background is refreshed.
    LevelCopy.reset();
    if (Level->Decompressed)
        LevelCopy = Level->GetDecompressed();
    if (Shown(winZarniBack))
        RefreshBackground();
    {
        const QSignalBlocker block(lstKey);
        lstKey->clear();
        // Row i is item i. lstKeyClick and CommitEntry use the row directly as the item index, so
        // the list must not be sorted or filtered.
        for (int i = 0; i < Level->ItemCount(); ++i) {
            TFF7TextItem item;
            Level->GetItem(i, item);
            lstKey->addItem(Cp1252ToQString(ListLine(item)));
        }
        lstKey->setCurrentRow(-1);
    }
    const int music = Level->Music;
    // 255 stands for no music and becomes index -1, which CommitEntry turns back into 255. The
    // count check keeps the index within the combo box.
    cmbMIDI->setCurrentIndex(music != 255 && music < cmbMIDI->count() ? music : -1);
}

// ---------------------------------------------------------------- entries

void TfrmTextView::lstKeyClick()
{
    GuardedCall(this, [&] {
        const int row = lstKey->currentRow();
        if (row < 0 || row >= Level->ItemCount())
            return;
        // The memo still holds the text of CurrentItem, the entry shown before this click, so it
        // must be committed before CurrentItem moves to the new row. If the user declines, the
        // edit is overwritten below.
        if (TextChanged) {
            if (ConfirmYesNo("Text has changed. Keep the changes?"))
                CommitEntry();
        }
        TFF7TextItem item;
        Level->GetItem(row, item);
        // The preview is held off while the memo is filled by code, so loading an entry is not
        // handled as typing.
        Preview->PreviewEnabled = false;
        SetMemoText(TranslateIn(item.Text));
        Preview->PreviewEnabled = true;
        // Filling the memo can itself run mmoTextChange, which sets this flag, so it is reset only
        // afterwards.
        TextChanged = false;
        CurrentItem = row;
        SizePreviewFromIndex();
    });
}

void TfrmTextView::SizePreviewFromIndex()
{
    Preview->SizeFromIndex(DocumentIdentity, CurrentItem);
}

void TfrmTextView::mmoTextChange()
{
    GuardedCall(this, [&] {
        TextChanged = true;
        if (lstKey->currentRow() < 0)
            return;
        const std::string line = SelectedLine();
        // Searching backwards from position 0 is a starts-with test. "Speech: Ann" passes "Ann"
        // and true; "Misc speech" does not match and passes an empty name and false.
        if (line.rfind("Speech: ", 0) == 0)
            Preview->SplitPreviewScreens(line.substr(8), MemoText(), true);
        else
            Preview->SplitPreviewScreens(std::string(), MemoText(), false);
    });
}

void TfrmTextView::CommitEntry()
{
    // The music choice belongs to the level, not to the entry shown: it is
    // taken also when no entry has been clicked since the level was opened,
    // or a new choice would be dropped by the save that follows.
    const int music = cmbMIDI->currentIndex();
    // No selection, -1, is stored as 255; index 3 is stored as 3.
    Level->Music = music < 0 ? 255 : static_cast<uint8_t>(music);
    if (CurrentItem < 0 || CurrentItem >= Level->ItemCount())
        return;
    // The item is fetched first so that its other fields survive; only the text is replaced,
    // turned back by TranslateOut from the form TranslateIn gave the memo.
    TFF7TextItem item;
    Level->GetItem(CurrentItem, item);
    item.Text = TranslateOut(MemoText());
    Level->SetItem(CurrentItem, item);
}

void TfrmTextView::chkFixLengthClick()
{
    GuardedCall(this, [&] { Prompts().ShowMessage("This setting will only take effect when you open a new level"); });
}

void TfrmTextView::mnuLGPQuickClick()
{
    GuardedCall(this, [&] { FastLGP = ToggleCheck(mnuLGPQuick); });
}

// ---------------------------------------------------------------- save

void TfrmTextView::mnuSavechangesClick()
{
    GuardedCall(this, [&] {
        if (Level->ItemCount() == 0)
            return;
        SetMsg("Committing changes...");
        // Edits still in the memo and the music choice reach Level only through this call, so it
        // must precede SaveToStream.
        CommitEntry();
        LZSProgress = StatusProgress;
        SetMsg("Compressing...");
        TMemoryStream data;
        try {
            // The whole level is built in memory before any file is written, so a failure while
            // compressing happens before the disk is touched.
            Level->SaveToStream(data);
            if (EntryIndex == -1) {
                // A plain level file is not overwritten: the result goes beside it under the same
                // name with the extension .NEW.
                data.SaveToFile(ChangeFileExt(DocumentPath, ".NEW"));
            } else {
                SetMsg("Rewriting LGP...");
                // The archive object held decides the way of saving, not the present value of
                // FastLGP, which may have been switched since the level was opened.
                if (FastArchive) {
                    SaveEntryByAppend(*FastArchive, EntryIndex, data);
                } else if (RawArchive) {
                    if (SaveEntryIntoRawArchive(*RawArchive, EntryIndex, data) == ArchiveSaveOutcome::NoDataEntry)
                        Prompts().ShowMessage("Warning! Save into LGP may have failed.");
                } else {
                    throw ELGPError("The archive of this level is no longer open");
                }
            }
        } catch (const std::exception& e) {
            ShowSaveFailure(e);
            // Leaving here keeps "Done!" from being shown after a failed save.
            return;
        }
        SetMsg("Done!");
    });
}

void TfrmTextView::mnuMergeClick()
{
    GuardedCall(this, [&] {
        if (Level->ItemCount() == 0)
            return;
        std::string path;
        if (!Prompts().OpenFile(opnLGP, path))
            return;
        std::unique_ptr<TRawLGPFile> target;
        try {
            // The target is a separate archive object local to this call; the document's own path,
            // entry index and archive stay as they are, so a later save still goes to the original
            // place.
            target = std::make_unique<TRawLGPFile>(path);
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg("Merge failed! The archive could not be opened for writing.\r\n" + std::string(e.what()),
                                 mtError, mbOK);
            return;
        }
        TStringList names;
        for (int i = 0; i < target->TocCount(); ++i) {
            TLGPTocEntry toc;
            target->GetTocEntry(i, toc);
            names.Add(toc.NameText());
        }
        int chosen = -1;
        if (!PickEntry(names, kMergePrompt, nullptr, chosen))
            return;
        try {
            // Committing waits until an entry is chosen, so cancelling either dialog leaves Level
            // unchanged.
            CommitEntry();
            TMemoryStream data;
            Level->SaveToStream(data);
            MergeEntryIntoRawArchive(*target, chosen, data);
        } catch (const std::exception& e) {
            DebugLogWrite(ExceptionLogLine(e));
            Prompts().MessageDlg("Merge failed! The archive on disk was left as it was.\r\n" + std::string(e.what()),
                                 mtError, mbOK);
        }
    });
}

void TfrmTextView::mnuSaveAsSeparateClick()
{
    GuardedCall(this, [&] {
        if (Level->ItemCount() == 0)
            return;
        std::string path;
        if (!Prompts().SaveFile(savAny, path))
            return;
        try {
            CommitEntry();
            TMemoryStream data;
            Level->SaveToStream(data);
            // DocumentPath is not changed to the chosen path, so mnuSavechangesClick keeps saving
            // to where the level was opened from.
            data.SaveToFile(path);
        } catch (const std::exception& e) {
            ShowSaveFailure(e);
        }
    });
}

// ---------------------------------------------------------------- close

void TfrmTextView::mnuCloseClick()
{
    GuardedCall(this, [&] { ClearDocument(true); });
}

// Resets the document for closing, for opening and after a failed load. DocumentPath and
// EntryIndex are left to the callers; closeArchives is false when another entry of the same
// archive follows.
void TfrmTextView::ClearDocument(bool closeArchives)
{
    DebugLogWrite("Clearing list...");
    LevelCopy.reset();
    if (closeArchives) {
        RawArchive.reset();
        FastArchive.reset();
    }
    // Clearing the memo can run mmoTextChange and set TextChanged, so this comes before that flag
    // is reset below.
    mmoText->clear();
    {
        const QSignalBlocker block(lstKey);
        lstKey->clear();
    }
    FindItem = 0;
    FindPos = 0;
    FindText.clear();
    TextChanged = false;
    // With -1 here, CommitEntry stores only the music and cannot write memo text into an item of
    // the next level before one is clicked.
    CurrentItem = -1;
    if (Level)
        Level->Clear();
    SetCaption(kCaption);
    DocumentIdentity.clear();
    DebugLogWrite("Done.");
}
