// The log window: a read-only view of the debug log. The main window's
// "&View debug log" fills it with the log as it stands (LoadLog) and shows it
// modally; while it is shown, lines the program logs meanwhile are added at
// the end.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTimer;

class TfrmMessages : public QDialog {
    Q_OBJECT

public:
    explicit TfrmMessages(QWidget* parent = nullptr);
    ~TfrmMessages() override;

    // Replaces the memo's text with the current debug log lines.
    void LoadLog();
    // Adds the lines logged since the last LoadLog or AppendNewLines.
    void AppendNewLines();

    QPlainTextEdit* Memo = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer* refresh_ = nullptr;
    int shownLines_ = 0;
};

// The one log window (null before it is created and after it is destroyed).
extern TfrmMessages* frmMessages;
