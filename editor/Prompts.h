// The one door through which the program asks the user anything: message
// boxes, yes/no questions, input boxes and file and folder dialogs. Windows,
// tools and the console call the process-wide Prompts() instead of Qt's
// dialogs, so a test installs a QueuedPrompts that answers from a queue and
// records what was asked, and nothing ever blocks.
//
// Texts (messages, captions, prompts, input values) are Windows-1252
// std::strings with CR LF line breaks, like every display text of the system;
// they become QString only inside the Qt implementation. File and folder names
// are std::strings in the file system's own encoding (what QFile::encodeName
// gives), so they can be handed to the stream classes unchanged.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The kind of a message box: its icon and its default caption.
enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

class QDialog;

// Buttons of a message box, combined as a bit set.
enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
};
using TMsgDlgButtons = unsigned;

// The answer of a message box: the button pressed; mrCancel also when the box
// was closed without a button.
enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7, mrAll = 8 };

// One file dialog's set-up, in the form the program's dialogs are described:
// Filter is "Description|*.EXT;*.OTHER|All files|*.*" (pairs separated by "|";
// patterns match without regard to letter case), FilterIndex counts from 1.
struct FileDialogSpec {
    std::string Title;           // empty: the toolkit's default caption
    std::string Filter;          // empty: every file
    int FilterIndex = 1;
    std::string InitialDir;      // empty: the current folder
    std::string FileName;        // proposed file name
    std::string DefaultExt;      // without the dot; appended when the chosen name has none
    bool FileMustExist = false;  // open dialogs: only existing files
    bool OverwritePrompt = false;  // save dialogs: ask before replacing a file
};

// The prompt interface. Every call blocks until the user answers and returns
// the answer; none of them throws for a cancelled dialog.
class PromptService {
public:
    virtual ~PromptService();

    // A plain message with an OK button, captioned with the application title.
    virtual void ShowMessage(const std::string& text) = 0;
    // A message box with the given kind and buttons; returns the button pressed
    // (mrCancel when closed otherwise). caption empty: the kind's own caption.
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                    const std::string& caption = std::string()) = 0;
    // An input box: value holds the proposed text on entry and the answer on
    // return; false (value unchanged) when cancelled.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // An open dialog for one file; false (fileName unchanged) when cancelled.
    virtual bool OpenFile(const FileDialogSpec& dialogSpec, std::string& fileName) = 0;
    // An open dialog for several files; false (fileNames unchanged) when cancelled.
    virtual bool OpenFiles(const FileDialogSpec& dialogSpec, std::vector<std::string>& fileNames) = 0;
    // A save dialog; false (fileName unchanged) when cancelled.
    virtual bool SaveFile(const FileDialogSpec& dialogSpec, std::string& fileName) = 0;
    // A folder dialog opened at folder; false (folder unchanged) when cancelled.
    // The answer carries no trailing separator.
    virtual bool SelectFolder(const std::string& caption, std::string& folder) = 0;
    // Shows one of the program's own dialogs modally (the archive picker, the
    // index builder, a tool window) and returns its result code
    // (QDialog::Accepted or Rejected). The default runs dialog.exec().
    virtual int ShowModal(QDialog& dialog);
    // Opens a URL or a local file path (help pages, a web page) with the
    // desktop's handler; false when nothing could open it. The default uses
    // QDesktopServices.
    virtual bool OpenUrl(const std::string& url);
};

// The process-wide prompt service: the Qt dialogs unless a replacement is set.
PromptService& Prompts();
// Installs a replacement (not owned; null restores the Qt dialogs). Returns the
// replacement that was installed before.
PromptService* SetPrompts(PromptService* service);

// A yes/no confirmation: true when the answer is Yes.
bool ConfirmYesNo(const std::string& text);
// An input box returning the answer, or defaultValue when cancelled.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue);

