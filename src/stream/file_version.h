#pragma once

#include <QByteArray>
#include <QDateTime>

class QNetworkReply;

// What names one version of a file on a server: its entity tag, else its modification date. A transfer
// that goes on after a cut asks only for bytes of the version it began with (If-Range), and checks
// that the answer is of it: bytes of two versions joined make a file that is neither.
class FileVersion final {
public:
    FileVersion() = default;
    // From an answer's ETag and Last-Modified headers; a value of any other shape is left out.
    static FileVersion of(const QByteArray& etag, const QDateTime& last_modified);
    static FileVersion of(const QNetworkReply& reply);

    bool known() const { return !etag_.isEmpty() || last_modified_.isValid(); }
    // The If-Range value: a strong tag, else the date; empty when neither can be sent.
    QByteArray if_range() const;
    // False only when both tell the same kind of validator and it differs.
    bool may_be(const FileVersion& other) const;

private:
    QByteArray etag_;  // with its quotes, and "W/" when weak
    QDateTime last_modified_;
};
