// The editor's entry point, called by the thin zarni program.
#pragma once

#include "base/VellExport.h"

VELL_API int ZarniMain(int argc, char** argv);
