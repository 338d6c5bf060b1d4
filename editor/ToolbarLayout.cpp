/*
 * Saves where toolbars and dockable tool windows sit and puts them back from an ini file, using
 * each widget's object name as its section. Saving turns the on-screen geometry of the toolbars
 * into a row and a position along it. Restoring collects a target place for every toolbar, sorts
 * the places and adds the toolbars again in that order, because the order of adding determines the
 * layout. Tool windows are handled one by one afterwards, and floating ones pass through
 * KeepOnScreen. The two pairs of name functions must agree, since one writes the strings the other
 * reads.
 */
#include "editor/ToolbarLayout.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QToolBar>
#include <algorithm>
#include <map>
#include <set>

#include "platform/IniFile.h"

using vellplatform::IniFile;

namespace {

constexpr int kRevision = 1;

const char* ToolbarDockName(Qt::ToolBarArea area)
{
    switch (area) {
    case Qt::BottomToolBarArea:
        return "dockBottom";
    case Qt::LeftToolBarArea:
        return "dockLeft";
    case Qt::RightToolBarArea:
        return "dockRight";
    // Areas without a case of their own, such as no area at all, are written as the top dock, so
    // the result is a name that ToolbarAreaFromName accepts.
    default:
        return "dockTop";
    }
}

// Leaves area untouched when it returns false, so a caller with an uninitialised area may read it
// only after true.
bool ToolbarAreaFromName(const std::string& name, Qt::ToolBarArea& area)
{
    if (name == "dockTop")
        area = Qt::TopToolBarArea;
    else if (name == "dockBottom")
        area = Qt::BottomToolBarArea;
    else if (name == "dockLeft")
        area = Qt::LeftToolBarArea;
    else if (name == "dockRight")
        area = Qt::RightToolBarArea;
    else
        return false;
    return true;
}

const char* DockName(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::TopDockWidgetArea:
        return "dockTop";
    case Qt::BottomDockWidgetArea:
        return "dockBottom";
    case Qt::LeftDockWidgetArea:
        return "dockLeft";
    // The right dock also stands for no area.
    default:
        return "dockRight";
    }
}

bool DockAreaFromName(const std::string& name, Qt::DockWidgetArea& area)
{
    if (name == "dockTop")
        area = Qt::TopDockWidgetArea;
    else if (name == "dockBottom")
        area = Qt::BottomDockWidgetArea;
    else if (name == "dockLeft")
        area = Qt::LeftDockWidgetArea;
    else if (name == "dockRight")
        area = Qt::RightDockWidgetArea;
    else
        return false;
    return true;
}

bool Horizontal(Qt::ToolBarArea area)
{
    return area == Qt::TopToolBarArea || area == Qt::BottomToolBarArea;
}

// The row (line of toolbars) and the position along it, from the toolbar's
// place in the window: toolbars of one area sharing a line have the same
// cross coordinate.
void RowAndPosition(QMainWindow& window, QToolBar* tb, const std::vector<QToolBar*>& all, int& row, int& pos)
{
    const Qt::ToolBarArea area = window.toolBarArea(tb);
    // The set drops duplicates and sorts the line coordinates. With toolbars at y 0, 30 and 30 in
    // the top area it holds 0 and 30, so the toolbars at 30 get row 1.
    std::set<int> lines;
    for (QToolBar* other : all)
        if (window.toolBarArea(other) == area)
            lines.insert(Horizontal(area) ? other->geometry().y() : other->geometry().x());
    const int mine = Horizontal(area) ? tb->geometry().y() : tb->geometry().x();
    // The toolbar must itself be in the list; otherwise its coordinate may be missing from the set
    // and the distance is no row.
    row = static_cast<int>(std::distance(lines.begin(), lines.find(mine)));
    pos = Horizontal(area) ? tb->geometry().x() : tb->geometry().y();
}

}  // namespace

void SaveToolbarPositions(QMainWindow& window, IniFile& ini, const std::vector<QToolBar*>& toolbars,
                          const std::vector<QDockWidget*>& toolWindows)
{
    for (QToolBar* tb : toolbars) {
        const std::string section = tb->objectName().toStdString();
        const Qt::ToolBarArea area = window.toolBarArea(tb);
        int row = 0;
        int pos = 0;
        RowAndPosition(window, tb, toolbars, row, pos);
        ini.WriteInteger(section, "Rev", kRevision);
        ini.WriteBool(section, "Visible", !tb->isHidden());
        ini.WriteString(section, "DockedTo", tb->isFloating() ? "+" : ToolbarDockName(area));
        ini.WriteString(section, "LastDock", ToolbarDockName(area));
        ini.WriteInteger(section, "DockRow", row);
        ini.WriteInteger(section, "DockPos", pos);
        // A docked toolbar has no floating place, so zeros are written.
        const QPoint at = tb->isFloating() ? tb->pos() : QPoint(0, 0);
        ini.WriteInteger(section, "FloatLeft", at.x());
        ini.WriteInteger(section, "FloatTop", at.y());
    }
    for (QDockWidget* w : toolWindows) {
        const std::string section = w->objectName().toStdString();
        const Qt::DockWidgetArea area = window.dockWidgetArea(w);
        ini.WriteInteger(section, "Rev", kRevision);
        ini.WriteBool(section, "Visible", !w->isHidden());
        ini.WriteString(section, "DockedTo", w->isFloating() ? "+" : DockName(area));
        ini.WriteString(section, "LastDock", DockName(area == Qt::NoDockWidgetArea ? Qt::RightDockWidgetArea : area));
        ini.WriteInteger(section, "DockRow", 0);
        ini.WriteInteger(section, "DockPos", 0);
        // Written for docked windows too, though restoring reads the geometry only when the window
        // is to float.
        const QRect g = w->geometry();
        ini.WriteInteger(section, "FloatLeft", g.x());
        ini.WriteInteger(section, "FloatTop", g.y());
        ini.WriteInteger(section, "FloatWidth", g.width());
        ini.WriteInteger(section, "FloatHeight", g.height());
    }
}

