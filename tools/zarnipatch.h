// The "Patch Tool": makes a patch file from an original and an edited field
// archive, applies a patch file to a field archive, and turns a patch file
// into a self-extracting patch (one of the two patch programs with the patch
// and a note appended). The patch code itself is patch/PatchFile.h.
#pragma once

#include <QDialog>

#include <string>

class QButtonGroup;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

class TfrmZarniPatch : public QDialog {
    Q_OBJECT

public:
    explicit TfrmZarniPatch(QWidget* parent = nullptr);
    ~TfrmZarniPatch() override;

    // Appends a line to the message list, scrolls it into view and repaints.
    void AddMessage(const std::string& text);
    // The tool's progress routine (sets the bar's maximum when it differs).
    void PatchProgress(int32_t Position, int32_t Maximum);

    // The three jobs of btnGo, one per page.
    void MakePatch();
    void ApplyPatchFile();
    void MakeSelfExtractor();

    // The caption of a stub choice: "Small (NKB)" / "Large (NKB)" with the
    // size of the named stream, or without a size when it is not found.
    static std::string StubCaption(const std::string& label, const std::string& streamName);

    QTabWidget* pageMain = nullptr;
    QWidget* tabMake = nullptr;
    QWidget* tabApply = nullptr;
    QWidget* tabSelfExe = nullptr;
    QLineEdit* edtOriginal = nullptr;
    QPushButton* btnSelOriginal = nullptr;
    QLineEdit* edtAltered = nullptr;
    QPushButton* btnSelAltered = nullptr;
    QLineEdit* edtOriginalApply = nullptr;
    QPushButton* btnSelOriginalApply = nullptr;
    QLineEdit* edtPatch = nullptr;
    QPushButton* btnSelPatch = nullptr;
    QLineEdit* edtSrcPatch = nullptr;
    QPushButton* btnSelSrcPatch = nullptr;
    QLineEdit* edtDesc = nullptr;
    QButtonGroup* radStub = nullptr;
    QRadioButton* radStubSmall = nullptr;
    QRadioButton* radStubLarge = nullptr;
    QPushButton* btnGo = nullptr;
    QPushButton* btnClose = nullptr;
    QListWidget* lstMsgs = nullptr;
    QProgressBar* Progress = nullptr;

public slots:
    void btnSelOriginalClick();
    void btnSelAlteredClick();
    void btnSelOriginalApplyClick();
    void btnSelPatchClick();
    void btnSelSrcPatchClick();
    void btnGoClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshStubCaptions();
};

// The one instance, created with the program's windows.
extern TfrmZarniPatch* frmZarniPatch;
