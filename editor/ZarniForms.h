// The program's windows, created once each in the design's order (the main
// window first, so its creation runs before any other window exists) and
// destroyed in reverse order. The program's main block and the tests use it.
#pragma once

// Creates every window that is not there yet, in order: frmTextView,
// frmZarniIndex, frmLGPContents, frmAboutZarni, frmInternal, frmZarniSound,
// frmMessages, frmZarniBackground, frmVellConsole. Windows of later parts of the program join
// the list in their place.
void CreateZarniForms();
// Destroys the windows in reverse order of creation (the main window last).
void DestroyZarniForms();
