/*
 * Puts the user's questions through one replaceable service. Prompts() looks up g_replacement on
 * each call and falls back to a single QtPrompts, so a service set by SetPrompts takes effect from
 * the next call on. The Qt side converts texts and paths, runs the dialog and writes the caller's
 * output argument only after acceptance. The queued side first records the call in asked_ and
 * then, where the question needs an answer, takes the front entry of answers_ without checking its
 * kind, so a script must push answers in the order the questions come.
 */
#include "editor/Prompts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "platform/Cp1252.h"

using vellplatform::Cp1252ToQString;
using vellplatform::QStringToCp1252;

PromptService::~PromptService() = default;

int PromptService::ShowModal(QDialog& dialog)
{
    return dialog.exec();
}

bool PromptService::OpenUrl(const std::string& url)
{
    const QString text = QString::fromStdString(url);
    // A leading "/" marks a local path. fromLocalFile keeps characters such as "#" as part of the
    // name, where parsing the text as a URL would start a fragment.
    const QUrl target = text.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(text) : QUrl(text);
    return QDesktopServices::openUrl(target);
}

namespace {

// Not owned: whoever installs a service must keep it alive until another, or null, is set in its
// place.
PromptService* g_replacement = nullptr;

QtPrompts& QtInstance()
{
    static QtPrompts instance;
    return instance;
}

QString FromPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }
std::string ToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Null when no window of the program is active; the dialog then opens without a parent.
QWidget* DialogParent() { return QApplication::activeWindow(); }

QString AppTitle() { return QCoreApplication::applicationName(); }

// Keeps empty parts: "a||b" split at "|" gives three parts, and an empty text gives one empty
// part, so the result is never empty.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.push_back(current);
    return parts;
}

// Changes only the letters a to z, whatever the locale, so Windows-1252 bytes above 127 in a
// filter stay as they are.
std::string AsciiUpper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string AsciiLower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Carries a spec over to a Qt dialog; empty fields are skipped and leave Qt's defaults. The order
// matters: a filter can be selected only once the list is set, and a relative file name belongs to
// the directory set before it.
void PrepareDialog(QFileDialog& dialog, const FileDialogSpec& dialogSpec)
{
    if (!dialogSpec.Title.empty())
        dialog.setWindowTitle(Cp1252ToQString(dialogSpec.Title));
    const std::vector<std::string> filters = QtNameFilters(dialogSpec.Filter);
    if (!filters.empty()) {
        QStringList list;
        for (const std::string& f : filters)
            list << Cp1252ToQString(f);
        dialog.setNameFilters(list);
        // FilterIndex 2 selects list[1]; 0 or a number past the end leaves the dialog's own
        // selection.
        const int index = dialogSpec.FilterIndex - 1;
        if (index >= 0 && index < list.size())
            dialog.selectNameFilter(list[index]);
    }
    if (!dialogSpec.InitialDir.empty())
        dialog.setDirectory(FromPath(dialogSpec.InitialDir));
    if (!dialogSpec.FileName.empty())
        dialog.selectFile(FromPath(dialogSpec.FileName));
    if (!dialogSpec.DefaultExt.empty())
        dialog.setDefaultSuffix(FromPath(dialogSpec.DefaultExt));
}

}  // namespace

PromptService& Prompts()
{
    return g_replacement ? *g_replacement : QtInstance();
}

// Handing back the previous service lets replacements nest, provided they are restored in reverse
// order, as ScopedQueuedPrompts does by scope.
PromptService* SetPrompts(PromptService* service)
{
    PromptService* previous = g_replacement;
    g_replacement = service;
    return previous;
}

bool ConfirmYesNo(const std::string& text)
{
    // Closing or cancelling the box counts as a refusal, since only mrYes passes.
    return Prompts().MessageDlg(text, mtConfirmation, mbYes | mbNo) == mrYes;
}

// A cancelled box and an accepted, unchanged default look the same to the caller; use InputQuery
// where the difference matters.
std::string InputBox(const std::string& caption, const std::string& prompt, const std::string& defaultValue)
{
    std::string value = defaultValue;
    if (!Prompts().InputQuery(caption, prompt, value))
        return defaultValue;
    return value;
}

// Takes the parts in pairs of description and patterns. "Levels|*.LGP;*.bin" gives the single
// entry "Levels (*.LGP *.lgp *.bin *.BIN)": each pattern as written first, then the upper and
// lower forms that differ from those already listed.
std::vector<std::string> QtNameFilters(const std::string& filter)
{
    std::vector<std::string> result;
    if (filter.empty())
        return result;
    const std::vector<std::string> parts = Split(filter, '|');
    // The bound i + 1 drops a last description that has no pattern part: "A|*.a|B" yields an entry
    // for A only.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns;
        auto add = [&patterns](const std::string& p) {
            // Empty patterns come from an empty pattern part or a doubled or trailing ";".
            if (p.empty())
                return;
            // Each pattern once, even when its cases coincide ("*.*").
            for (const std::string& existing : Split(patterns, ' '))
                if (existing == p)
                    return;
            if (!patterns.empty())
                patterns += ' ';
            patterns += p;
        };
        for (const std::string& p : Split(parts[i + 1], ';')) {
            add(p);
            add(AsciiUpper(p));
            add(AsciiLower(p));
        }
        result.push_back(parts[i] + " (" + patterns + ")");
    }
    return result;
}

