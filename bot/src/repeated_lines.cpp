/*
 * Keeps the last 16 lines to spot one line, or a group of up to 8 lines, said twice in a row, then
 * holds back and counts each later matching copy. take feeds lines in, due and due_ms let a caller
 * flush counts on a timer when nothing is said, and take_all empties everything; all three share
 * the group, the expected position in it and the untold count.
 */
#include "repeated_lines.h"

#include <algorithm>
#include <limits>

namespace {

// recent_ must hold two copies of the longest group, so remember keeps 2 * 8 = 16 lines.
constexpr int kLongestGroup = 8;
// The count is told after 10 s, then 20, 40, ... apart, at most every 10 minutes.
constexpr int64_t kFirstIntervalMs = 10000;
constexpr int64_t kLongestIntervalMs = 600000;

}  // namespace

QStringList RepeatedLines::take(const QString& line, int64_t now_ms)
{
    QStringList out;
    const int64_t previous_ms = previous_ms_;
    previous_ms_ = now_ms;
    if (!group_.isEmpty()) {
        if (line == group_[next_]) {
            remember(line);
            // The start of each copy is kept so that due can end a run whose copy stalls for a
            // whole interval.
            if (next_ == 0)
                copy_begun_ms_ = now_ms;
            if (++next_ == group_.size())
                end_copy(out, now_ms);
            return out;
        }
        // The run has ended: what it held back comes first, a copy cut short as it was.
        tell_untold(out);
        out += group_.mid(0, next_);
        group_.clear();
        next_ = 0;
    }
    remember(line);
    const int n = static_cast<int>(recent_.size());
    // Example: A at 0, then A at 3000, starts a run due at 10000 and holds that copy; a third A at
    // 12000 is told as "A (repeated 2 times)", with the next count due at 32000.
    if (n >= 2 && recent_[n - 2] == line) {
        // The line was told when it came before: the first count is due counted from then.
        start_run({line}, previous_ms);
        end_copy(out, now_ms);
        return out;
    }
    for (int k = 2; k <= kLongestGroup && 2 * k <= n; ++k) {
        if (recent_.mid(n - 2 * k, k) == recent_.mid(n - k, k)) {
            start_run(recent_.mid(n - k, k), now_ms);
            break;
        }
    }
    // For a group the second copy is still told, so untold_ starts at 0 and only later copies are
    // counted.
    out += line;
    return out;
}

QStringList RepeatedLines::due(int64_t now_ms)
{
    QStringList out;
    if (now_ms < due_ms())
        return out;
    if (untold_ > 0) {
        tell_untold(out);
        // The intervals run 10 s, 20 s, 40 s and so on, capped at 600 s.
        interval_ms_ = std::min(interval_ms_ * 2, kLongestIntervalMs);
        next_tell_ms_ = now_ms + interval_ms_;
    } else {
        // Nothing finished the copy for a whole interval: the run is over.
        out += group_.mid(0, next_);
        group_.clear();
        next_ = 0;
    }
    return out;
}

int64_t RepeatedLines::due_ms() const
{
    if (untold_ > 0)
        return next_tell_ms_;
    if (next_ > 0)
        return copy_begun_ms_ + interval_ms_;
    return std::numeric_limits<int64_t>::max();
}

QStringList RepeatedLines::take_all()
{
    QStringList out;
    tell_untold(out);
    out += group_.mid(0, next_);
    group_.clear();
    next_ = 0;
    recent_.clear();
    return out;
}

void RepeatedLines::remember(const QString& line)
{
    recent_ += line;
    if (recent_.size() > 2 * kLongestGroup)
        recent_.removeFirst();
}

void RepeatedLines::tell_untold(QStringList& out)
{
    // A single held copy needs no count, so its lines are told as they were.
    if (untold_ == 1) {
        out += group_;
    } else if (untold_ > 1) {
        const QString count = QStringLiteral(" (repeated %1 times)").arg(untold_);
        for (const QString& line : group_)
            out += line + count;
    }
    untold_ = 0;
}

void RepeatedLines::start_run(QStringList group, int64_t told_ms)
{
    group_ = std::move(group);
    next_ = 0;
    untold_ = 0;
    interval_ms_ = kFirstIntervalMs;
    next_tell_ms_ = told_ms + interval_ms_;
}

void RepeatedLines::end_copy(QStringList& out, int64_t now_ms)
{
    next_ = 0;
    ++untold_;
    if (now_ms < next_tell_ms_)
        return;
    tell_untold(out);
    interval_ms_ = std::min(interval_ms_ * 2, kLongestIntervalMs);
    next_tell_ms_ = now_ms + interval_ms_;
}
