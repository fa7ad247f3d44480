/*
 * Writes a hosts file to the temp folder and binds it over /etc/hosts in a fresh mount namespace,
 * so the system's own file stays unwritten. A step that fails returns its reason; success returns
 * an empty string.
 */
#include "loopback_names.h"

#include "scratch_mount.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace loopback_names {

QString point_at_loopback(const QStringList& names) {
    if (const QString reason = scratch_mount::unavailable_reason(); !reason.isEmpty()) {
        return reason;
    }
    // A new namespace inherits shared propagation, so everything is made private before the bind;
    // otherwise the bind could spread back to the namespace it came from.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return QStringLiteral("could not enter a mount namespace of the test's own");
    }
    const QString hosts = QDir::temp().filePath(QStringLiteral("vostrel-hosts-") + QString::number(::getpid()));
    QFile file(hosts);
    const QByteArray lines = "127.0.0.1 localhost " + names.join(u' ').toLatin1() + "\n::1 localhost\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(lines) != lines.size()) {
        return QStringLiteral("could not write a hosts file");
    }
    file.close();
    const bool bound = ::mount(QFile::encodeName(hosts).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) == 0;
    file.remove();  // the mount holds the file
    return bound ? QString() : QStringLiteral("could not bind a hosts file over /etc/hosts");
}

}  // namespace loopback_names
