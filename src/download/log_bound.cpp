#include "log_bound.h"

QByteArray LogBound::newest_lines(const QByteArray& log) const {
    if (log.size() <= kept_bytes) {
        return log;
    }
    // Start after the first line break inside the part that fits, so no line is kept cut.
    const qsizetype cut = log.indexOf('\n', log.size() - kept_bytes - 1);
    return cut < 0 ? QByteArray() : log.mid(cut + 1);
}
