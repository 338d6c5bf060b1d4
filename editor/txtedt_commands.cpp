// The main window's commands besides the document: find, rename a speaker,
// the text factor, the compressor, the toolbar look and visibility, the tool
// calls with the plug-in record, help, and the music toolbar's list modes.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "archive/FFLZs.h"
#include "archive/lgpstruct.h"
#include "base/DebugLog.h"
#include "base/Streams.h"
#include "base/StringList.h"
#include "base/Vellstream.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "editor/ZarniMusic.h"
#include "editor/aboutzarni.h"
#include "editor/messagefrm.h"
#include "editor/ZarniPreview.h"
#include "editor/txtedt.h"
#include "editor/zarniindex.h"
#include "gamedata/PluginTypes.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/ff7edit.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/ProgramInfo.h"

using vellplatform::Cp1252ToQString;

namespace {

constexpr const char* kNotFound = "Not found!";
constexpr const char* kToolChangedArchive =
    "The tool changed the archive in a way the editor cannot follow, so the open level was closed. "
    "Open it again to go on editing.";

std::string UpperAZ(std::string s)
{
    // One byte stays one byte, so a position found in the folded text is also valid in the
    // original. Accented letters are left as they are and match only themselves.
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// 1-based position of needle in haystack from 0-based index from on, with
// only the letters a to z folded to upper case; 0 when absent or needle empty.
int FindFolded(const std::string& needle, const std::string& haystack, size_t from = 0)
{
    if (needle.empty() || from > haystack.size())
        return 0;
    // The search runs on the whole text but the result counts from the starting index. Looking for
    // "b" in "abcb" from index 2 finds index 3 and returns 2, so a caller that passes from must
    // add it back.
    const size_t p = UpperAZ(haystack).find(UpperAZ(needle), from);
    return p == std::string::npos ? 0 : static_cast<int>(p - from) + 1;
}

// The number of characters the memo holds for the first count bytes of a
// Windows-1252 text, where CR LF is one line break.
int WidgetLength(const std::string& text, size_t count)
{
    count = std::min(count, text.size());
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
        // Only the LF of a CR LF pair is skipped; its CR has already been counted as the line
        // break. For "a", CR, LF, "b" a count of 4 gives 3, while a lone LF still counts as one.
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r')
            continue;
        ++n;
    }
    return n;
}

void FillShortString(unsigned char (&field)[1 + VELL_SHORTSTRING_MAX], const std::string& text)
{
    // The field is a length byte followed by the characters, without a terminator, so a reader
    // must go by field[0]. Longer text is cut to the field's capacity.
    const size_t n = std::min<size_t>(text.size(), VELL_SHORTSTRING_MAX);
    field[0] = static_cast<unsigned char>(n);
    std::memcpy(field + 1, text.data(), n);
}

// The service routines of the plug-in record. None lets an exception escape
// into a tool that may be written in C.
TStream* ServiceFindStream(const char* name)
{
    try {
        return name ? VellStream(name) : nullptr;
    } catch (const std::exception& e) {
        LogApplicationException(nullptr, e);
    } catch (...) {
    }
    return nullptr;
}

TMemoryStream* ServiceDecompress(TMemoryStream* source)
{
    try {
        // release() gives up ownership, so the stream outlives this call and belongs to the tool
        // that asked for it. A null source gives a null result, just as a failure does.
        return source ? LZSDecompressFast(*source).release() : nullptr;
    } catch (const std::exception& e) {
        LogApplicationException(nullptr, e);
    } catch (...) {
    }
    return nullptr;
}

TMemoryStream* ServiceCompress(TStream* source)
{
    try {
        // As with ServiceDecompress, the tool receives a stream that nothing on this side will
        // delete.
        return source ? LZSCompress(*source).release() : nullptr;
    } catch (const std::exception& e) {
        LogApplicationException(nullptr, e);
    } catch (...) {
    }
    return nullptr;
}

void ServiceLog(const char* line)
{
    try {
        if (line)
            DebugLogWrite(line);
    } catch (...) {
    }
}

int ServiceStreamExists(const char* name)
{
    try {
        // The answer is a plain 0 or 1 for tools written in C; a null name and a failed lookup
        // both count as absent.
        return name && StreamExists(name) ? 1 : 0;
    } catch (const std::exception& e) {
        LogApplicationException(nullptr, e);
    } catch (...) {
    }
    return 0;
}

void* ServiceFindProc(const char* name)
{
    try {
        return name ? VellProc(name) : nullptr;
    } catch (const std::exception& e) {
        LogApplicationException(nullptr, e);
    } catch (...) {
    }
    return nullptr;
}

bool SameNameNoCase(const std::string& a, const std::string& b)
{
    return UpperAZ(a) == UpperAZ(b);
}

}  // namespace

