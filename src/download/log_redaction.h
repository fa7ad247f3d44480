#pragma once

#include <QString>

// `text` without what must not leave this computer in a log a user sends: the query and fragment of
// every web address (a stream's address carries the signed keys of this connection) and the visitor ids
// the site gives this program.
QString without_secrets(const QString& text);
