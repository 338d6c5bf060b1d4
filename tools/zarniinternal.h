// The kernel text editor: the names and descriptions the game keeps in
// KERNEL2.BIN (commands, spells, items, weapons, armour, accessories, materia,
// key items, miscellaneous texts, summons), shown as a tree of 18 groups, one
// entry edited at a time, and written back LZS-compressed after a one-time
// backup "KERNEL2.BAK" that "Restore" copies back.
//
// The tree comes from the named stream "KernelTree" (one group line, then
// its entries indented by one space); the per-group tables from
// "KernelEditor" (lines "Links=", "Sources=", "Images=", one character per
// group). Where the tree gives an entry no caption, the entry is captioned
// with its name from the linked name group, else with its index when it has
// text; an entry left without caption cannot be edited.
#pragma once

#include <QDialog>
#include <array>
#include <string>
#include <vector>

#include "gamedata/PluginTypes.h"
#include "gamedata/ff7kernel.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TStream;

inline constexpr int kKernelGroupCount = 18;
inline constexpr const char* kKernelBackupName = "KERNEL2.BAK";
inline constexpr const char* kKernelCantEdit = "Zarni can't edit this yet...";

// One table of KernelEditor: a value per group, -1 for none.
using TKernelTable = std::array<int, kKernelGroupCount>;

// Reads value's characters into target: "0"-"9" give 0 to 9, "A"-"Z" give 10
// to 35, any other character -1; groups beyond value's length (or 18) keep
// their value.
void ParseEditorDigits(TKernelTable& target, const std::string& value);

class TfrmInternal : public QDialog {
    Q_OBJECT

public:
    // The fixed-size dialog captioned "Internal Text Editor".
    explicit TfrmInternal(QWidget* parent = nullptr);
    ~TfrmInternal() override;

    // Keeps the record (its FindStream, Decompress and Compress serve this
    // window), clears the current item, loads "KernelTree" into the tree and
    // the three tables from "KernelEditor", and sets the tree's pictures.
    void InitData(const TPluginData& data);
    bool TreeEmpty() const;

    // Reads KernelFile, decompresses and splits it into the groups, and
    // captions the entries. Raises EFOpenError when the file cannot be read,
    // EFF7Error when it is not LZS data or does not fit the layout; the
    // groups are then empty.
    void FormShow();
    // Drops the groups (unsaved changes are lost) and the current item.
    void FormHide();
    void SetStatus(const std::string& text);

    std::string KernelFile;
    TPluginData PluginData{};
    TKernelData Groups;
    int EditGroup = -1;
    int EditItem = -1;
    TKernelTable Links;
    TKernelTable Sources;
    TKernelTable Images;

    QTreeWidget* Tree = nullptr;
    QPlainTextEdit* edtHelp = nullptr;
    QPlainTextEdit* edtText = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* Status = nullptr;
    QLabel* lblStatus = nullptr;

public slots:
    void TreeChange();
    void edtTextChange();
    void btnSaveClick();
    void btnRestoreClick();

private:
    // The decompressed kernel file as it is on disk now.
    std::string ReadKernel() const;
    void SaveKernel();
    void RestoreKernel();
    // The backup's path when one exists (any letter case), else "".
    std::string ExistingBackup() const;
    std::string KernelFolder() const;
    void CaptionEntries();
    bool EntryEditable(int group, int item) const;
    std::string ItemTextOrEmpty(int group, int item) const;
    TStream* FindStream(const char* name) const;

    std::vector<std::string> treeCaptions_;  // per entry node, as the tree text gave it
    QString shownText_;                        // what TreeChange put into edtText
    bool showing_ = false;
};

extern TfrmInternal* frmInternal;