bool TfrmTextView::ToggleCheck(QAction* item)
{
    // A menu click has already toggled a checkable item; a call from code
    // (start-up, tests, the console) inverts it here, so either way a click
    // inverts exactly once.
    if (sender() != item)
        item->setChecked(!item->isChecked());
    return item->isChecked();
}

// ---------------------------------------------------------------- find

void TfrmTextView::SelectAndShowItem(int index)
{
    // Setting the row that is already current emits no change signal, so the handler must be
    // called by hand or the memo would not be refreshed.
    if (lstKey->currentRow() == index)
        lstKeyClick();
    else
        lstKey->setCurrentRow(index);  // runs lstKeyClick
}

void TfrmTextView::SelectInMemo(int start, int length)
{
    // Start and length count bytes of the CR LF text, while the cursor counts a line break once.
    // In "Hi", CR, LF, "you", start 4 and length 3 become cursor positions 3 and 6. Both ends are
    // converted separately because the selection itself may span line breaks.
    const std::string text = MemoText();
    const int from = WidgetLength(text, static_cast<size_t>(std::max(0, start)));
    const int to = WidgetLength(text, static_cast<size_t>(std::max(0, start + length)));
    QTextCursor cursor = mmoText->textCursor();
    cursor.setPosition(from);
    // KeepAnchor leaves the anchor at from, which makes the range a selection; the cursor ends up
    // behind the match.
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    mmoText->setTextCursor(cursor);
    mmoText->ensureCursorVisible();
}

void TfrmTextView::mnuFindClick()
{
    GuardedCall(this, [&] {
        std::string query;
        if (!Prompts().InputQuery("Find in level", "Enter the text to find:", query))
            return;
        // Each search starts at the first item, whatever item is shown, and reads the texts held
        // by Level, not the memo. The text is translated first, so the query is compared with what
        // the user can read.
        for (int i = 0; i < Level->ItemCount(); ++i) {
            TFF7TextItem item;
            Level->GetItem(i, item);
            const int p = FindFolded(query, TranslateIn(item.Text));
            if (p > 0) {
                // The item must be shown before the selection is made, because SelectInMemo
                // measures the text the memo holds at that moment. FindFolded counts from 1, hence
                // p - 1.
                SelectAndShowItem(i);
                SelectInMemo(p - 1, static_cast<int>(query.size()));
                // The state for Find next is stored only after a hit. A cancelled or fruitless
                // search leaves the previous one in place, and Find next goes on with that.
                FindItem = i;
                FindPos = p;
                FindText = query;
                return;
            }
        }
        Prompts().ShowMessage(kNotFound);
    });
}

void TfrmTextView::mnuFindNextClick()
{
    GuardedCall(this, [&] {
        if (FindText.empty())
            return;
        const int count = Level->ItemCount();
        if (FindItem >= 0 && FindItem < count) {
            TFF7TextItem item;
            Level->GetItem(FindItem, item);
            // FindPos is the 1-based position of the last hit, so used as a 0-based index it
            // points one character past the start of that hit. Overlapping matches are therefore
            // found: for "aba" in "ababa" the first hit has FindPos 1, the search from index 1
            // returns 2, the selection starts at 1 + 2 - 1 = 2 and FindPos becomes 3.
            const int q = FindFolded(FindText, TranslateIn(item.Text), static_cast<size_t>(std::max(0, FindPos)));
            if (q > 0) {
                SelectAndShowItem(FindItem);
                SelectInMemo(FindPos + q - 1, static_cast<int>(FindText.size()));
                FindPos += q;
                return;
            }
        }
        // The items after the current one are searched from their beginning, without wrapping
        // round to the first item. When nothing is found, FindItem and FindPos stay put, so
        // repeating the command gives the same message.
        for (int j = std::max(0, FindItem + 1); j < count; ++j) {
            TFF7TextItem item;
            Level->GetItem(j, item);
            const int p = FindFolded(FindText, TranslateIn(item.Text));
            if (p > 0) {
                SelectAndShowItem(j);
                SelectInMemo(p - 1, static_cast<int>(FindText.size()));
                FindItem = j;
                FindPos = p;
                return;
            }
        }
        Prompts().ShowMessage(kNotFound);
    });
}