void RestoreToolbarPositions(QMainWindow& window, const IniFile& ini, const std::vector<QToolBar*>& toolbars,
                             const std::vector<QDockWidget*>& toolWindows)
{
    // Target place of one toolbar. It starts from the present state, and saved values replace
    // parts of it.
    struct Place {
        QToolBar* tb;
        Qt::ToolBarArea area;
        int row;
        int pos;
        int order;
        bool visible;
    };
    std::vector<Place> places;
    bool anySaved = false;
    for (size_t i = 0; i < toolbars.size(); ++i) {
        QToolBar* tb = toolbars[i];
        const std::string section = tb->objectName().toStdString();
        // The default positions are spaced 10000 apart in list order: the third toolbar gets
        // 20000, so toolbars without a saved position keep their order among themselves.
        Place p{tb, window.toolBarArea(tb), 0, static_cast<int>(i) * 10000, static_cast<int>(i), !tb->isHidden()};
        if (ini.SectionExists(section)) {
            // One saved section is enough to lay out all toolbars again, including those without a
            // section.
            anySaved = true;
            Qt::ToolBarArea area;
            const std::string docked = ini.ReadString(section, "DockedTo", "");
            // A floating toolbar falls back to its last dock. If neither name is known, the
            // present area stays.
            if (ToolbarAreaFromName(docked, area) ||
                (docked == "+" && ToolbarAreaFromName(ini.ReadString(section, "LastDock", ""), area)))
                p.area = area;
            // Out-of-range numbers are pulled to the nearest bound, so a row of -3 becomes 0.
            p.row = std::clamp(ini.ReadInteger(section, "DockRow", 0), 0, 64);
            p.pos = std::clamp(ini.ReadInteger(section, "DockPos", p.pos), -100000, 100000);
            p.visible = ini.ReadBool(section, "Visible", p.visible);
        }
        places.push_back(p);
    }
    if (anySaved) {
        // Sorts by area, then row, then position, the order in which the toolbars are added below.
        // Being stable, it keeps list order for equal positions.
        std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
            if (a.area != b.area)
                return a.area < b.area;
            if (a.row != b.row)
                return a.row < b.row;
            return a.pos < b.pos;
        });
        // All toolbars are taken out before the first is added, so none is left at its old place
        // while the lines are rebuilt.
        for (const Place& p : places)
            window.removeToolBar(p.tb);
        std::map<Qt::ToolBarArea, int> lastRow;
        for (const Place& p : places) {
            auto it = lastRow.find(p.area);
            // A break starts a new line only when the row changes within an area. Saved rows 0, 0
            // and 3 therefore give two lines, without empty ones between.
            if (it != lastRow.end() && it->second != p.row)
                window.addToolBarBreak(p.area);
            lastRow[p.area] = p.row;
            window.addToolBar(p.area, p.tb);
            // removeToolBar hid the toolbar; the state read above applies.
            p.tb->setVisible(p.visible);
        }
    }

    for (QDockWidget* w : toolWindows) {
        const std::string section = w->objectName().toStdString();
        if (!ini.SectionExists(section))
            continue;
        // Read before the window is docked or floated, so the default is the visibility it had on
        // entry.
        const bool visible = ini.ReadBool(section, "Visible", !w->isHidden());
        // A missing or unknown dock name makes the window float.
        const std::string docked = ini.ReadString(section, "DockedTo", "+");
        Qt::DockWidgetArea area;
        if (DockAreaFromName(docked, area)) {
            window.addDockWidget(area, w);
            w->setFloating(false);
        } else {
            w->setFloating(true);
            const int width = ini.ReadInteger(section, "FloatWidth", w->width());
            const int height = ini.ReadInteger(section, "FloatHeight", w->height());
            // The size is limited before the screen check: a saved width of 5 becomes 32.
            QRect g(ini.ReadInteger(section, "FloatLeft", w->x()), ini.ReadInteger(section, "FloatTop", w->y()),
                    std::clamp(width, 32, 4000), std::clamp(height, 32, 4000));
            w->setGeometry(KeepOnScreen(g));
        }
        w->setVisible(visible);
    }
}

QRect KeepOnScreen(const QRect& frame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return frame;
    QScreen* best = nullptr;
    // With a strict comparison against 0, best stays null when no screen overlaps the frame, and
    // on a tie the earlier screen wins.
    long long bestArea = 0;
    for (QScreen* s : screens) {
        const QRect overlap = s->availableGeometry().intersected(frame);
        // Widened before multiplying, so a large overlap does not overflow int.
        const long long area = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    if (!best)
        best = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen() : screens.first();
    const QRect avail = best->availableGeometry();
    QRect r = frame;
    // The size must shrink before the position is computed, or the upper bounds below could fall
    // under the lower ones.
    r.setWidth(std::clamp(r.width(), 1, std::max(1, avail.width())));
    r.setHeight(std::clamp(r.height(), 1, std::max(1, avail.height())));
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a frame 800
    // wide may start at 1120 at most, so x 1500 moves to 1120.
    const int x = std::clamp(r.x(), avail.left(), avail.right() - r.width() + 1);
    const int y = std::clamp(r.y(), avail.top(), avail.bottom() - r.height() + 1);
    r.moveTo(x, y);
    return r;
}
