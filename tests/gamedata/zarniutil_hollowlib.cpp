// A library that links the editor's library but exports nothing of its own:
// looked up by name, it must not appear to offer the editor's functions,
// although the loader would find them through its dependency.
#include "gamedata/ZarniExports.h"

namespace {

// Keeps the dependency on libzarni.so without exporting anything.
[[maybe_unused]] __attribute__((used)) double HollowVersion()
{
    return DU7Ze_EditorVersion();
}

}  // namespace
