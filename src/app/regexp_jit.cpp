/*
 * Sets an environment variable, which child processes started later inherit by default.
 */
#include "regexp_jit.h"

#include <QByteArray>
#include <QtGlobal>

void switch_off_regexp_jit() { qputenv("QT_ENABLE_REGEXP_JIT", QByteArrayLiteral("0")); }
