// A scratch program folder for a console test: links to the utility library
// and, when asked, the console library, with the editor's program folder
// pointed at it. Made once per test program, before the library list is
// first built.
#pragma once

#include <string>
#include <unistd.h>

#include "platform/ProgramInfo.h"
#include "tests/fixtures/LgpBuilder.h"

class ConsoleFolder {
public:
    explicit ConsoleFolder(bool withConsoleLibrary)
    {
        Link("libvellamor.so");
        if (withConsoleLibrary)
            Link("libvellconsole.so");
        vellplatform::SetProgramFolderOverride(dir.Path());
    }
    ~ConsoleFolder() { vellplatform::SetProgramFolderOverride(""); }

    lgpfixture::LgpTempDir dir;

private:
    void Link(const std::string& name)
    {
        const std::string target = std::string(VELL_CONSOLE_TEST_DIR) + name;
        [[maybe_unused]] const int r = ::symlink(target.c_str(), dir.File(name).c_str());
    }
};
