// TPathDialog: a non-visual component that asks the user for a folder (the
// main window's "Set FF7 Folder" uses one, SelFolder, with every property at
// its default). Execute shows a folder dialog modally through Prompts(), so
// tests drive it like any other modal dialog.
//
// Directory rules: a value set is stored without one trailing "/" (the root
// "/" stays "/"); an empty value stores the process's current folder. A
// chosen folder is stored exactly as the dialog gives it. Cancelling leaves
// Directory as it was.
//
// RootItem bounds what can be browsed: riMyComputer the whole file system
// (the computer's drives), riDesktop the user's desktop folder (the home
// folder when there is no desktop folder); the dialog cannot leave it.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <functional>
#include <string>

class QLabel;
class QWidget;

class TPathDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Title READ TitleText WRITE SetTitleText)
    Q_PROPERTY(QString Directory READ DirectoryText WRITE SetDirectoryText)
    Q_PROPERTY(bool ShowStatus READ ShowStatus WRITE SetShowStatus)
    Q_PROPERTY(QString StatusText READ StatusTextText WRITE SetStatusTextText)
    Q_PROPERTY(TRootItem RootItem READ RootItem WRITE SetRootItem)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    enum TRootItem { riMyComputer, riDesktop };
    Q_ENUM(TRootItem)

    // OnShow(Sender) and OnSelect(Sender, Path): the user's handlers. An
    // exception they raise is shown as a message box with its text.
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TSelectEvent = std::function<void(QObject* Sender, const std::string& Path)>;

    explicit TPathDialog(QObject* owner = nullptr);
    ~TPathDialog() override;

    // Shows the dialog modally, opened at Directory; true when the user chose
    // a folder, which is then in Directory. False when cancelled, or when the
    // root folder does not exist.
    bool Execute();

    // Texts are Windows-1252 (Title, StatusText); Directory is a path in the
    // file system's encoding.
    const std::string& Title() const { return title_; }
    void SetTitle(const std::string& value) { title_ = value; }
    const std::string& Directory() const { return directory_; }
    // Stores the value by the directory rules; while the dialog is open it
    // also selects that folder there.
    void SetDirectory(const std::string& value);
    bool ShowStatus() const { return showStatus_; }
    void SetShowStatus(bool value) { showStatus_ = value; }
    const std::string& StatusText() const { return statusText_; }
    // Stores the value; while the dialog is open with ShowStatus set it also
    // shows it as the dialog's status line.
    void SetStatusText(const std::string& value);
    TRootItem RootItem() const { return rootItem_; }
    void SetRootItem(TRootItem value) { rootItem_ = value; }
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }

    TNotifyEvent OnShow;
    TSelectEvent OnSelect;

    // The folder at the root of the browsed tree for the current RootItem.
    std::string RootFolder() const;
    // The dialog while it is open (null otherwise).
    QFileDialog* Handle() const { return handle_; }

private:
    QString TitleText() const;
    void SetTitleText(const QString& value);
    QString DirectoryText() const;
    void SetDirectoryText(const QString& value);
    QString StatusTextText() const;
    void SetStatusTextText(const QString& value);
    QWidget* OwnerWindow() const;
    bool InsideRoot(const std::string& path) const;
    void RunHandler(const std::function<void()>& handler);

    std::string title_;
    std::string directory_;
    bool showStatus_ = false;
    std::string statusText_;
    TRootItem rootItem_ = riMyComputer;
    int tag_ = 0;
    QPointer<QFileDialog> handle_;
    QLabel* statusLabel_ = nullptr;
};