// ---------------------------------------------------------------- speaker, text factor

void TfrmTextView::lstKeyDblClick()
{
    GuardedCall(this, [&] {
        const int row = lstKey->currentRow();
        // The current row is -1 when nothing is selected, and the list must not be trusted to
        // index past the level's items.
        if (row < 0 || row >= Level->ItemCount())
            return;
        TFF7TextItem item;
        Level->GetItem(row, item);
        if (item.Kind != ikSpeech)
            return;
        std::string name = TranslateIn(item.Name);
        if (!Prompts().InputQuery("Change speaker", "Enter the new name for the speaker:", name))
            return;
        // From here on name holds the level's own encoding. The tests for an empty name and for
        // 255 bytes apply to this form, as translation may change the length.
        name = TranslateOut(name);
        if (name.empty())
            return;
        if (name.size() > 255)
            name.resize(255);
        item.Name = name;
        // item is a local copy, so the new name reaches the level only through SetItem. The list
        // label is then built from the cut and translated name, so it shows what was really
        // stored.
        Level->SetItem(row, item);
        lstKey->item(row)->setText(Cp1252ToQString("Speech: " + TranslateIn(name)));
    });
}

void TfrmTextView::mnuSettextcodeClick()
{
    GuardedCall(this, [&] {
        const std::string answer =
            InputBox("Text factor", "Enter a new text factor: ", std::to_string(TextFactor));
        // A decimal integer; anything else gives the default factor 13.
        int32_t value = 13;
        try {
            size_t used = 0;
            const long long v = std::stoll(answer, &used, 10);
            // stoll stops at the first character that is no digit, so "12x" parses as 12 with used
            // at 2 of 3 characters and is refused. Text without a number and values beyond long
            // long throw, which also leaves the default.
            if (used == answer.size() && v >= INT32_MIN && v <= INT32_MAX)
                value = static_cast<int32_t>(v);
        } catch (const std::exception&) {
        }
        TextFactor = value;
    });
}

// ---------------------------------------------------------------- compression

void TfrmTextView::mnuNoCompressionClick()
{
    GuardedCall(this, [&] {
        // The tick and LZSMethod must change together: CompressionSetting reports the ticked item,
        // while LZSMethod holds the method itself. setChecked does not emit triggered, so a
        // handler connected to that signal is not run again. The four handlers below follow the
        // same pattern.
        mnuNoCompression->setChecked(true);
        LZSMethod = MatchFinderNone;
    });
}

void TfrmTextView::mnu8BitClick()
{
    GuardedCall(this, [&] {
        mnu8Bit->setChecked(true);
        LZSMethod = MatchFinder8;
    });
}

void TfrmTextView::mnu16bitClick()
{
    GuardedCall(this, [&] {
        mnu16bit->setChecked(true);
        LZSMethod = MatchFinder16;
    });
}

void TfrmTextView::mnuDravosClick()
{
    GuardedCall(this, [&] {
        mnuDravos->setChecked(true);
        LZSMethod = LZSMethodExternal;
    });
}

void TfrmTextView::mnuTemmerinClick()
{
    GuardedCall(this, [&] {
        mnuTemmerin->setChecked(true);
        LZSMethod = LZSMethodTree;
    });
}

void TfrmTextView::ClickCompression(int value)
{
    switch (value) {
    case 0:
        mnuNoCompressionClick();
        break;
    case 1:
        mnu8BitClick();
        break;
    case 2:
        mnu16bitClick();
        break;
    case 3:
        mnuDravosClick();
        break;
    case 4:
        mnuTemmerinClick();
        break;
    default:
        break;
    }
}

int TfrmTextView::CompressionSetting() const
{
    if (mnuNoCompression->isChecked())
        return 0;
    if (mnu8Bit->isChecked())
        return 1;
    if (mnu16bit->isChecked())
        return 2;
    if (mnuDravos->isChecked())
        return 3;
    // Also the answer when none of the items is checked, since Temmerin is not tested itself.
    return 4;
}

// ---------------------------------------------------------------- toolbar look