// ---- Qt dialogs ----

void QtPrompts::ShowMessage(const std::string& text)
{
    QMessageBox box(QMessageBox::NoIcon, AppTitle(), Cp1252ToQString(text), QMessageBox::Ok, DialogParent());
    box.exec();
}

TModalResult QtPrompts::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                   const std::string& caption)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    switch (type) {
    case mtWarning:
        icon = QMessageBox::Warning;
        title = QStringLiteral("Warning");
        break;
    case mtError:
        icon = QMessageBox::Critical;
        title = QStringLiteral("Error");
        break;
    case mtInformation:
        icon = QMessageBox::Information;
        title = QStringLiteral("Information");
        break;
    case mtConfirmation:
        icon = QMessageBox::Question;
        title = QStringLiteral("Confirm");
        break;
    case mtCustom:
        title = AppTitle();
        break;
    }
    // Comes after the switch so that a given caption replaces the title chosen by kind, while the
    // icon stays.
    if (!caption.empty())
        title = Cp1252ToQString(caption);
    QMessageBox box(icon, title, Cp1252ToQString(text), QMessageBox::NoButton, DialogParent());
    struct Mapping {
        TMsgDlgBtn button;
        QMessageBox::StandardButton qt;
        TModalResult result;
    };
    // Read in both directions: the requested bits choose the buttons to add, and the clicked
    // button is turned back into a result. A new TMsgDlgBtn needs a row here, or it is neither
    // shown nor reported.
    static const Mapping kMappings[] = {
        {mbYes, QMessageBox::Yes, mrYes},         {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},            {mbCancel, QMessageBox::Cancel, mrCancel},
        {mbAbort, QMessageBox::Abort, mrAbort},   {mbRetry, QMessageBox::Retry, mrRetry},
        {mbIgnore, QMessageBox::Ignore, mrIgnore}, {mbAll, QMessageBox::YesToAll, mrAll},
    };
    if (buttons == 0)
        buttons = mbOK;
    for (const Mapping& m : kMappings)
        if (buttons & m.button)
            box.addButton(m.qt);
    box.exec();
    // With no clicked button this is NoButton, which matches no row, so the loop falls through to
    // mrCancel.
    const auto clicked = box.standardButton(box.clickedButton());
    for (const Mapping& m : kMappings)
        if (clicked == m.qt)
            return m.result;
    return mrCancel;
}

bool QtPrompts::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(DialogParent(), Cp1252ToQString(caption), Cp1252ToQString(prompt),
                                                 QLineEdit::Normal, Cp1252ToQString(value), &ok);
    // The flag is needed because an accepted empty text is a valid answer and differs from a
    // cancel only here.
    if (!ok)
        return false;
    value = QStringToCp1252(answer);
    return true;
}

bool QtPrompts::OpenFile(const FileDialogSpec& dialogSpec, std::string& fileName)
{
    QFileDialog dialog(DialogParent());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile also accepts a name that does not exist yet, so the caller must be ready for one.
    dialog.setFileMode(dialogSpec.FileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    PrepareDialog(dialog, dialogSpec);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = ToPath(dialog.selectedFiles().first());
    return true;
}

bool QtPrompts::OpenFiles(const FileDialogSpec& dialogSpec, std::vector<std::string>& fileNames)
{
    QFileDialog dialog(DialogParent());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    PrepareDialog(dialog, dialogSpec);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // Cleared only after acceptance, so a cancel leaves the caller's list intact.
    fileNames.clear();
    for (const QString& f : dialog.selectedFiles())
        fileNames.push_back(ToPath(f));
    return true;
}

bool QtPrompts::SaveFile(const FileDialogSpec& dialogSpec, std::string& fileName)
{
    QFileDialog dialog(DialogParent());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt asks before overwriting by default, so a spec without OverwritePrompt has to switch that
    // off.
    if (!dialogSpec.OverwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    PrepareDialog(dialog, dialogSpec);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    fileName = ToPath(dialog.selectedFiles().first());
    return true;
}

bool QtPrompts::SelectFolder(const std::string& caption, std::string& folder)
{
    const QString chosen = QFileDialog::getExistingDirectory(DialogParent(), Cp1252ToQString(caption), FromPath(folder));
    if (chosen.isEmpty())
        return false;
    std::string path = ToPath(chosen);
    // The size test keeps the root "/" from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    folder = path;
    return true;
}

// ---- Test double ----

void QueuedPrompts::PushButton(TModalResult result)
{
    // Each push sets one field and leaves the others at their defaults. A text answer met by
    // MessageDlg has no button and acts as a cancel, while a button answer met by InputQuery is
    // accepted as an empty text.
    Answer a;
    a.button = result;
    answers_.push_back(a);
}

void QueuedPrompts::PushText(const std::string& text)
{
    Answer a;
    a.text = text;
    answers_.push_back(a);
}

void QueuedPrompts::PushCancel()
{
    Answer a;
    a.cancel = true;
    answers_.push_back(a);
}

// Removes the front answer for good, even if the caller then finds it unsuitable. Only an empty
// queue raises unanswered_.
std::optional<QueuedPrompts::Answer> QueuedPrompts::Take()
{
    if (answers_.empty()) {
        ++unanswered_;
        return std::nullopt;
    }
    Answer a = answers_.front();
    answers_.pop_front();
    return a;
}

void QueuedPrompts::ShowMessage(const std::string& text)
{
    // Takes nothing from the queue, so messages need no scripted answer and do not shift those
    // meant for later questions.
    asked_.push_back({Kind::Message, AppTitle().toStdString(), text, mtCustom, mbOK, {}});
}

TModalResult QueuedPrompts::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                                       const std::string& caption)
{
    asked_.push_back({Kind::Dialog, caption, text, type, buttons, {}});
    // A box with a single OK button needs no scripted answer.
    if (buttons == mbOK || buttons == 0)
        return mrOk;
    const auto a = Take();
    if (!a || a->cancel || !a->button)
        return (buttons & mbCancel) ? mrCancel : ((buttons & mbNo) ? mrNo : mrCancel);
    // Returned as pushed, without a check that the box offered this button.
    return *a->button;
}

bool QueuedPrompts::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    // Recorded before the answer is taken, so the initial field holds the proposed text and not
    // the reply.
    asked_.push_back({Kind::Input, caption, prompt, mtCustom, 0, value});
    const auto a = Take();
    if (!a || a->cancel)
        return false;
    value = a->text;
    return true;
}

