#pragma once

#include <QString>
#include <QStringList>

// Real host names pointed at 127.0.0.1 for this test process alone: it enters a mount namespace of its own
// and binds a hosts file naming them over /etc/hosts. Needs root inside the suite's private namespace, and
// must run first in main, before any thread starts (a thread keeps the namespace it had). Linux only.
namespace loopback_names {

// Empty once the names lead to 127.0.0.1; otherwise why not, for QSKIP.
QString point_at_loopback(const QStringList& names);

}  // namespace loopback_names
