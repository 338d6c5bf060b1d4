/*
 * Process entry point: passes the arguments to ZarniMain and returns its result.
 */
#include "editor/ZarniMain.h"

int main(int argc, char** argv)
{
    return ZarniMain(argc, argv);
}
