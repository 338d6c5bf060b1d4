/*
 * Answers, for each reported value, whether to paint now, using the value and time of the last
 * Now.
 */
#include "editor/ProgressRepaint.h"

#include <chrono>

namespace {

int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TProgressRepaint::TProgressRepaint() : clock_(SteadyMilliseconds) {}

TProgressRepaint::TProgressRepaint(Clock clock) : clock_(std::move(clock)) {}

TProgressRepaint::Paint TProgressRepaint::Report(int64_t shown, bool finalValue)
{
    if (painted_ && *painted_ == shown)
        return Paint::None;
    const int64_t now = clock_();
    // Later stores nothing: after a paint at 100 ms, a change at 130 waits and one at 150 paints.
    if (!finalValue && paintedAt_ && now - *paintedAt_ < kIntervalMs)
        return Paint::Later;
    painted_ = shown;
    paintedAt_ = now;
    return Paint::Now;
}
