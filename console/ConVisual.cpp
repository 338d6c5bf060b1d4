/*
 * Gives the program a console window, a class lookup by name and a way to run console scripts. A
 * line typed in the window goes to the shared TConsole, whose result appears in the label and
 * whose waiting output is then moved to the text area. On creation the window loads the console
 * library and registers the screen, the application and the lookup function with the console under
 * fixed names. Scripts go through the same ExecuteLine, without the window.
 */
#include "console/ConVisual.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <functional>

#include "base/DebugLog.h"
#include "base/StringList.h"
#include "base/Vellstream.h"
#include "console/vellcon.h"
#include "editor/AppException.h"
#include "editor/FormRegistry.h"
#include "platform/Cp1252.h"
#include "platform/Files.h"
#include "platform/Module.h"
#include "platform/ProgramInfo.h"

TfrmVellConsole* frmVellConsole = nullptr;

namespace {

constexpr const char* kConsoleLibrary = "VELLCONSOLE.DLL";
constexpr const char* kConsoleLibraryLine = "vellconsole.dll";
constexpr const char* kNoConsoleLibrary = "ConVisual: didn't find default console dll (VELLCONSOLE)";
constexpr int kLabelWidth = 81;

// The class registry behind ConsoleGetClass: lower-case name to class.
QHash<QString, const QMetaObject*>& ClassRegistry()
{
    // Created on first use, so it does not depend on the start-up order of other files. Entries
    // are added and not removed, so a class stays known after its last object is gone.
    static QHash<QString, const QMetaObject*> registry;
    return registry;
}

void RegisterClassChain(const QMetaObject* mo)
{
    for (; mo; mo = mo->superClass()) {
        const QString key = QString::fromLatin1(mo->className()).toLower();
        // A class already present was entered together with its bases, so the walk can stop. After
        // QLabel has added QFrame, QWidget and QObject, a QLineEdit adds only itself and ends at
        // QWidget.
        if (ClassRegistry().contains(key))
            return;
        ClassRegistry().insert(key, mo);
    }
}

void RegisterOwnedClasses(QObject* owner, int depth)
{
    // Ownership in the registry is a tree; the bound only guards against a
    // registry that was made to point in a circle.
    if (depth > 64)
        return;
    for (QObject* c : Screen().Components(owner)) {
        // Registers what the owner holds but not the owner itself; ConsoleGetClass does that for
        // the forms.
        RegisterClassChain(c->metaObject());
        RegisterOwnedClasses(c, depth + 1);
    }
}

}  // namespace

TfrmVellConsole::TfrmVellConsole(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmVellConsole"));
    setWindowTitle(QStringLiteral("Console interface"));
    resize(500, 300);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(11);
    QFont monoEdit = mono;
    monoEdit.setPixelSize(13);

    mmoOutput = new QPlainTextEdit(this);
    mmoOutput->setObjectName(QStringLiteral("mmoOutput"));
    mmoOutput->setFont(mono);

    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFixedHeight(30);
    Panel->installEventFilter(this);

    edtCommand = new QLineEdit(Panel);
    edtCommand->setObjectName(QStringLiteral("edtCommand"));
    edtCommand->setGeometry(8, 4, 289, 24);
    edtCommand->setFont(monoEdit);
    edtCommand->installEventFilter(this);

    lblResult = new QLabel(Panel);
    lblResult->setObjectName(QStringLiteral("lblResult"));
    lblResult->setFixedWidth(kLabelWidth);
    lblResult->setAlignment(Qt::AlignCenter);
    VELL_FIELD(Screen(), this, mmoOutput);
    VELL_FIELD(Screen(), this, Panel);
    VELL_FIELD(Screen(), this, edtCommand);
    VELL_FIELD(Screen(), this, lblResult);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(mmoOutput, 1);
    layout->addWidget(Panel);
    setTabOrder(mmoOutput, edtCommand);

    GuardedCall(this, [&] { FormCreate(); });
}