void TfrmTextView::ApplyButtonLook()
{
    const bool flat = mnuFlatbuttons->isChecked();
    const bool captions = mnuText->isChecked();
    for (QToolButton* b : {btnOpen, btnOpenLGP, btnSave, btnMerge, btnSaveOut, btnPlayMIDI, btnMIDIDesc}) {
        b->setAutoRaise(flat);
        // A button without a picture takes the flat look only; hiding its caption would leave it
        // blank, so its style and size are not touched.
        if (!b->property("hasPicture").toBool())
            continue;
        if (captions) {
            // 84 pixels as designed, wider when the system font needs it.
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // setFixedSize sets both minimum and maximum, so the limits of an earlier call are
            // lifted before the new width is chosen. A hint of 70 gives 84 and a hint of 97 gives
            // 97.
            b->setMinimumSize(0, 0);
            b->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            b->setFixedSize(std::max(84, b->sizeHint().width()), 32);
        } else {
            b->setToolButtonStyle(Qt::ToolButtonIconOnly);
            b->setFixedSize(32, 32);
        }
    }
}

void TfrmTextView::mnuFlatbuttonsClick()
{
    GuardedCall(this, [&] {
        ToggleCheck(mnuFlatbuttons);
        ApplyButtonLook();
    });
}

void TfrmTextView::mnuTextClick()
{
    GuardedCall(this, [&] {
        ToggleCheck(mnuText);
        ApplyButtonLook();
    });
}

// ---------------------------------------------------------------- toolbars and tool windows

void TfrmTextView::mnuFiletoolbarClick()
{
    GuardedCall(this, [&] { tbZarniFiles->setVisible(ToggleCheck(mnuFiletoolbar)); });
}

void TfrmTextView::tbZarniFilesVisibleChanged()
{
    // The tick follows the toolbar's real state, so it also stays right when the toolbar is shown
    // or hidden by something other than the menu item. The other visibility handlers do the same
    // for their windows.
    GuardedCall(this, [&] { mnuFiletoolbar->setChecked(Shown(tbZarniFiles)); });
}

void TfrmTextView::mnuMiditoolbarClick()
{
    GuardedCall(this, [&] { tbZarniMidi->setVisible(ToggleCheck(mnuMiditoolbar)); });
}

void TfrmTextView::tbZarniMidiVisibleChanged()
{
    GuardedCall(this, [&] { mnuMiditoolbar->setChecked(Shown(tbZarniMidi)); });
}

void TfrmTextView::mnuLengthtoolbarClick()
{
    GuardedCall(this, [&] { tbZarniLengths->setVisible(ToggleCheck(mnuLengthtoolbar)); });
}

void TfrmTextView::tbZarniLengthsVisibleChanged()
{
    GuardedCall(this, [&] { mnuLengthtoolbar->setChecked(Shown(tbZarniLengths)); });
}

void TfrmTextView::mnuHelpToolbarClick()
{
    GuardedCall(this, [&] { winZarniHelp->setVisible(ToggleCheck(mnuHelpToolbar)); });
}

void TfrmTextView::winZarniHelpVisibleChanged()
{
    GuardedCall(this, [&] {
        mnuHelpToolbar->setChecked(Shown(winZarniHelp));
        ApplyPendingGeometry(winZarniHelp);
    });
}

void TfrmTextView::mnuPreviewtoolbarClick()
{
    GuardedCall(this, [&] { winZarniPreview->setVisible(ToggleCheck(mnuPreviewtoolbar)); });
}

void TfrmTextView::Label1Click()
{
    GuardedCall(this, [&] { Preview->Label1Click(); });
}

void TfrmTextView::winZarniPreviewResize()
{
    GuardedCall(this, [&] { Preview->winZarniPreviewResize(); });
}

void TfrmTextView::winZarniPreviewVisibleChanged()
{
    GuardedCall(this, [&] {
        mnuPreviewtoolbar->setChecked(Shown(winZarniPreview));
        ApplyPendingGeometry(winZarniPreview);
        if (Shown(winZarniPreview))
            Preview->HostShown();
    });
}

// ---------------------------------------------------------------- tools

