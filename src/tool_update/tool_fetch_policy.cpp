#include "tool_fetch_policy.h"

bool ToolFetchPolicy::check_due(const QDateTime& last_checked, const QDateTime& now) const {
    if (!last_checked.isValid() || last_checked > now) {
        return true;
    }
    return last_checked.secsTo(now) > check_interval_seconds;
}
