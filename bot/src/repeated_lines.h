#pragma once
// Folds what an account's log says over and over: a line, or a group of lines, that comes
// again unchanged is told once and then as a count ("... (repeated 12 times)") at growing
// intervals, so a dead instance does not bury the line that says what is wrong. A group is
// known only once it has come twice in a row; a single line from its second time on.
// Nothing held back waits longer than its interval, and the end of the account tells the
// rest, so the counts always add up to what was said.

#include <QString>
#include <QStringList>

#include <cstdint>

class RepeatedLines {
public:
    // The lines to tell now, in order, for `line` said at `now_ms`: none while it repeats.
    QStringList take(const QString& line, int64_t now_ms);
    // The lines to tell at `now_ms` though nothing was said: a count whose interval has run
    // out, or a copy of the group cut short that long ago.
    QStringList due(int64_t now_ms);
    // When `due` has something to tell; INT64_MAX while nothing is held back.
    int64_t due_ms() const;
    // Everything held back, told now; what is said afterwards starts afresh.
    QStringList take_all();

private:
    void remember(const QString& line);
    // The copies of the group that were not told yet, as its lines with their count.
    void tell_untold(QStringList& out);
    // A run of `group`, last told at `told_ms`.
    void start_run(QStringList group, int64_t told_ms);
    // A whole copy of the group has come: its count is told when it is due.
    void end_copy(QStringList& out, int64_t now_ms);

    QStringList recent_;  // the last lines said, enough to find a group twice
    QStringList group_;   // the group that repeats; empty when nothing does
    int next_ = 0;        // the group's line expected next
    int untold_ = 0;      // whole copies since the group was last told
    int64_t previous_ms_ = 0;  // when the line before came
    int64_t copy_begun_ms_ = 0;  // when the group's copy under way began
    int64_t next_tell_ms_ = 0;
    int64_t interval_ms_ = 0;
};
