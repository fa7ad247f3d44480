#pragma once

// The built-in client speaks HTTPS through one of Qt's TLS backends.

// A TLS backend plugin is installed: a look at a few folders, cheap enough before the window shows.
bool tls_backend_present();

// The backend and the system's TLS library actually load (OpenSSL can be missing on Linux while
// Qt's plugin is there). Loading costs several milliseconds: call it off the UI thread.
bool tls_library_loads();
