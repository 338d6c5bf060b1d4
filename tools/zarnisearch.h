// The search/replace tool: a list of (search text, replacement) pairs applied
// to the texts and speaker names of every field level of an archive whose
// entry name matches a mask, each changed level written back in place; a
// report of counts and time at the end, and an offer to pack the archive when
// it grew by more than a tenth. A Ctrl+click on "Scan" also dumps every
// examined level's texts into text files in the program's folder.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "base/StringList.h"
#include "editor/Collections.h"
#include "gamedata/PluginTypes.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TFF7Level;

inline constexpr const char* kSearchMaskHelpIntro =
    "This lets you specify which files to scan. Wildcard expressions (* and ?) are allowed.";

class TfrmSearchReplace : public QDialog {
    Q_OBJECT

public:
    // The dialog captioned "Search & Replace tool".
    explicit TfrmSearchReplace(QWidget* parent = nullptr);
    ~TfrmSearchReplace() override;

    // Loads the exclusions from "Search_Exclusions" (through the record's
    // FindStream) and logs how many there are.
    void FormShow();
    // Writes the texts of a loaded level to fileName inside the program's
    // folder. A name that would leave the folder writes nothing (false).
    bool DumpLevelText(const TFF7Level& level, const std::string& fileName);
    // The folder the dumps go to; empty: the program's folder.
    std::string DumpFolder;

    TStringList Exclusions;
    std::string ArchiveFile;
    TPluginData PluginData{};
    bool DumpFlag = false;

    QGroupBox* radSearchIn = nullptr;
    QRadioButton* radText = nullptr;
    QRadioButton* radNames = nullptr;
    QRadioButton* radBoth = nullptr;
    QCheckBox* chkCase = nullptr;
    QCheckBox* chkConfirm = nullptr;
    QLineEdit* edtMask = nullptr;
    QPushButton* btnMask = nullptr;
    QLineEdit* edtSearch = nullptr;
    QLineEdit* edtReplace = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    TListView* lstItems = nullptr;
    QPushButton* btnScan = nullptr;
    QPushButton* btnClose = nullptr;
    QLabel* lblMsg = nullptr;
    QProgressBar* ProgAll = nullptr;

    // The selected "Search in" item: 0 text only, 1 names only, 2 both.
    int SearchIn() const;
    void SetSearchIn(int index);

public slots:
    void btnAddClick();
    void btnRemoveClick();
    void btnMaskClick();
    void btnScanClick();
    // A left click with Ctrl held: asks, then scans with the dump on.
    void btnScanCtrlClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Scan();
    void ShowMessageNow(const std::string& text);
};

extern TfrmSearchReplace* frmSearchReplace;
