// Progress displays repaint on the spot only when what they show changes, and
// no more often than about every 50 ms, however often an operation reports.
#include <gtest/gtest.h>

#include <QEvent>
#include <QObject>
#include <chrono>

#include "editor/ProgressRepaint.h"
#include "editor/TextViewParts.h"
#include "tests/fixtures/EditorSession.h"

namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

using Paint = TProgressRepaint::Paint;

}  // namespace

TEST(ProgressRepaint, OnlyNewValuesAndAtMostEvery50Milliseconds)
{
    int64_t now = 1000;
    TProgressRepaint r([&now] { return now; });
    const struct {
        int64_t at;
        int64_t shown;
        bool final;
        Paint paint;
    } steps[] = {
        {1000, 0, false, Paint::Now},     // the first report paints
        {1001, 0, false, Paint::None},    // same value: nothing to paint
        {1010, 5, false, Paint::Later},   // new value, 10 ms after the last paint
        {1049, 6, false, Paint::Later},
        {1050, 7, false, Paint::Now},     // 50 ms on
        {1300, 7, false, Paint::None},    // however long after: still the same
        {1301, 8, true, Paint::Now},      // long enough anyway
        {1302, 9, true, Paint::Now},      // the last report of an operation
        {1303, 9, true, Paint::None},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.at);
        now = s.at;
        EXPECT_EQ(r.Report(s.shown, s.final), s.paint);
    }
}

TEST(ProgressRepaint, StatusBarRepaintsOnlyWhenTheBarChanges)
{
    EditorSession session;
    TfrmTextView& w = session.Open();
    w.show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    w.pnlProgress->installEventFilter(&counter);

    // A decoder reports every kilobyte of a 20 MB run: the bar, a few
    // hundred pixels wide, changes far less often than that.
    const int32_t maximum = 20 * 1024 * 1024;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t position = 0; position <= maximum; position += 1024)
        StatusProgress(position, maximum);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    const int width = w.pnlProgress->width();
    EXPECT_LE(counter.paints, width + 2);
    EXPECT_LE(counter.paints, elapsed / TProgressRepaint::kIntervalMs + 2);

    // A bar that keeps changing is still painted no more often than every
    // 50 ms; the last state shows once the event loop runs.
    counter.paints = 0;
    const auto again = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i)
        StatusProgress(i % 2, 1);
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - again).count();
    EXPECT_LE(counter.paints, spent / TProgressRepaint::kIntervalMs + 2);
    StatusProgress(1, 1);
    EXPECT_EQ(StatusPosition, 1);
    w.pnlProgress->removeEventFilter(&counter);
}