void TfrmVellConsole::FormCreate()
{
    // A library that can't be loaded is only logged; the registrations below still take place, so
    // the console works with what it has.
    if (vellplatform::ModuleHandle module = vellplatform::LoadModule(kConsoleLibrary))
        LibraryList().AddObject(kConsoleLibraryLine, module);
    else
        DebugLogWrite(kNoConsoleLibrary);
    TConsole* console = ConsoleInstance();
    console->TrackComponent(&Screen());
    console->AddObject("Screen", &Screen());
    console->TrackComponent(qApp);
    console->AddObject("Application", qApp);
    // The function travels as an untyped pointer. Whoever calls it must cast it back to exactly
    // the signature of ConsoleGetClass, so a change there has to be made on both sides.
    console->AddObject("GetClassFunc", reinterpret_cast<void*>(&ConsoleGetClass));
}

void TfrmVellConsole::edtCommandKeyPress(char& Key)
{
    if (Key != 13)
        return;
    TConsole* console = ConsoleInstance();
    const TCommandResult result = console->ExecuteLine(vellplatform::QStringToCp1252(edtCommand->text()));
    edtCommand->clear();
    static const char* const kResults[] = {"OK", "Failed", "Error!"};
    // The table is indexed by the numeric result, so its order must follow that of TCommandResult.
    // A value above crError gives an empty label.
    lblResult->setText(QString::fromLatin1(result <= crError ? kResults[result] : ""));
    // One command can leave several pieces of output. The loop reads until none is left and relies
    // on ReadOutput taking away what it returns.
    while (console->HasOutput())
        mmoOutput->appendPlainText(vellplatform::Cp1252ToQString(console->ReadOutput()));
    // The newest output stays in view, as in a terminal.
    mmoOutput->verticalScrollBar()->setValue(mmoOutput->verticalScrollBar()->maximum());
    // Zero tells the caller that the key was used up.
    Key = 0;
}

void TfrmVellConsole::PanelResize()
{
    // At a panel width of 500 the label starts at 419. The command line is 399 wide from x = 8, so
    // it ends at 407 and leaves a gap of 12.
    lblResult->setGeometry(Panel->width() - kLabelWidth, 0, kLabelWidth, Panel->height());
    edtCommand->resize(Panel->width() - kLabelWidth - 20, edtCommand->height());
}

void TfrmVellConsole::FormShow()
{
    // The window is there to type commands: the command line has the focus.
    edtCommand->setFocus();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // QRect::bottom is the last row inside the area, hence the + 1. For an area from 0 with height
    // 1040 and a frame of 330, y is 1040 - 330 = 710. The frame height includes the title bar.
    move(x(), area.bottom() + 1 - frameGeometry().height());
}

bool TfrmVellConsole::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel && event->type() == QEvent::Resize) {
        GuardedCall(this, [&] { PanelResize(); });
    } else if (watched == edtCommand && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Return and the keypad's Enter both become character 13, the one value
            // edtCommandKeyPress acts on. The event is then swallowed, so the line edit does not
            // handle the key as well.
            char c = 13;
            GuardedCall(this, [&] { edtCommandKeyPress(c); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmVellConsole::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    GuardedCall(this, [&] { FormShow(); });
}

// ---------------------------------------------------------------- classes

const QMetaObject* ConsoleGetClass(const std::string& name)
{
    // The forms are walked on each call, so classes from forms opened since the last call are
    // found too.
    for (QWidget* form : Screen().Forms()) {
        RegisterClassChain(form->metaObject());
        RegisterOwnedClasses(form, 0);
    }
    // Keys are stored in lower case, so case does not matter. An unknown name gives null, which
    // callers must expect.
    return ClassRegistry().value(QString::fromLatin1(name.c_str()).toLower(), nullptr);
}

// ---------------------------------------------------------------- scripts

void RunConsoleScripts(const std::string& extension)
{
    const std::string folder = vellplatform::ProgramFolder();
    // The extension has to bring its own dot: ".txt" gives "*.txt". Folder and name are joined as
    // they are, so the folder must end with a separator.
    for (const vellplatform::FolderEntry& entry : vellplatform::ListFolder(folder, "*" + extension))
        RunConsoleScript(folder + entry.name);
}

void RunConsoleScript(const std::string& fileName)
{
    TStringList lines;
    lines.LoadFromFile(fileName);
    TConsole* console = ConsoleInstance();
    // Lines run in file order and their results are ignored, so a line that reports failure does
    // not stop the ones after it.
    for (int i = 0; i < lines.Count(); ++i)
        console->ExecuteLine(lines[i]);
}
