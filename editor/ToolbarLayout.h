// Positions of the main window's toolbars and tool windows, one settings
// section per component named after it ("tbZarniFiles", "winZarniBack"...),
// with the keys "Rev", "Visible", "DockedTo", "LastDock", "DockRow",
// "DockPos", "FloatLeft", "FloatTop" and, for tool windows, "FloatWidth" and
// "FloatHeight". "DockedTo" names the dock ("dockTop", "dockBottom",
// "dockLeft", "dockRight") or is "+" for a floating window.
//
// Qt cannot float a toolbar from code, so a toolbar saved as floating comes
// back docked in its "LastDock". Floating tool windows come back at their
// place, kept on the visible screen.
#pragma once

#include <QRect>
#include <string>
#include <vector>

class QDockWidget;
class QMainWindow;
class QToolBar;

namespace vellplatform {
class IniFile;
}

// Writes one section per toolbar and tool window. Raises EIniFileException
// when the file cannot be written.
void SaveToolbarPositions(QMainWindow& window, vellplatform::IniFile& ini, const std::vector<QToolBar*>& toolbars,
                          const std::vector<QDockWidget*>& toolWindows);

// Restores what the sections hold; a component without a section keeps its
// place and visibility. Values out of range are ignored. Never throws for bad
// values.
void RestoreToolbarPositions(QMainWindow& window, const vellplatform::IniFile& ini,
                             const std::vector<QToolBar*>& toolbars, const std::vector<QDockWidget*>& toolWindows);

// A window rectangle moved (and, when larger than the screen, shrunk) so that
// it lies on the available area of the screen it overlaps most, or of the
// primary screen when it overlaps none. Unchanged when there is no screen.
QRect KeepOnScreen(const QRect& frame);
