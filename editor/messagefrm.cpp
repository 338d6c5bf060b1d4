/*
 * Mirrors the debug log in a read-only text box. LoadLog replaces the whole text, and while the
 * window is shown a timer calls AppendNewLines to add what is new. Both rely on shownLines_, the
 * number of log lines already in the box, so it must be updated whenever the text changes.
 */
#include "editor/messagefrm.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/DebugLog.h"
#include "base/StringList.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "platform/Cp1252.h"

using vellplatform::Cp1252ToQString;

TfrmMessages* frmMessages = nullptr;

namespace {

// How often the shown window looks for new log lines.
constexpr int kRefreshMilliseconds = 500;

}  // namespace

TfrmMessages::TfrmMessages(QWidget* parent) : QDialog(parent)
{
    frmMessages = this;
    setObjectName(QStringLiteral("frmMessages"));
    setWindowTitle(QStringLiteral("Messages"));
    // Sizeable, with the system menu only.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(460, 263);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);
    VELL_FIELD(Screen(), this, Memo);

    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMilliseconds);
    connect(refresh_, &QTimer::timeout, this, [this] { GuardedCall(this, [&] { AppendNewLines(); }); });
}

TfrmMessages::~TfrmMessages()
{
    if (frmMessages == this)
        frmMessages = nullptr;
}

void TfrmMessages::LoadLog()
{
    TStringList lines;
    DebugLogGet(lines);
    QStringList text;
    for (int i = 0; i < lines.Count(); ++i)
        text << Cp1252ToQString(lines[i]);
    Memo->setPlainText(text.join(QLatin1Char('\n')));
    shownLines_ = lines.Count();
    Memo->verticalScrollBar()->setValue(Memo->verticalScrollBar()->maximum());
}

// Fetches the whole log and adds only its tail: with 120 lines shown and 123 logged, indexes 120
// to 122 are appended.
void TfrmMessages::AppendNewLines()
{
    TStringList lines;
    DebugLogGet(lines);
    // A log that was stopped and started again is shown afresh.
    if (lines.Count() < shownLines_) {
        LoadLog();
        return;
    }
    for (int i = shownLines_; i < lines.Count(); ++i)
        Memo->appendPlainText(Cp1252ToQString(lines[i]));
    shownLines_ = lines.Count();
}

void TfrmMessages::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Lines logged after LoadLog but before this point are picked up by the first tick, because
    // the comparison is by line count.
    refresh_->start();
}

void TfrmMessages::hideEvent(QHideEvent* event)
{
    // Without this the timer would go on copying the log for a hidden window.
    refresh_->stop();
    QDialog::hideEvent(event);
}