void TfrmTextView::BuildToolsMenu()
{
    if (toolsMenuBuilt_)
        return;
    // Set before the work starts, so neither an exception in InitPlugins nor a missing PluginList
    // leads to a second attempt, and no tool can be entered twice.
    toolsMenuBuilt_ = true;
    InitPlugins();
    if (!PluginList)
        return;
    for (int i = 0; i < PluginList->Count(); ++i) {
        auto* item = new QAction(Cp1252ToQString(PluginList->Strings(i)), mnuTools);
        // The list's object slot carries the address of the tool's entry routine. It travels as an
        // integer in the action's data, and mnuPluginClick turns it back into a pointer.
        item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(PluginList->Objects(i))));
        const QList<QAction*> existing = mnuTools->actions();
        // Each tool goes in front of whatever is first at that moment, so the tools stand above
        // the fixed items in reverse order: A, B, C in the list appear as C, B, A.
        mnuTools->insertAction(existing.isEmpty() ? nullptr : existing.first(), item);
        Screen().RegisterComponent(mnuTools, item);
        Screen().SetEventHandler(item, QStringLiteral("triggered()"), this, QStringLiteral("mnuPluginClick"));
    }
}

void TfrmTextView::mnuPluginClick()
{
    GuardedCall(this, [&] {
        auto* item = qobject_cast<QAction*>(sender());
        if (!item)
            return;
        CallPlugin(reinterpret_cast<void*>(item->data().value<quintptr>()));
    });
}

int32_t TfrmTextView::CallPlugin(void* entryRoutine)
{
    auto entry = reinterpret_cast<TPluginEntry>(entryRoutine);
    if (!entry)
        return -1;
    // Value initialisation zeroes the whole record, so a field that is not filled below reads as
    // zero or null in the tool. The record lives on the stack and is valid only until the entry
    // routine returns.
    TPluginData data{};
    data.WindowHandle = this;
    FillShortString(data.GameFolder, GameFolder);
    FillShortString(data.Document, DocumentIdentity);
    data.FindStream = ServiceFindStream;
    data.Decompress = ServiceDecompress;
    data.Compress = ServiceCompress;
    data.Log = ServiceLog;
    data.StreamExists = ServiceStreamExists;
    data.FindProc = ServiceFindProc;

    // The tool may open and change the archive: let go of it for the call.
    if (RawArchive)
        RawArchive->ReleaseFile();
    // As a bit mask -1 has every flag set, prSuccess included, so it must not reach the flag tests
    // below. Both exception paths return before them.
    int32_t result = -1;
    try {
        result = entry(&data);
    } catch (const std::exception& e) {
        // The archive is taken back first; then the error goes on to the
        // application's handler as the tool's failure.
        GuardedCall(this, [&] { AfterToolCall(); });
        LogApplicationException(this, e);
        return -1;
    } catch (...) {
        GuardedCall(this, [&] { AfterToolCall(); });
        LogUnknownApplicationException(this);
        return -1;
    }
    // This step and AfterToolCall are guarded separately: if the message or ClearDocument throws,
    // the archive released before the call is still taken back.
    GuardedCall(this, [&] {
        if (!(result & prSuccess))
            Prompts().ShowMessage("Plugin failed!");
        if (result & prClearDocument)
            ClearDocument(false);
    });
    GuardedCall(this, [&] { AfterToolCall(); });
    return result;
}