// The Qt implementation: QMessageBox, QInputDialog, QFileDialog, parented to
// the active window.
class QtPrompts : public PromptService {
public:
    void ShowMessage(const std::string& text) override;
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            const std::string& caption) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenFile(const FileDialogSpec& dialogSpec, std::string& fileName) override;
    bool OpenFiles(const FileDialogSpec& dialogSpec, std::vector<std::string>& fileNames) override;
    bool SaveFile(const FileDialogSpec& dialogSpec, std::string& fileName) override;
    bool SelectFolder(const std::string& caption, std::string& folder) override;
};

// The Qt name filter list for a filter of the form "Text|*.A;*.B|...": each
// pattern is offered in its own, upper and lower case, since Linux file
// names are case-sensitive and the game's files come in either case.
std::vector<std::string> QtNameFilters(const std::string& filter);

// The test double: answers every prompt from a queue, in order, and records
// every prompt. A question with no queued answer is answered as cancelled
// (No, Cancel, false) and counted in Unanswered(), so a test never blocks.
class QueuedPrompts : public PromptService {
public:
    enum class Kind { Message, Dialog, Input, OpenFile, OpenFiles, SaveFile, Folder, Modal, Url };
    // Acts the user's part in a modal dialog (select, click) and returns the
    // dialog's result code.
    using ModalAction = std::function<int(QDialog& dialog)>;
    struct Record {
        Kind kind;
        std::string caption;  // message box caption, input box or dialog title
        std::string text;     // message text or input prompt; the dialog's filter
        TMsgDlgType type = mtCustom;
        TMsgDlgButtons buttons = 0;
        std::string initial;  // proposed value, file name or folder
    };

    // Queue one answer. Button answers serve MessageDlg; text answers serve
    // input boxes, file, folder dialogs (several names separated by "\n" for
    // OpenFiles); Cancel serves every kind.
    void PushButton(TModalResult result);
    void PushYes() { PushButton(mrYes); }
    void PushNo() { PushButton(mrNo); }
    void PushText(const std::string& text);
    void PushCancel();
    // Serves ShowModal: the action runs with the dialog shown (not modally);
    // a Cancel answer (or none) rejects it.
    void PushModal(ModalAction action);

    void ShowMessage(const std::string& text) override;
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            const std::string& caption) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    bool OpenFile(const FileDialogSpec& dialogSpec, std::string& fileName) override;
    bool OpenFiles(const FileDialogSpec& dialogSpec, std::vector<std::string>& fileNames) override;
    bool SaveFile(const FileDialogSpec& dialogSpec, std::string& fileName) override;
    bool SelectFolder(const std::string& caption, std::string& folder) override;
    int ShowModal(QDialog& dialog) override;
    bool OpenUrl(const std::string& url) override;

    const std::vector<Record>& Asked() const { return asked_; }
    // The texts of every message and message box shown, in order.
    std::vector<std::string> Messages() const;
    // Questions asked while the queue was empty.
    int Unanswered() const { return unanswered_; }
    // Answers still waiting.
    size_t Pending() const { return answers_.size(); }
    void Reset();

private:
    struct Answer {
        bool cancel = false;
        std::optional<TModalResult> button;
        std::string text;
        ModalAction modal;
    };
    std::optional<Answer> Take();

    std::deque<Answer> answers_;
    std::vector<Record> asked_;
    int unanswered_ = 0;
};

// Installs a QueuedPrompts for the life of a scope (tests).
class ScopedQueuedPrompts {
public:
    ScopedQueuedPrompts() : previous_(SetPrompts(&prompts_)) {}
    ~ScopedQueuedPrompts() { SetPrompts(previous_); }
    ScopedQueuedPrompts(const ScopedQueuedPrompts&) = delete;
    ScopedQueuedPrompts& operator=(const ScopedQueuedPrompts&) = delete;
    QueuedPrompts* operator->() { return &prompts_; }
    QueuedPrompts& operator*() { return prompts_; }

private:
    QueuedPrompts prompts_;
    PromptService* previous_;
};
