// When a progress display repaints at once. Long operations keep the thread,
// so their progress is painted on the spot, but a routine that reports every
// kilobyte must not repaint every time: a display repaints only when the
// value it shows changes, and no more often than about every 50 ms. A change
// that comes sooner is left to the next ordinary paint (update()).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

class TProgressRepaint {
public:
    // Milliseconds of a steady clock.
    using Clock = std::function<int64_t()>;
    static constexpr int64_t kIntervalMs = 50;

    TProgressRepaint();
    explicit TProgressRepaint(Clock clock);

    enum class Paint { None, Later, Now };
    // What a display should do that now shows the value shown (a bar's
    // filled width, a position): None when it shows what was painted last,
    // Now when it changed and the last immediate repaint is at least the
    // interval ago (or finalValue is set: the last report of an operation),
    // Later otherwise.
    Paint Report(int64_t shown, bool finalValue = false);

private:
    Clock clock_;
    std::optional<int64_t> painted_;
    std::optional<int64_t> paintedAt_;
};
