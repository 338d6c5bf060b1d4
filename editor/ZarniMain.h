// The editor's entry point, called by the thin zarni program.
#pragma once

#include "base/VellExport.h"

// The program's main block: starts the units in the design's order, creates
// the windows, runs the event loop until the main window closes, destroys the
// windows and stops the units in reverse order. Returns the exit code.
VELL_API int ZarniMain(int argc, char** argv);
