#include "editor/ZarniMain.h"

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "archive/FFLZs.h"
#include "base/BaseUnits.h"
#include "base/DebugLog.h"
#include "console/vellcon.h"
#include "editor/AppException.h"
#include "editor/ZarniForms.h"
#include "editor/txtedt.h"
#include "gamedata/ZarniUtil.h"
#include "gamedata/du7ze.h"

namespace {

constexpr const char* kApplicationTitle = "Zarni Beta Release by Vellamor";

// The application object with the program's exception handler: an exception
// that escapes an event handler is logged and the event loop goes on.
class TZarniApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        GuardedCall(receiver, [&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

// The quit request: the signal handler only writes a byte to a pipe; the
// event loop (the main one or a message box's) does the rest.
int g_quitPipe[2] = {-1, -1};
bool g_quitRequested = false;

void QuitSignalHandler(int)
{
    const char byte = 1;
    if (g_quitPipe[1] >= 0) {
        const ssize_t ignored = ::write(g_quitPipe[1], &byte, 1);
        (void)ignored;
    }
}

}  // namespace

void InstallQuitSignals(QApplication& app)
{
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buffer[16];
        while (::read(g_quitPipe[0], buffer, sizeof buffer) > 0) {
        }
        // Remembered, since quit() does nothing before the main event loop
        // runs (a start-up message has only its own loop).
        g_quitRequested = true;
        // Every window closes (an open question is answered as cancelled),
        // then every event loop ends, nested ones included.
        QApplication::closeAllWindows();
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = QuitSignalHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool QuitRequested()
{
    return g_quitRequested;
}

int RunEventLoop(QApplication& app)
{
    if (g_quitRequested) {
        // Windows created after the request (the main window was still being
        // made) close now, writing the settings.
        QApplication::closeAllWindows();
        return 0;
    }
    return app.exec();
}

namespace {

void ArchiveUnitStop()
{
    FFLZsStop();
}

// The units after the base units, in the design's start order: the text code
// (its control-code table comes from the library list), the archive unit,
// then the editing-function binding and the tool list. They stop in reverse
// order, before the library list releases the libraries.
void RegisterEditorUnits()
{
    RegisterUnit("du7ze", kUnitRankGameData - 50, Du7zeStart, nullptr);
    RegisterUnit("FFLZs", kUnitRankGameData - 40, nullptr, ArchiveUnitStop);
    RegisterUnit("ZarniUtil", kUnitRankGameData, ZarniUtilStart, ZarniUtilStop);
    RegisterConsoleUnit();
}

}  // namespace

int ZarniMain(int argc, char** argv)
{
    int result = 0;
    try {
        RegisterEditorUnits();
        BaseUnitsStart();
    } catch (const std::exception& e) {
        DebugLogWrite(ExceptionLogLine(e));
        std::fprintf(stderr, "zarni: start-up failed: %s\n", e.what());
        BaseUnitsStop();
        return 1;
    }
    {
        TZarniApplication app(argc, argv);
        QApplication::setApplicationName(QString::fromLatin1(kApplicationTitle));
        QApplication::setQuitOnLastWindowClosed(true);
        InstallQuitSignals(app);
        GuardedCall(nullptr, [] { CreateZarniForms(); });
        if (frmTextView) {
            if (!QuitRequested())
                frmTextView->show();
            result = RunEventLoop(app);
        } else {
            result = 1;
        }
        GuardedCall(nullptr, [] { DestroyZarniForms(); });
    }
    try {
        BaseUnitsStop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zarni: %s\n", e.what());
    }
    return result;
}
