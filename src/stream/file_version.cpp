#include "file_version.h"

#include <QLocale>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace {
constexpr qsizetype ETAG_LIMIT = 256;  // real tags are tens of characters

bool is_weak(const QByteArray& etag) { return etag.startsWith("W/"); }
QByteArray opaque(const QByteArray& etag) { return is_weak(etag) ? etag.mid(2) : etag; }
}  // namespace

FileVersion FileVersion::of(const QByteArray& etag, const QDateTime& last_modified) {
    // A quoted tag of visible ASCII: it goes back to the server in a header.
    static const QRegularExpression tag(
        QRegularExpression::anchoredPattern(QStringLiteral(R"((W/)?"[\x21\x23-\x7E]*")")));
    FileVersion version;
    const QByteArray trimmed = etag.trimmed();
    if (trimmed.size() <= ETAG_LIMIT && tag.match(QString::fromLatin1(trimmed)).hasMatch()) {
        version.etag_ = trimmed;
    }
    if (last_modified.isValid()) {
        version.last_modified_ = last_modified.toUTC();
    }
    return version;
}

FileVersion FileVersion::of(const QNetworkReply& reply) {
    return of(reply.rawHeader("ETag"), reply.header(QNetworkRequest::LastModifiedHeader).toDateTime());
}

QByteArray FileVersion::if_range() const {
    if (!etag_.isEmpty() && !is_weak(etag_)) {
        return etag_;
    }
    if (last_modified_.isValid()) {  // written anew, never echoed
        return QLocale::c().toString(last_modified_, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    }
    return {};
}

bool FileVersion::may_be(const FileVersion& other) const {
    if (!etag_.isEmpty() && !other.etag_.isEmpty()) {
        return opaque(etag_) == opaque(other.etag_);
    }
    if (last_modified_.isValid() && other.last_modified_.isValid()) {
        return last_modified_ == other.last_modified_;
    }
    return true;
}
