#pragma once

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#endif

// Whether this Windows test program runs under wine rather than on Windows: wine's ntdll exports its version.
inline bool running_under_wine() {
#ifdef Q_OS_WIN
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

// Why the tests of a refused certificate cannot run under wine: wine's PKCS#12 import (through GnuTLS) cannot
// read the certificate and key the loopback server hands Qt's schannel backend, so the server closes every
// connection before it sends a certificate, and the client sees a dropped connection, not a refused one.
inline const char* wine_cannot_serve_tls() {
    return "under wine the loopback server's TLS fails before its certificate is sent (wine's PKCS#12 import "
           "rejects the key), so no certificate check happens here";
}
