/*
 * Lets the user pick a folder in a widget-based Qt dialog that is kept below a root folder.
 * Execute builds the dialog on its own stack, connects its signals to the root check and to the
 * user's handlers, and publishes it through handle_ and statusLabel_ until ShowModal returns.
 * While those are set, SetDirectory and SetStatusText change the open dialog as well as the stored
 * value. Paths cross to QString in the file name encoding, title and status text in Windows-1252.
 */
#include "editor/PathDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>
#include <QUrl>
#include <unistd.h>

#include "editor/Prompts.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

namespace {

QString FromPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

std::string CurrentFolder()
{
    std::string buffer(4096, '\0');
    if (!::getcwd(buffer.data(), buffer.size()))
        return "/";
    // getcwd fills only the front of the buffer; without the cut the path would carry NUL bytes up
    // to 4096.
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

}  // namespace

TPathDialog::TPathDialog(QObject* owner) : QObject(owner)
{
    setObjectName(QStringLiteral("PathDialog"));
}

TPathDialog::~TPathDialog() = default;

void TPathDialog::SetDirectory(const std::string& value)
{
    std::string v = value;
    if (v.empty())
        v = CurrentFolder();
    else if (v.size() > 1 && v.back() == '/')
        v.pop_back();
    directory_ = v;
    if (handle_)
        handle_->setDirectory(FromPath(directory_));
}

void TPathDialog::SetStatusText(const std::string& value)
{
    statusText_ = value;
    // The label is missing when showStatus_ was off as the dialog was built, so the handle alone
    // is not enough.
    if (handle_ && showStatus_ && statusLabel_)
        statusLabel_->setText(Cp1252ToQString(statusText_));
}

std::string TPathDialog::RootFolder() const
{
    if (rootItem_ == riDesktop) {
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!desktop.isEmpty() && QDir(desktop).exists())
            return ToPath(QDir::cleanPath(desktop));
        return ToPath(QDir::cleanPath(QDir::homePath()));
    }
    return "/";
}

// Compares cleaned text, so "/home/u/Desktop/../x" becomes "/home/u/x" and is refused below root
// "/home/u/Desktop". The added "/" makes the compared prefix 16 characters long, which also keeps
// out the sibling "/home/u/Desktop2".
bool TPathDialog::InsideRoot(const std::string& path) const
{
    const std::string root = RootFolder();
    // Root "/" would turn the prefix into "//", which ordinary absolute paths do not start with.
    if (root == "/")
        return true;
    const std::string clean = ToPath(QDir::cleanPath(FromPath(path)));
    return clean == root || clean.compare(0, root.size() + 1, root + "/") == 0;
}

QWidget* TPathDialog::OwnerWindow() const
{
    if (auto* w = qobject_cast<QWidget*>(parent()))
        return w->window();
    return QApplication::activeWindow();
}

// OnSelect runs inside a Qt signal, and Qt does not support exceptions passing through signal
// delivery, so they must end here.
void TPathDialog::RunHandler(const std::function<void()>& handler)
{
    // A handler's error is the user's to read, not a reason to end the dialog.
    try {
        handler();
    } catch (const std::exception& e) {
        Prompts().ShowMessage(e.what());
    } catch (...) {
        Prompts().ShowMessage("Unknown error in the folder dialog's handler.");
    }
}

bool TPathDialog::Execute()
{
    const std::string root = RootFolder();
    if (!vellplatform::FolderExists(root))
        return false;

    QFileDialog dialog(OwnerWindow());
    dialog.setObjectName(QStringLiteral("PathDialogWindow"));
    // The widget dialog, so the status line and the root bound can be added.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setWindowTitle(title_.empty() ? QStringLiteral("Browse for Folder") : Cp1252ToQString(title_));
    dialog.setSidebarUrls({QUrl::fromLocalFile(FromPath(root))});
    statusLabel_ = nullptr;
    if (showStatus_) {
        // Without a grid layout the status line is left out and statusLabel_ stays null.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
            statusLabel_ = new QLabel(&dialog);
            statusLabel_->setObjectName(QStringLiteral("StatusText"));
            grid->addWidget(statusLabel_, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    // The browsed tree ends at the root: a step outside goes back to it.
    connect(&dialog, &QFileDialog::directoryEntered, &dialog, [this, &dialog, root](const QString& folder) {
        if (!InsideRoot(ToPath(folder)))
            dialog.setDirectory(FromPath(root));
    });
    // OnSelect is looked up at each signal, so a handler assigned while the dialog is open takes
    // effect.
    connect(&dialog, &QFileDialog::currentChanged, this, [this](const QString& path) {
        if (OnSelect)
            RunHandler([&] { OnSelect(this, ToPath(path)); });
    });

    // Initialised: the handle is known, the folder and status applied, then OnShow.
    // (Directory itself stays as it is until a folder is chosen.)
    handle_ = &dialog;
    const std::string start = directory_.empty() ? CurrentFolder() : directory_;
    // A start folder that is gone or outside the root is replaced by the root for this run only;
    // directory_ keeps its value.
    dialog.setDirectory(FromPath(InsideRoot(start) && vellplatform::FolderExists(start) ? start : root));
    // Sets the stored text again because the label exists only now, and before OnShow so that a
    // handler can still change it.
    SetStatusText(statusText_);
    if (OnShow)
        RunHandler([&] { OnShow(this); });

    const int result = Prompts().ShowModal(dialog);
    handle_ = nullptr;
    // The label is a child of the local dialog and dies with it; unlike the QPointer handle_, this
    // raw pointer would not clear itself.
    statusLabel_ = nullptr;
    if (result != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    const std::string chosen = ToPath(dialog.selectedFiles().first());
    // The accepted name is checked again, since the directoryEntered check covers only folders the
    // user steps into.
    if (chosen.empty() || !InsideRoot(chosen) || !vellplatform::FolderExists(chosen))
        return false;
    directory_ = chosen;
    return true;
}

QString TPathDialog::TitleText() const
{
    return Cp1252ToQString(title_);
}

void TPathDialog::SetTitleText(const QString& value)
{
    title_ = QStringToCp1252(value);
}

QString TPathDialog::DirectoryText() const
{
    return FromPath(directory_);
}

void TPathDialog::SetDirectoryText(const QString& value)
{
    // Goes through SetDirectory so that property writes follow the same storing rules and reach an
    // open dialog.
    SetDirectory(ToPath(value));
}

QString TPathDialog::StatusTextText() const
{
    return Cp1252ToQString(statusText_);
}

void TPathDialog::SetStatusTextText(const QString& value)
{
    SetStatusText(QStringToCp1252(value));
}
