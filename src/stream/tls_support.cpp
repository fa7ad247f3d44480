/*
 * Two separate checks for TLS: a backend plugin file on disk, and Qt's own answer.
 */
#include "tls_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QSslSocket>
#include <QStringList>

bool tls_backend_present() {
    const QStringList tls_backends{QStringLiteral("*opensslbackend*"), QStringLiteral("*schannelbackend*"),
                                   QStringLiteral("*securetransportbackend*")};
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        // The wildcards allow for platform prefixes and suffixes; a missing folder lists nothing.
        if (!QDir(folder + QStringLiteral("/tls")).entryList(tls_backends, QDir::Files).isEmpty()) {
            return true;
        }
    }
    return false;
}

// A plugin can be present while its library fails to load.
bool tls_library_loads() { return QSslSocket::supportsSsl(); }
