#include "editor/ZarniMain.h"

#include <cstdio>

int ZarniMain(int, char**)
{
    std::puts("zarni: the editor is not built yet.");
    return 0;
}
