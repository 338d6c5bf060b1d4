// The archive entry picker: the modal dialog in which the user chooses one
// entry of an LGP archive (the level to open, another level of the same
// archive, or the entry a merge replaces). Entries named "*.TEX" cannot be
// chosen. When the caller gives it the archive, a click on an entry can show
// that level's background in the main window's background window.
//
// Caller's protocol: clear List and fill it with the entry names in TOC order
// (a line's position is the entry's TOC index); put the prompt into Text; set
// PreviewArchive (or leave it null); show the window through
// Prompts().ShowModal; Accepted with a selected line means that line's index
// was chosen; then set PreviewArchive back to null. The picker never frees
// PreviewArchive.
#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TLGPFile;

class TfrmLGPContents : public QDialog {
    Q_OBJECT

public:
    // FormCreate: the check box from the setting LGPContentsPreview.
    explicit TfrmLGPContents(QWidget* parent = nullptr);
    // FormDestroy: the check box back into LGPContentsPreview.
    ~TfrmLGPContents() override;

    // True for a name whose extension, upper-cased, is not ".TEX" (a name
    // without extension is acceptable).
    static bool AcceptableEntry(const std::string& name);

    // Replaces the list's lines (Windows-1252 names) and selects none.
    void SetEntries(const std::vector<std::string>& names);
    // The prompt shown above the list.
    void SetPrompt(const std::string& prompt);
    // The chosen line, or -1.
    int Chosen() const;

    QLabel* Text = nullptr;
    QListWidget* List = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QCheckBox* chkPreview = nullptr;
    // The status line under the list: why the background preview could not
    // show the selected entry (empty otherwise). Arrowing over unreadable
    // entries shows their problem here, not in a message box each.
    QLabel* lblStatus = nullptr;
    TLGPFile* PreviewArchive = nullptr;

public slots:
    void FormCreate();
    void FormDestroy();
    void ListClick();
    void ListDblClick();
    void btnOKClick();

private:
    // Ends the dialog with OK when a line is selected whose name is
    // acceptable and, when the archive is known, whose data can be read.
    void TryAccept();
    // Whether the selected entry's data lie inside the archive and hold at
    // least 4 bytes; shows a message naming the entry when not.
    bool EntryReadable(int index);
    std::string LineName(int index) const;
};

// The one picker (null before it is created and after it is destroyed).
extern TfrmLGPContents* frmLGPContents;
