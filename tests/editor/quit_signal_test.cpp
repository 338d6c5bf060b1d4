// A request to end the program (SIGTERM) that arrives while a start-up
// message is shown, before the main event loop runs, still ends the program
// the ordinary way: the message closes, and the event loop returns at once
// after closing the windows.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <csignal>

#include "editor/ZarniMain.h"
#include "tests/fixtures/EditorApp.h"

namespace {

class ClosingWindow : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        ++closes;
        event->accept();
    }
};

}  // namespace

TEST(QuitSignal, ArrivingDuringAStartUpMessageEndsTheProgram)
{
    QApplication& app = EditorTestApplication();
    InstallQuitSignals(app);
    EXPECT_FALSE(QuitRequested());

    // The start-up warning, with the request arriving while it waits.
    QMessageBox box(QMessageBox::Warning, "Zarni", "Warning!", QMessageBox::Ok);
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    box.exec();
    EXPECT_TRUE(QuitRequested());

    // The main window, made after the request, is closed (its settings
    // written) and the event loop is not entered; a guard ends a loop that
    // was entered after all, so the test cannot hang.
    ClosingWindow main;
    main.show();
    bool loopRan = false;
    QTimer::singleShot(2000, &app, [&] {
        loopRan = true;
        app.exit(3);
    });
    EXPECT_EQ(RunEventLoop(app), 0);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(main.closes, 1);
    EXPECT_FALSE(main.isVisible());
}
