/*
 * Judges by timestamps whether a check is due and whether a part file is left over; both limits
 * are strict.
 */
#include "tool_fetch_policy.h"

bool ToolFetchPolicy::check_due(const QDateTime& last_checked, const QDateTime& now) const {
    if (!last_checked.isValid() || last_checked > now) {
        return true;
    }
    return last_checked.secsTo(now) > check_interval_seconds;
}

bool ToolFetchPolicy::part_abandoned(const QDateTime& last_written, const QDateTime& now) const {
    // A file of unknown age is kept.
    return last_written.isValid() && last_written.secsTo(now) > abandoned_part_seconds;
}
