// The console window: a command line, a result label and a memo that
// collects the console's output. Creating the window loads the console
// library, makes the process-wide console and hands it the host objects
// "Screen", "Application" and "GetClassFunc". The script runner of the same
// unit runs the ".zarniscript" files that lie beside the program.
#pragma once

#include <QWidget>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QFrame;
struct QMetaObject;

class TfrmVellConsole : public QWidget {
    Q_OBJECT

public:
    explicit TfrmVellConsole(QWidget* parent = nullptr);

    QPlainTextEdit* mmoOutput;
    QFrame* Panel;
    QLineEdit* edtCommand;
    QLabel* lblResult;

    // Enter (character 13) runs the edit's line through the console, clears
    // the edit, shows the result and moves every queued output line into the
    // memo; Key is then set to 0. Other keys are left alone. An exception of
    // the command passes to the caller with the edit, label and memo as they
    // were.
    void edtCommandKeyPress(char& Key);

public slots:
    void PanelResize();
    void FormCreate();
    void FormShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

extern TfrmVellConsole* frmVellConsole;

// The routine offered as "GetClassFunc": the class of that name (without
// regard to case) among the classes of every form and every component the
// forms own, with their ancestors; null when none.
const QMetaObject* ConsoleGetClass(const std::string& name);

// Runs every ordinary file of the program folder whose name ends in the
// extension, in name order, through RunConsoleScript. An exception of a line
// ends the whole run and passes to the caller.
void RunConsoleScripts(const std::string& extension);
// Runs each line of the file, in order, through the console's ExecuteLine;
// results are not looked at. Raises EFOpenError when the file cannot be read.
void RunConsoleScript(const std::string& fileName);
