// The fake site as a program of its own, for the Windows leg: the packaged program runs under wine in a
// namespace where the site's names point at 127.0.0.1 and the test CA is trusted, and talks to this server
// as to the real site, over HTTPS on the real port. Its streams are made here with the host's ffmpeg: the
// late-2026 set of separate video (720p, 360p) and audio (AAC, Opus) streams of one 3-second video, with
// its channel and a JPEG thumbnail on the site's image host.
// Usage: fake_site_server PORT TITLE MEDIA_HOST; prints "pronto" when it listens, then serves until ended.
#include "support/fake_site.h"
#include "support/test_files.h"
#include "support/test_media.h"

#include <QCoreApplication>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4) {
        std::fputs("uso: fake_site_server PORTA TÍTULO HOST_DE_MÍDIA\n", stderr);
        return 2;
    }
    constexpr int SECONDS = 3;
    QTemporaryDir media;
    test_media::make_video_only(media.filePath(QStringLiteral("136.mp4")), SECONDS, 1280, 720);
    test_media::make_video_only(media.filePath(QStringLiteral("134.mp4")), SECONDS, 640, 360);
    test_media::make_audio(media.filePath(QStringLiteral("140.m4a")), SECONDS);
    test_media::make_audio(media.filePath(QStringLiteral("251.webm")), SECONDS);
    const QString cover = media.filePath(QStringLiteral("cover.jpg"));
    test_media::make_picture(cover, 480, 360);

    FakeSite site(arguments[1].toUShort());
    const QString tls = QStringLiteral(VOSTREL_FIXTURES "/tls/");
    const QSslCertificate certificate(file_bytes(tls + QStringLiteral("site.pem")));
    const QSslKey key(file_bytes(tls + QStringLiteral("site.key")), QSsl::Rsa);
    if (certificate.isNull() || key.isNull()) {  // without them every answer would fail in a way that looks slow
        std::fputs("fake_site_server: sem o certificado de teste em " VOSTREL_FIXTURES "/tls\n", stderr);
        return 1;
    }
    site.use_tls(certificate, key);
    site.set_media_origin(QStringLiteral("https://") + arguments[3]);
    QMap<int, QString> streams;
    for (const QString& name : {QStringLiteral("136.mp4"), QStringLiteral("134.mp4"), QStringLiteral("140.m4a"),
                                QStringLiteral("251.webm")}) {
        site.serve(name, media.filePath(name));
        streams.insert(name.section(u'.', 0, 0).toInt(), name);
    }
    const QString cover_path = QStringLiteral("/vi/") + FakeSite::VIDEO_ID + QStringLiteral("/hqdefault.jpg");
    site.set_page(cover_path.toLatin1(), HttpResponse::file(cover, "image/jpeg"));
    site.set_details(QStringLiteral("Canal de Teste"),
                     {{QStringLiteral("https://i.ytimg.com") + cover_path, 480, 360}});
    site.set_late_player(arguments[2], streams);
    std::puts("pronto");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