void TfrmTextView::AfterToolCall()
{
    // A tool may have packed the archive or appended to it; the document must
    // never go on writing at offsets read before the call. The archive object
    // is read anew and must still hold the document's entry under its index.
    const size_t mark = DocumentIdentity.find('?');
    // The identity of an archive entry has the form archive?entry, so "a.lgp?town" gives "town".
    // Without a question mark the name is empty, and the checks on the entry are skipped while the
    // archive itself is still reopened.
    const std::string entryName = mark == std::string::npos ? std::string() : DocumentIdentity.substr(mark + 1);
    std::string problem;
    if (RawArchive) {
        try {
            // Counterpart of ReleaseFile in CallPlugin. The table of contents is checked as a
            // whole before the single entry is looked up in it.
            RawArchive->ReopenFile();
            if (!RawArchive->TocConsistent())
                problem = "its table of contents points at missing data";
            else if (!entryName.empty()) {
                if (EntryIndex < 0 || EntryIndex >= RawArchive->TocCount())
                    problem = "the entry is gone";
                else {
                    TLGPTocEntry toc;
                    RawArchive->GetTocEntry(EntryIndex, toc);
                    // The name must match at the old index. An entry that still exists under
                    // another index counts as moved, because the document is tied to EntryIndex.
                    if (!SameNameNoCase(toc.NameText(), entryName))
                        problem = "the entry moved";
                }
            }
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    if (FastArchive) {
        try {
            // The new object is built before the old one is replaced, so a failure to open leaves
            // FastArchive intact until ClearDocument closes it below.
            auto fresh = std::make_unique<TLGPFile>(FastArchive->FileName(), false);
            if (!entryName.empty()) {
                if (EntryIndex < 0 || EntryIndex >= fresh->Count())
                    problem = "the entry is gone";
                else if (!SameNameNoCase(fresh->Entries()[static_cast<size_t>(EntryIndex)].Name, entryName))
                    problem = "the entry moved";
            }
            FastArchive = std::move(fresh);
        } catch (const std::exception& e) {
            problem = e.what();
        }
    }
    if (problem.empty())
        return;
    DebugLogWrite("Archive changed by a tool: " + problem);
    // Noted before ClearDocument runs, so the message appears only if a document was open. With
    // just an archive open, the change goes to the log alone.
    const bool hadDocument = !DocumentIdentity.empty();
    ClearDocument(true);
    if (hadDocument)
        Prompts().ShowMessage(kToolChangedArchive);
}

// ---------------------------------------------------------------- windows and help

void TfrmTextView::mnuIndexerClick()
{
    GuardedCall(this, [&] {
        if (!frmZarniIndex)
            return;
        TStringList lines;
        // The preview keeps its present index lines when Execute returns false.
        if (frmZarniIndex->Execute(lines))
            Preview->SetPreviewIndex(lines);
    });
}

void TfrmTextView::mnuViewdebuglogClick()
{
    GuardedCall(this, [&] {
        if (!frmMessages)
            return;
        // Loaded at every opening and before the dialog runs, since ShowModal returns only after
        // the dialog is closed.
        frmMessages->LoadLog();
        Prompts().ShowModal(*frmMessages);
    });
}

void TfrmTextView::mnuHelpHelpClick()
{
    GuardedCall(this, [&] {
        const std::string page = vellplatform::ProgramFolder() + "help/index.html";
        if (!vellplatform::FileExists(page)) {
            Prompts().ShowMessage("The help pages were not found: " + page);
            return;
        }
        if (!Prompts().OpenUrl(page))
            Prompts().ShowMessage("No program could open the help pages: " + page);
    });
}

void TfrmTextView::mnuAboutClick()
{
    GuardedCall(this, [&] {
        if (frmAboutZarni)
            Prompts().ShowModal(*frmAboutZarni);
    });
}

void TfrmTextView::mnuExitClick()
{
    // Closing goes through closeEvent like the window's own close button, so both ways of leaving
    // share one path.
    GuardedCall(this, [&] { close(); });
}

// ---------------------------------------------------------------- music toolbar

void TfrmTextView::mnuMIDIClick()
{
    GuardedCall(this, [&] {
        auto* item = qobject_cast<QAction*>(sender());
        if (!item)
            return;
        // The tag indexes the three music lists, so a value out of range is forced to the nearest
        // valid list.
        const int tag = std::clamp(item->property("Tag").toInt(), 0, 2);
        btnMIDIDesc->setText(item->text().mid(1));
        midiDescMode_ = tag;
        item->setChecked(true);
        // The choice is carried over by position, and must be read before clear() resets it. The
        // signals stay blocked until the lambda ends, so refilling the box does not look like a
        // choice by the user.
        const int selected = cmbMIDI->currentIndex();
        const QSignalBlocker block(cmbMIDI);
        cmbMIDI->clear();
        for (int i = 0; i < MusicLists[static_cast<size_t>(tag)].Count(); ++i)
            cmbMIDI->addItem(Cp1252ToQString(MusicLists[static_cast<size_t>(tag)][i]));
        // A list may be shorter than the one before: position 7 in a list of 5 entries leaves
        // nothing selected.
        cmbMIDI->setCurrentIndex(selected < cmbMIDI->count() ? selected : -1);
    });
}

void TfrmTextView::btnMIDIDescClick()
{
    GuardedCall(this, [&] {
        // Steps through 0, 1, 2 and back to 0. The second addition and remainder keep the index
        // from 0 to 2 even for a negative mode.
        const int next = (((midiDescMode_ + 1) % 3) + 3) % 3;
        QAction* items[] = {mnuMIDIFilenames, mnuMIDITitles, mnuMIDIDescriptions};
        // The item's own handler runs with the item as sender.
        items[next]->trigger();
    });
}

void TfrmTextView::btnPlayMIDIClick()
{
    GuardedCall(this, [&] { PlaySelectedMusic(*this); });
}
