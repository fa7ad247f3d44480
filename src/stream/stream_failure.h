#pragma once

#include "base/failure.h"

#include <QString>

// The built-in client's own failures, each with what it means for a person; what the client saw (a
// status, a figure, a range) is the detail, for the log.

// The transfer went on below its floor speed.
Failure slow_transfer_failure(const QString& detail);
// A server answered `status` (400 and above).
Failure http_status_failure(int status, const QString& detail);
// The server sent another part, another size or less than the file while it was transferred.
Failure changed_file_failure(const QString& detail);
// The site's answer cannot be used: too big, unreadable, without what it offered before.
Failure odd_answer_failure(const QString& detail);
// The server did not answer in time.
Failure silent_server_failure(const QString& detail);
// The answer ended before the file did.
Failure cut_short_failure(const QString& detail);
// The connection dropped again and again: the last failure's cause when it has one of its own.
Failure dropped_failure(const Failure& last, const QString& detail);
// The job was cancelled or the program is closing.
Failure closing_failure();