bool QueuedPrompts::OpenFile(const FileDialogSpec& dialogSpec, std::string& fileName)
{
    // The text field receives the filter in its "Text|*.A" form, not the list made for Qt.
    asked_.push_back({Kind::OpenFile, dialogSpec.Title, dialogSpec.Filter, mtCustom, 0, dialogSpec.FileName});
    const auto a = Take();
    if (!a || a->cancel)
        return false;
    fileName = a->text;
    return true;
}

bool QueuedPrompts::OpenFiles(const FileDialogSpec& dialogSpec, std::vector<std::string>& fileNames)
{
    asked_.push_back({Kind::OpenFiles, dialogSpec.Title, dialogSpec.Filter, mtCustom, 0, dialogSpec.FileName});
    const auto a = Take();
    if (!a || a->cancel)
        return false;
    // "a\nb" gives two names; an empty text gives one empty name, not an empty list.
    fileNames = Split(a->text, '\n');
    return true;
}

bool QueuedPrompts::SaveFile(const FileDialogSpec& dialogSpec, std::string& fileName)
{
    asked_.push_back({Kind::SaveFile, dialogSpec.Title, dialogSpec.Filter, mtCustom, 0, dialogSpec.FileName});
    const auto a = Take();
    if (!a || a->cancel)
        return false;
    fileName = a->text;
    return true;
}

bool QueuedPrompts::SelectFolder(const std::string& caption, std::string& folder)
{
    asked_.push_back({Kind::Folder, caption, {}, mtCustom, 0, folder});
    const auto a = Take();
    if (!a || a->cancel)
        return false;
    folder = a->text;
    return true;
}

void QueuedPrompts::PushModal(ModalAction action)
{
    Answer a;
    a.modal = std::move(action);
    answers_.push_back(std::move(a));
}

int QueuedPrompts::ShowModal(QDialog& dialog)
{
    // The object name goes into the text field, so a test can tell dialogs apart: the folder
    // dialog of TPathDialog appears as "PathDialogWindow".
    asked_.push_back({Kind::Modal, dialog.windowTitle().toStdString(), dialog.objectName().toStdString(), mtCustom, 0, {}});
    const auto a = Take();
    // A queued answer without an action is used up and the dialog is rejected without being shown.
    if (!a || a->cancel || !a->modal)
        return QDialog::Rejected;
    // The dialog is shown without a local event loop, so the action can
    // inspect and drive it as the user would; it is hidden again afterwards.
    dialog.show();
    // The action's return value is the result; a code the dialog set for itself is not consulted.
    const int result = a->modal(dialog);
    dialog.hide();
    return result;
}

bool QueuedPrompts::OpenUrl(const std::string& url)
{
    asked_.push_back({Kind::Url, {}, url, mtCustom, 0, {}});
    // Opens nothing, uses no queued answer and reports success every time.
    return true;
}

std::vector<std::string> QueuedPrompts::Messages() const
{
    std::vector<std::string> texts;
    for (const Record& r : asked_)
        if (r.kind == Kind::Message || r.kind == Kind::Dialog)
            texts.push_back(r.text);
    return texts;
}

// Empties the script and the record but leaves the service installed, so a test can start a new
// sequence in the same scope.
void QueuedPrompts::Reset()
{
    answers_.clear();
    asked_.clear();
    unanswered_ = 0;
}
