// The window of the large patch program: the patch's note, the archive to
// patch with its "..." button, the message line and the progress bar.
#pragma once

#include <QDialog>

#include <string>

#include "patch/ApplierStart.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QProgressBar;

class TfrmStubWindow : public QDialog {
    Q_OBJECT

public:
    explicit TfrmStubWindow(QWidget* parent = nullptr);

    // The patch read from the program's own file (its note shown at once).
    void SetPatch(const TSelfPatch& patch);
    // The player's answers (the backup offer, error and closing messages,
    // the open dialog); tests replace the window session's boxes.
    void SetPrompts(const TApplierPrompts& prompts) { prompts_ = prompts; }

    // The large program's message and progress routines.
    void ApplierMessage(const std::string& text);
    void ApplierProgress(int32_t position, int32_t maximum);

    TSelfPatch PatchStream;

    QLabel* Label1 = nullptr;
    QLabel* lblAbout = nullptr;
    QLineEdit* edtTarget = nullptr;
    QPushButton* btnTarget = nullptr;
    QLabel* lblMsg = nullptr;
    QPushButton* btnBegin = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* Progress = nullptr;

public slots:
    void btnTargetClick();
    void btnBeginClick();

private:
    TApplierPrompts prompts_;
};
