// The editor's entry point, called by the thin zarni program.
#pragma once

#include "base/VellExport.h"

// The program's main block: starts the units in the design's order, creates
// the windows, runs the event loop until the main window closes, destroys the
// windows and stops the units in reverse order. Returns the exit code.
VELL_API int ZarniMain(int argc, char** argv);

class QApplication;

// A request to end the program from outside (SIGTERM at logout, SIGINT from
// a terminal) ends it the ordinary way, whenever it arrives: the windows
// close (an open question is answered as cancelled, the settings are
// written) and the event loop ends, or is never entered when the request
// came while start-up was still showing a message.
void InstallQuitSignals(QApplication& app);
// Whether such a request has arrived.
bool QuitRequested();
// Runs the application's event loop until the program ends; returns at once,
// after closing every window, when the program was asked to end before.
int RunEventLoop(QApplication& app);
