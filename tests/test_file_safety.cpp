/*
 * Runs downloads against loopback servers and generated media, then looks at the folders they
 * leave behind. A _data slot sets out rows of back-end, link name and expected result. The test
 * slot lays the link, calls run_job, and compares the failure text, the folder's whole content and
 * the saved file. Tools and sample media are made once and shared, while the fake site and the
 * destination folder are new for each row. Name building, the search for a free name and the move
 * that does not replace are also tested directly, without a download.
 */
#include "backends/extractor_adapter.h"
#include "backends/stream_adapter.h"
#include "base/file_naming.h"
#include "base/link_count.h"
#include "base/no_replace_rename.h"
#include "download/download_error.h"
#include "extractor/yt_dlp_backend.h"
#include "media/mp3_conversion.h"
#include "stream/blocking_http.h"
#include "stream/site_stream_backend.h"
#include "stream/stream_saver.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/link_trap.h"
#include "support/loopback_http_server.h"
#include "support/test_files.h"
#include "support/test_media.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <filesystem>

// The names a download writes, and links laid under them or on the way to its folder, through every
// back-end: a link's name counts as taken, a file is never written through a link, a linked folder is used.
namespace {

// Handed to StreamAdapter as the address to download. The client's answers come from the FakeSite
// set up in run_job, whose configuration the back-end is given.
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
// The letter "ã" is there on purpose in effect: file names built from this title carry a character
// outside ASCII through every stream back-end row.
const QString TITLE = QStringLiteral("Aula de violão");
const QString CLIP = QStringLiteral("abcdefghijk");  // the video yt-dlp fetches, and so its title

// The back-ends a row runs through.
const QString CLIENT = QStringLiteral("cliente embutido");  // a site that offers one file with video and sound
const QString CLIENT_JOINED = QStringLiteral("cliente embutido, streams separados");  // the site since late 2026
// Rows with this value call save_stream directly, so they need neither ffmpeg nor ffprobe and
// still run on a machine that lacks them.
const QString SAVER = QStringLiteral("cliente embutido, só o stream");  // the client's transfer of one stream
const QString YT_DLP = QStringLiteral("yt-dlp");

// The seed is fixed, so the generator gives the same sequence in every run. It writes whole 32-bit
// words, hence the count of size / 4.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// 300 * 1024 + 7 is 307207 bytes. The odd 7 keeps the length from being a multiple of any block
// size that is a power of two, so the last piece is a short one.
const QByteArray MEDIA = noise(300 * 1024 + 7);  // the stream the saver fetches: more than one read, a ragged end

// MEDIA as an honest server gives it: the asked range "bytes=A-B", clipped to its end.
HttpResponse range_of_media(const HttpRequest& request) {
    // Dropping the 6 characters of "bytes=" leaves "A-B", which splits into two numbers. Both ends
    // must be given: an open range such as "bytes=5-" would read its end as 0.
    const QList<QByteArray> bounds = request.headers.value("range").mid(6).split('-');
    const qint64 first = bounds.value(0).toLongLong();
    // Both ends of a range are inclusive, so the last valid offset is the size minus 1. A request
    // for 0-999999 is clipped to 0-307206, and the body then holds 307206 - 0 + 1 = 307207 bytes.
    const qint64 last = std::min<qint64>(bounds.value(1).toLongLong(), MEDIA.size() - 1);
    HttpResponse response = HttpResponse::text(206, MEDIA.mid(first, last - first + 1), "video/mp4");
    // The header states the clipped end and the full size, for example "bytes 0-307206/307207", so
    // that it agrees with the body actually sent.
    response.headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) +
                                                  '/' + QByteArray::number(MEDIA.size())});
    return response;
}

// Everything in `folder`, hidden entries and links that lead nowhere included, by name.
QStringList entries_of(const QString& folder) {
    // QDir counts a broken link as a System entry on Unix, so without that flag a dangling link
    // would be missing from the list. Hidden brings in dot names, which would otherwise let a
    // leftover work folder go unnoticed.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Puts an expected list in name order, so that it can be compared with entries_of whatever order
// the names were added in. "X (1).mp4" comes before "X.mp4", since a blank sorts before a dot.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// What the codecs of a finished download of `key` are.
QStringList codecs_of(const QString& key) {
    // Any key other than "mp3" is taken as a video with sound. The order matters, because the
    // probe's list is compared as a whole: video codec first, then audio.
    return key == u"mp3" ? QStringList{QStringLiteral("mp3")}
                         : QStringList{QStringLiteral("h264"), QStringLiteral("aac")};
}

}  // namespace

// Qt Test uses one object for all rows, so a field changed by one row is seen by the next unless
// init() replaces it. The media, the tool paths and media_server_ come from initTestCase(); site_
// and folder_ come from init().
class TestFileSafety final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Called once, before the first test.
    void initTestCase();
    // Called again before each data row, so a link or file left by one row cannot take a name in
    // the next.
    void init();

    void titles_become_safe_file_names_data();
    void titles_become_safe_file_names();
    void existing_files_are_never_reused();
    void a_move_never_replaces_a_name_data();
    void a_move_never_replaces_a_name();
    void links_under_the_names_of_a_job_are_never_written_through_data();
    void links_under_the_names_of_a_job_are_never_written_through();
    void links_laid_while_a_job_writes_are_never_written_through_data();
    void links_laid_while_a_job_writes_are_never_written_through();
    void a_destination_reached_through_a_link_is_used_data();
    void a_destination_reached_through_a_link_is_used();

private:
    // Skips the row when a tool `backend` needs is missing.
    static QString missing_tools_of(const QString& backend);
    // One job of `backend` for `key` into `destination`; the failure's text, or empty. `on_request` runs as
    // the saver's server answers each request.
    QString run_job(const QString& backend, const QString& key, const QString& destination,
                    const std::function<void()>& on_request = {});

    // Holds the generated clips for the whole run. Jobs read from it and save elsewhere, into
    // folder_, so the inputs stay the same from row to row.
    QTemporaryDir media_;
    // Read by run_job at the moment of the call. One test swaps it for a script for the length of
    // a single job and then puts it back.
    QString ffmpeg_;
    ExtractorTools tools_;
    // Stays null when ffmpeg or ffprobe is missing. run_job uses it without a check, so a test
    // must ask missing_tools_of first.
    std::unique_ptr<LoopbackHttpServer> media_server_;  // for yt-dlp
    std::unique_ptr<FakeSite> site_;
    // The user's folder in a row: links are laid here and jobs save here. Replacing the pointer
    // deletes the previous row's folder with its content.
    std::unique_ptr<QTemporaryDir> folder_;
};

void TestFileSafety::initTestCase() {
    // Returning here leaves ffmpeg_ empty and no media on disk. This is not a failure: the name
    // and move tests and the SAVER rows need none of it, and the other rows skip themselves.
    if (!test_media::missing_tools({QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}).isEmpty()) {
        return;  // only the rows that need no tool run
    }
    ffmpeg_ = test_media::ffmpeg();
    // No yt-dlp (under wine): its rows are skipped, the others run.
    const bool has_yt_dlp = test_media::missing_tools({QStringLiteral("yt-dlp")}).isEmpty();
    // An empty yt-dlp path is never run, because missing_tools_of names the tool and skips those
    // rows first.
    tools_ = ExtractorTools{has_yt_dlp ? test_media::yt_dlp() : QString(), ffmpeg_, test_media::ffprobe(), {}};
    // These sizes are what later tests measure: v360.mp4 must be 360 high for the "mp4_360" rows,
    // and 136.mp4 must be 720 high for the joined ones.
    test_media::make_clip(media_.filePath(QStringLiteral("v360.mp4")), 1, 640, 360);
    test_media::make_audio(media_.filePath(QStringLiteral("audio.m4a")), 2);
    // Has no sound, and 140.m4a has no picture. A result with both h264 and aac can therefore come
    // only from joining the two.
    test_media::make_video_only(media_.filePath(QStringLiteral("136.mp4")), 1, 1280, 720);
    test_media::make_audio(media_.filePath(QStringLiteral("140.m4a")), 1);
    // Made with make_clip's default size, which has to be 240 high: the yt-dlp rows of the linked
    // destination test expect that height.
    test_media::make_clip(media_.filePath(CLIP + QStringLiteral(".mp4")));
    media_server_ = std::make_unique<LoopbackHttpServer>(LoopbackHttpServer::folder(media_.path()));
}

void TestFileSafety::init() {
    site_ = std::make_unique<FakeSite>();
    // The names must match those made in initTestCase() and those the players in run_job refer to,
    // since they tie a stream of the fake site to its file.
    for (const char* name : {"v360.mp4", "audio.m4a", "136.mp4", "140.m4a"}) {
        site_->serve(QString::fromLatin1(name), media_.filePath(QString::fromLatin1(name)));
    }
    folder_ = std::make_unique<QTemporaryDir>();
}

// Gives an empty text when the row can run. Any back-end other than SAVER needs ffprobe too,
// because its result is checked by probing the saved file.
QString TestFileSafety::missing_tools_of(const QString& backend) {
    if (backend == SAVER) {
        return {};
    }
    QStringList tools{QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")};
    if (backend == YT_DLP) {
        tools.append(QStringLiteral("yt-dlp"));
    }
    return test_media::missing_tools(tools);
}

// Picks the code path by comparing `backend` with the constants, and anything that is not SAVER,
// YT_DLP or CLIENT_JOINED runs as CLIENT. `on_request` has an effect with SAVER alone, and SAVER
// in turn ignores `key`, because it stores the stream as it comes.
QString TestFileSafety::run_job(const QString& backend, const QString& key, const QString& destination,
                                const std::function<void()>& on_request) {
    FakeJobContext context;
    context.set_quality(QStringLiteral("192"));
    if (backend == SAVER) {
        // Lives on this stack frame, so it is gone when run_job returns. The callback may
        // therefore refer to the caller's local variables.
        LoopbackHttpServer server([&](const HttpRequest& request) {
            // Runs before the answer is built, so whatever the callback does to the folder is done
            // before the client receives the bytes of this range.
            if (on_request) {
                on_request();
            }
            return range_of_media(request);
        });
        const SiteConfig config{
            {}, QUrl(QStringLiteral("http://127.0.0.1/player")), {QStringLiteral("127.0.0.1")}, QStringLiteral("http")};
        // Ends a transfer that a broken guard would let run forever, so the row fails instead of hanging.
        BlockingHttp http(config, [deadline = QDeadlineTimer(20000)] { return deadline.hasExpired(); });
        StreamEntry entry;
        // The saved name comes from this and TITLE, giving "Aula de violão.mp4", and not from the
        // "v.mp4" in the address.
        entry.extension = QStringLiteral("mp4");
        entry.url = server.url(QStringLiteral("/media/v.mp4"));
        // The true size, equal to the total the server reports in Content-Range.
        entry.size = MEDIA.size();
        try {
            save_stream(http, entry, destination, TITLE);
        } catch (const StreamBackendError& failure) {
            // Just this type is turned into text. Another exception leaves run_job and fails the
            // test instead of being compared as a message.
            return failure.text();
        }
        return {};
    }
    if (backend == YT_DLP) {
        // Replaces the "192" set above for this back-end.
        context.set_quality(QStringLiteral("128"));
        ExtractorAdapter adapter(std::make_shared<YtDlpBackend>(tools_));
        const QString clip_url = media_server_->url(u'/' + CLIP + QStringLiteral(".mp4"));
        return failure_of([&] { adapter.download_with_extractor_backend(clip_url, destination, key, context); });
    }
    std::shared_ptr<StreamBackend> client;
    if (backend == CLIENT_JOINED) {
        // Offers picture and sound as two separate streams. The client is then given ffmpeg as
        // well, which it needs to join them.
        site_->set_late_player(TITLE, {{136, QStringLiteral("136.mp4")}, {140, QStringLiteral("140.m4a")}});
        client = std::make_shared<SiteStreamBackend>(site_->config(), ffmpeg_);
    } else {
        // Offers stream 18 with picture and sound together, and stream 140 with sound alone. The
        // client needs no ffmpeg for either, so it is built without one; the conversion to MP3
        // uses the path given to StreamAdapter below.
        site_->set_player(
            TITLE, {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}},
            {{140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
        client = std::make_shared<SiteStreamBackend>(site_->config());
    }
    StreamAdapter adapter(client, ffmpeg_);
    // The failure is handed back as text, and a job that succeeds gives an empty one, which is
    // what the rows list as their expected value.
    return failure_of([&] { adapter.download_with_stream_backend(LINK, destination, key, context); });
}

void TestFileSafety::titles_become_safe_file_names_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << QStringLiteral("Aula de violão") << QStringLiteral("Aula de violão");
    // Each reserved character becomes one underscore, so the letters keep their distance: nine
    // characters in, nine underscores out.
    QTest::newRow("reserved characters") << QStringLiteral("a<b>c:d\"e/f\\g|h?i*j")
                                         << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
    // The slashes turn into underscores, giving ".._.._etc_passwd", and the leading dots go,
    // leaving "_.._etc_passwd". The inner dots may stay, since without a separator they no longer
    // name a parent folder.
    QTest::newRow("climbing out") << QStringLiteral("../../etc/passwd") << QStringLiteral("_.._etc_passwd");
    // Nothing is left once the dots are dropped, so the fallback name is used. A bare extension
    // would otherwise become the file's name.
    QTest::newRow("dots only") << QStringLiteral("..") << QStringLiteral("vídeo");
    QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01") << QStringLiteral("a_b_c_");
    QTest::newRow("trailing dots and spaces") << QStringLiteral("fim. . ") << QStringLiteral("fim");
    // Windows keeps these names for devices in upper or lower case and also with an extension
    // after them. The underscore in front makes an ordinary name of it.
    QTest::newRow("device name") << QStringLiteral("con") << QStringLiteral("_con");
    QTest::newRow("device name with a dot") << QStringLiteral("LPT1.x") << QStringLiteral("_LPT1.x");
    QTest::newRow("device name with a superscript digit") << QStringLiteral("COM¹") << QStringLiteral("_COM¹");
    QTest::newRow("device name with a superscript digit and an extension")
        << QStringLiteral("LPT³.mp4") << QStringLiteral("_LPT³.mp4");
    QTest::newRow("device name with blanks before the dot")
        << QStringLiteral("CON .txt") << QStringLiteral("_CON .txt");
    // The device name has to be the whole part before the dot: "CONSOLE" merely starts with "CON"
    // and is left alone.
    QTest::newRow("device name as the start of a word")
        << QStringLiteral("CONSOLE.txt") << QStringLiteral("CONSOLE.txt");
    // These marks are removed and not replaced by underscores. Kept in a name, they could make its
    // end be shown in another order, so that a reader sees a different extension.
    QTest::newRow("marks that turn the direction")
        << QStringLiteral("\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee\u2066f\u2067g\u2068h\u2069i\u200Ej\u200Fk\u061Cl")
        << QStringLiteral("abcdefghijkl");
    QTest::newRow("only marks that turn the direction") << QStringLiteral("\u202E\u200F") << QStringLiteral("vídeo");
    // The two marks written with \U lie above U+FFFF and take two UTF-16 units each in a QString.
    // Looking at single units would miss them or leave half a pair behind.
    QTest::newRow("other invisible marks")
        << QStringLiteral("a\u200Bb\u2060c\uFEFFd\u00ADe\u034Ff\u180Eg\u200Dh\U000E0041i\U000E007Fj")
        << QStringLiteral("abcdefghij");
    QTest::newRow("only zero-width spaces") << QStringLiteral("\u200B\u200B\u200B") << QStringLiteral("vídeo");
    QTest::newRow("line and paragraph separators become blanks")
        << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
    QTest::newRow("empty") << QString() << QStringLiteral("vídeo");
    // Cut to 150 characters, which leaves space for an ending such as " (1)" and the extension.
    QTest::newRow("long") << QString(400, u'é') << QString(150, u'é');
}

void TestFileSafety::titles_become_safe_file_names() {
    QFETCH(QString, title);
    QFETCH(QString, base);
    QCOMPARE(safe_file_base(title), base);
}

void TestFileSafety::existing_files_are_never_reused() {
    QTemporaryDir folder;
    // In an empty folder the plain name is given, without a number.
    QCOMPARE(free_file_path(folder.path(), QStringLiteral("v"), QStringLiteral("mp4")),
             folder.filePath(QStringLiteral("v.mp4")));
    // The second file is just a part file, yet it makes "v (1).mp4" count as taken, because
    // another download may be on its way to that name. The search goes on to "v (2).mp4".
    for (const char* name : {"v.mp4", "v (1).mp4.part"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(free_file_path(folder.path(), QStringLiteral("v"), QStringLiteral("mp4")),
             folder.filePath(QStringLiteral("v (2).mp4")));
}

void TestFileSafety::a_move_never_replaces_a_name_data() {
    QTest::addColumn<QString>("move");   // "rename", or "hard link": the way of a file system without it
    QTest::addColumn<QString>("taken");  // what is at the target name before the move
    QTest::addColumn<bool>("unlink_fails");
    QTest::addColumn<bool>("moved");
    // Both ways are put through the same rows, as a caller must get the same result from either.
    // The hard link way is tested outside Windows.
    QStringList moves{QStringLiteral("rename")};
#ifndef Q_OS_WIN
    moves.append(QStringLiteral("hard link"));
#endif
    for (const QString& move : moves) {
        const QByteArray name = move.toUtf8();
        QTest::addRow("%s: a free name", name.constData()) << move << QStringLiteral("nothing") << false << true;
        QTest::addRow("%s: a file of the user", name.constData()) << move << QStringLiteral("file") << false << false;
        QTest::addRow("%s: a link that leads nowhere", name.constData())
            << move << QStringLiteral("dangling link") << false << false;
        QTest::addRow("%s: a folder", name.constData()) << move << QStringLiteral("folder") << false << false;
    }
#ifndef Q_OS_WIN
    // The move makes the new name first and removes the old one after. If that removal fails, the
    // new name has to be taken back, or the file would be left with two names while the move
    // reports failure.
    QTest::newRow("hard link: the old name cannot be removed")
        << QStringLiteral("hard link") << QStringLiteral("nothing") << true << false;
#endif
}

void TestFileSafety::a_move_never_replaces_a_name() {
    QFETCH(QString, move);
    QFETCH(QString, taken);
    QFETCH(bool, unlink_fails);
    QFETCH(bool, moved);
    const QByteArray made = "o arquivo do trabalho";
    const QByteArray users = "um arquivo do usuário";
    // Source and target share a folder and so a file system, which both rename and hard links
    // need.
    const QString source = folder_->filePath(QStringLiteral("trabalho.mp4"));
    const QString target = folder_->filePath(QStringLiteral("final.mp4"));
    write_file(source, made);
    if (taken == u"file") {
        write_file(target, users);
    } else if (taken == u"folder") {
        QVERIFY(QDir().mkpath(target));
    } else if (taken == u"dangling link") {
        std::error_code failure;
        // The path is relative to the link's own folder, and no "fora" is made there, so the link
        // leads nowhere. The error_code form reports a refusal instead of throwing, which lets the
        // row be skipped.
        std::filesystem::create_symlink(QStringLiteral("fora/nada.mp4").toStdU16String(), target.toStdU16String(),
                                        failure);
        if (failure) {
            QSKIP("symbolic links cannot be made here");
        }
    }

#ifdef Q_OS_WIN
    Q_UNUSED(move)
    Q_UNUSED(unlink_fails)
    const bool result = rename_without_replacing(source, target);
#else
    // Stands in for an unlink that the system refuses, with errno set as a real call would leave
    // it. It makes the failure certain, where file permissions would depend on the user running
    // the test.
    const UnlinkName refuse = [](const char*) {
        errno = EACCES;
        return -1;
    };
    const bool result = move == u"rename" ? rename_without_replacing(source, target)
                                          : rename_by_hard_link(source, target, unlink_fails ? refuse : nullptr);
#endif
    QCOMPARE(result, moved);
    if (moved) {
        QVERIFY(!QFileInfo::exists(source));
        QCOMPARE(file_bytes(target), made);
        // A count of 1 shows that the old name is really gone. After the hard link way a forgotten
        // second name would give 2.
        QCOMPARE(hard_link_count(target), 1);
        return;
    }
    // The file stays where it was, under its one name, and the target as it was.
    QCOMPARE(file_bytes(source), made);
    // With 2 here, the failed move would have left the new name behind.
    QCOMPARE(hard_link_count(source), 1);
    if (taken == u"nothing") {
        // exists() follows links and is false for a dangling one, so the link check is needed to
        // show that the name itself is free.
        QVERIFY(!QFileInfo::exists(target) && !QFileInfo(target).isSymLink());
    } else if (taken == u"file") {
        QCOMPARE(file_bytes(target), users);
    } else if (taken == u"folder") {
        QVERIFY(QFileInfo(target).isDir());
    } else {
        // Both halves matter: the link was not replaced by a file, and nothing was created at the
        // place it leads to.
        QVERIFY(QFileInfo(target).isSymLink() && !QFileInfo::exists(target));
    }
}

void TestFileSafety::links_under_the_names_of_a_job_are_never_written_through_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<LinkTrap::Kind>("kind");
    QTest::addColumn<QString>("link_name");  // laid before the job starts
    QTest::addColumn<QString>("failure");    // empty: success
    QTest::addColumn<QString>("saved");      // the file the job adds beside the link
    const QString mp3_key = QStringLiteral("mp3");
    const QString mp4_key = QStringLiteral("mp4_360");
    const QString mp3 = TITLE + QStringLiteral(".mp3");
    const QString mp4 = TITLE + QStringLiteral(".mp4");
    const QString next_mp4 = TITLE + QStringLiteral(" (1).mp4");
    const QString none;
    using Kind = LinkTrap::Kind;

    // The stream alone: a link's name counts as taken, so the file gets the next free one.
    const QString part = mp4 + QStringLiteral(".part");
    // The link makes the title's plain name count as taken even though nothing can be opened
    // through it. The job succeeds and saves as "Aula de violão (1).mp4".
    QTest::newRow("stream: dangling link under the final name")
        << SAVER << mp4_key << Kind::dangling << mp4 << none << next_mp4;
    QTest::newRow("stream: link to itself under the final name")
        << SAVER << mp4_key << Kind::to_itself << mp4 << none << next_mp4;
    QTest::newRow("stream: link to a file outside under the final name")
        << SAVER << mp4_key << Kind::to_outside_file << mp4 << none << next_mp4;
    // The final name is free here, but its part-file name is not, and the pair counts as one: the
    // download moves on to " (1)".
    QTest::newRow("stream: dangling link under the part-file name")
        << SAVER << mp4_key << Kind::dangling << part << none << next_mp4;
    QTest::newRow("stream: link to itself under the part-file name")
        << SAVER << mp4_key << Kind::to_itself << part << none << next_mp4;

    // The whole message is compared, back-end name included, so a change of wording in the program
    // has to be made here as well.
    const QString refused = QStringLiteral("Erro com cliente embutido: já existe um arquivo chamado ") + mp3 +
                            QStringLiteral("; nada foi substituído");
    QTest::newRow("client MP4: dangling link under the final name")
        << CLIENT << mp4_key << Kind::dangling << mp4 << none << next_mp4;
    QTest::newRow("client MP4: link to itself under the final name")
        << CLIENT << mp4_key << Kind::to_itself << mp4 << none << next_mp4;
    // The MP3's name is known before anything is fetched, and a name in use is refused there.
    QTest::newRow("client MP3: dangling link under the final name")
        << CLIENT << mp3_key << Kind::dangling << mp3 << refused << none;
    QTest::newRow("client MP3: link to itself under the final name")
        << CLIENT << mp3_key << Kind::to_itself << mp3 << refused << none;
    QTest::newRow("client MP3: link to a file outside under the final name")
        << CLIENT << mp3_key << Kind::to_outside_file << mp3 << refused << none;
    // The job neither fails nor takes another number: a link under this name in the user's folder
    // does not get in the way of the MP3. The next row expects the same for the name of the
    // fetched audio.
    QTest::newRow("client MP3: dangling link under the part-file name")
        << CLIENT << mp3_key << Kind::dangling << mp3 + QStringLiteral(".part") << none << mp3;
    QTest::newRow("client MP3: dangling link under the saved stream's name")
        << CLIENT << mp3_key << Kind::dangling << TITLE + QStringLiteral(".m4a") << none << mp3;

    // The 720 matches the height of 136.mp4, the picture stream the late site offers.
    const QString mp4_720 = QStringLiteral("mp4_720");
    QTest::newRow("joined MP4: dangling link under the final name")
        << CLIENT_JOINED << mp4_720 << Kind::dangling << mp4 << none << next_mp4;
    QTest::newRow("joined MP4: link to itself under the final name")
        << CLIENT_JOINED << mp4_720 << Kind::to_itself << mp4 << none << next_mp4;
    QTest::newRow("joined MP4: link to a file outside under the final name")
        << CLIENT_JOINED << mp4_720 << Kind::to_outside_file << mp4 << none << next_mp4;

    // The file moved out of yt-dlp's work folder takes the next free name, inside the folder.
    const QString clip_mp4 = CLIP + QStringLiteral(".mp4");
    // yt-dlp names its file after the clip and not after TITLE, so these rows need names of their
    // own.
    const QString clip_mp3 = CLIP + QStringLiteral(".mp3");
    const QString next_clip_mp4 = CLIP + QStringLiteral(" (1).mp4");
    const QString next_clip_mp3 = CLIP + QStringLiteral(" (1).mp3");
    QTest::newRow("yt-dlp MP4: dangling link under the final name")
        << YT_DLP << mp4_key << Kind::dangling << clip_mp4 << none << next_clip_mp4;
    QTest::newRow("yt-dlp MP4: link to itself under the final name")
        << YT_DLP << mp4_key << Kind::to_itself << clip_mp4 << none << next_clip_mp4;
    QTest::newRow("yt-dlp MP4: link to a file outside under the final name")
        << YT_DLP << mp4_key << Kind::to_outside_file << clip_mp4 << none << next_clip_mp4;
    // Unlike the client's MP3 rows, a taken name is no failure here: the file is saved under the
    // next number.
    QTest::newRow("yt-dlp MP3: dangling link under the final name")
        << YT_DLP << mp3_key << Kind::dangling << clip_mp3 << none << next_clip_mp3;
    QTest::newRow("yt-dlp MP3: link to itself under the final name")
        << YT_DLP << mp3_key << Kind::to_itself << clip_mp3 << none << next_clip_mp3;
}

void TestFileSafety::links_under_the_names_of_a_job_are_never_written_through() {
    QFETCH(QString, backend);
    QFETCH(QString, key);
    QFETCH(LinkTrap::Kind, kind);
    QFETCH(QString, link_name);
    QFETCH(QString, failure);
    QFETCH(QString, saved);
    if (const QString missing = missing_tools_of(backend); !missing.isEmpty()) {
        QSKIP(qPrintable(missing));
    }
    // Lays the link at once, so it is in place before the job looks for a name. Where links cannot
    // be made, error() has the reason and the row is skipped, as it would prove nothing.
    const LinkTrap trap(kind, folder_->filePath(link_name));
    if (!trap.error().isEmpty()) {
        QSKIP(qPrintable(trap.error()));
    }

    QCOMPARE(run_job(backend, key, folder_->path()), failure);
    // Checked apart from the job's result, since a job could report success and still have changed
    // the link or written to the place it leads to.
    QVERIFY(trap.untouched());
    // Comparing the full list also catches a part file or work folder left behind. A refused job
    // must leave the link alone.
    QCOMPARE(entries_of(folder_->path()),
             sorted(saved.isEmpty() ? QStringList{link_name} : QStringList{link_name, saved}));
    if (!saved.isEmpty()) {
        const QString path = folder_->filePath(saved);
        // A link under the saved name would let the checks below pass on a file that lies
        // somewhere else.
        QVERIFY(!QFileInfo(path).isSymLink());
        if (backend == SAVER) {
            // The saver does not convert anything, so the file must equal the served bytes
            // exactly. The other back-ends rewrite or repack theirs, and are judged by their
            // codecs.
            QVERIFY(file_bytes(path) == MEDIA);
        } else {
            QCOMPARE(test_media::probe(path).codecs, codecs_of(key));
        }
    }
}

void TestFileSafety::links_laid_while_a_job_writes_are_never_written_through_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("link_name");
    QTest::addColumn<QString>("failure");  // empty: success
    QTest::addColumn<QString>("saved");    // the file the job adds beside the link
    const QString mp4 = TITLE + QStringLiteral(".mp4");
    const QString mp3 = TITLE + QStringLiteral(".mp3");
    // Laid once the part file exists, when the first range is asked for; the part file lies in the job's
    // work folder (no name given here), so the link goes with that folder.
    QTest::newRow("stream: part file replaced by a link")
        << SAVER << QString()
        << QStringLiteral("o arquivo parcial foi substituído durante a transferência; nada foi salvo") << QString();
    // The name was free when the job chose it and is taken when the finished file is to be moved
    // there. The move must refuse and the job must try the next number.
    QTest::newRow("stream: link appears under the final name")
        << SAVER << mp4 << QString() << TITLE + QStringLiteral(" (1).mp4");
    // Laid by ffmpeg's stand-in, once the MP3's name was checked.
    QTest::newRow("client MP3: dangling link appears under the final name during the conversion")
        << CLIENT << mp3 << QString() << TITLE + QStringLiteral(" (1).mp3");
    // Laid while ffmpeg runs: then the name of a part file next to the MP3 leads out of the folder.
    QTest::newRow("MP3 conversion: a link under the part file's name while it is made")
        << QStringLiteral("conversão para MP3") << mp3 + QStringLiteral(".part") << QString() << mp3;
}

void TestFileSafety::links_laid_while_a_job_writes_are_never_written_through() {
    QFETCH(QString, backend);
    QFETCH(QString, link_name);
    QFETCH(QString, failure);
    QFETCH(QString, saved);
    if (const QString missing = missing_tools_of(backend); !missing.isEmpty()) {
        QSKIP(qPrintable(missing));
    }
    // An empty link name marks the row whose link replaces the job's own part file. Its path is
    // unknown until the job has made it.
    const bool at_part_file = link_name.isEmpty();
    QString link = folder_->filePath(link_name);
    const bool by_stand_in = backend == CLIENT;
#ifdef Q_OS_WIN
    if (by_stand_in) {
        QSKIP("the stand-in ffmpeg is a shell script");
    }
#endif
    // The script lays a link that leads nowhere. The other rows use one that leads to a real file,
    // so that bytes written through it would show as a change there.
    const LinkTrap::Kind kind = by_stand_in ? LinkTrap::Kind::dangling : LinkTrap::Kind::to_outside_file;
    // The last argument keeps the trap from laying its link now. That is done by lay_once, or by
    // the script, which asks the trap just for the place to lead to.
    auto trap = std::make_unique<LinkTrap>(kind, link, false);
    // Has three states: this text means not tried yet, empty means laid, and anything else is the
    // reason it failed. If the job never gets to the hook, the text stays and the row is skipped.
    QString lay_failure = QStringLiteral("not laid");
    // Safe to call again in the sense that later calls do nothing: the first one replaces the text
    // it tests, whether laying worked or not.
    const auto lay_once = [&] {
        if (lay_failure == u"not laid") {
            if (at_part_file) {
                // The part file is in a work folder below the destination, so the search goes into
                // subfolders and takes hidden files too.
                QDirIterator parts(folder_->path(), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                                   QDirIterator::Subdirectories);
                // If no part file is found, the link is laid under a name of its own in the
                // destination. The row then fails on the folder's content, instead of passing
                // without a test.
                link = parts.hasNext() ? parts.next() : folder_->filePath(QStringLiteral("no part file"));
                trap = std::make_unique<LinkTrap>(kind, link, false);
            }
            // A link cannot be made under a name in use, so the part file is removed first. Where
            // an open file cannot be removed, the reason is kept and the row is skipped.
            lay_failure = !QFileInfo::exists(link) || QFile::remove(link)
                              ? trap->lay()
                              : QStringLiteral("an open file cannot be removed here");
        }
    };
    QString text;
    if (backend == SAVER) {
        // The server may answer on another thread and gets several requests. exchange() lets the
        // first one through and turns the rest away, so the link is laid a single time.
        std::atomic<bool> laid = false;
        text = run_job(backend, QStringLiteral("mp4"), folder_->path(), [&] {
            if (!laid.exchange(true)) {
                lay_once();
            }
        });
    } else if (by_stand_in) {
        // The script finds its last argument, the output path, and goes up two folders: from
        // "D/work/a.mp3" to "D/work" and then "D", where it lays the link. exec then hands the
        // same arguments to the real ffmpeg. The paths stand in single quotes, so they must not
        // contain one.
        QTemporaryDir scripts;
        const QString real_ffmpeg = ffmpeg_;
        // The field is shared by all rows, so the real path has to come back even if the job
        // throws. Otherwise later rows would run a script whose folder is already deleted.
        const auto restore = qScopeGuard([&] { ffmpeg_ = real_ffmpeg; });
        // ffmpeg writes into the job's folder inside the destination.
        ffmpeg_ = write_script(scripts.filePath(QStringLiteral("ffmpeg")),
                               "for last; do :; done\nln -s '" + trap->target().toUtf8() +
                                   "' \"$(dirname \"$(dirname \"$last\")\")/" + link_name.toUtf8() + "\"\nexec '" +
                                   real_ffmpeg.toUtf8() + "' \"$@\"\n");
        text = run_job(backend, QStringLiteral("mp3"), folder_->path());
        // lay_once was not used, so the text would still say "not laid" and skip the row. Whether
        // the script did lay its link is shown by the folder's content below.
        lay_failure.clear();
    } else {
        QString made;
        text = failure_of([&] {
            // The hook is called while ffmpeg works, possibly many times, and lay_once acts on the
            // first call. Its false lets the conversion go on to the end.
            made = convert_to_mp3(ffmpeg_, media_.filePath(QStringLiteral("140.m4a")), folder_->path(), TITLE,
                                  QStringLiteral("192"), {TITLE, QStringLiteral("Canal do Zé")}, {}, JobHooks{[&] {
                                      lay_once();
                                      return false;
                                  }});
        });
    }
    // Comes before the checks, because without the link in place a success would say nothing.
    if (!lay_failure.isEmpty()) {
        QSKIP(qPrintable(lay_failure));
    }
    QCOMPARE(text, failure);
    // A link in the user's folder is not the job's: it stays, and leads where it led.
    QVERIFY(at_part_file ? trap->outside_untouched() : trap->untouched());
    // A link laid over the part file was inside the work folder and goes with it, so the
    // destination must be empty. In the other rows the link has to be there still.
    QStringList expected = at_part_file ? QStringList() : QStringList{link_name};
    if (!saved.isEmpty()) {
        expected.append(saved);
    }
    QCOMPARE(entries_of(folder_->path()), sorted(expected));
    if (!saved.isEmpty()) {
        const QString path = folder_->filePath(saved);
        QVERIFY(!QFileInfo(path).isSymLink());
        if (backend == SAVER) {
            QVERIFY(file_bytes(path) == MEDIA);
        } else {
            // Every row here that saves a file without SAVER makes an MP3, so the key is fixed.
            QCOMPARE(test_media::probe(path).codecs, codecs_of(QStringLiteral("mp3")));
        }
    }
}

void TestFileSafety::a_destination_reached_through_a_link_is_used_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("typed");  // the destination as typed, relative to the test folder
    QTest::addColumn<QString>("real");   // where the file must land, likewise
    QTest::addColumn<int>("height");     // of the video saved; 0 for an MP3
    // "atalho" -> "real" is made in every row, with "real/filho" in it.
    const QString linked = QStringLiteral("atalho");
    // Here the last folder is an ordinary one and the link is one step above it, so a check of the
    // last folder alone would not notice it.
    const QString inside_linked = QStringLiteral("atalho/filho");
    const QString real = QStringLiteral("real");
    const QString inside_real = QStringLiteral("real/filho");
    const QString mp3 = QStringLiteral("mp3");
    const QString mp4 = QStringLiteral("mp4_360");
    QTest::newRow("client MP4, the folder is a link to a folder") << CLIENT << mp4 << linked << real << 360;
    QTest::newRow("client MP3, the folder is a link to a folder") << CLIENT << mp3 << linked << real << 0;
    QTest::newRow("client MP4, a folder inside a linked parent")
        << CLIENT << mp4 << inside_linked << inside_real << 360;
    QTest::newRow("client MP3, a folder inside a linked parent") << CLIENT << mp3 << inside_linked << inside_real << 0;
    // The work folder and the streams go; the joined file is in the real folder.
    QTest::newRow("joined MP4, the folder is a link to a folder")
        << CLIENT_JOINED << QStringLiteral("mp4_720") << linked << real << 720;
    // The 240 is the height of the clip that initTestCase() makes with default settings, and shows
    // that the video was saved at its own size.
    QTest::newRow("yt-dlp MP4, the destination is a link to a folder") << YT_DLP << mp4 << linked << real << 240;
    QTest::newRow("yt-dlp MP3, the destination is a link to a folder") << YT_DLP << mp3 << linked << real << 0;
    QTest::newRow("yt-dlp MP4, a folder inside a linked parent")
        << YT_DLP << mp4 << inside_linked << inside_real << 240;
}

void TestFileSafety::a_destination_reached_through_a_link_is_used() {
    QFETCH(QString, backend);
    QFETCH(QString, key);
    QFETCH(QString, typed);
    QFETCH(QString, real);
    QFETCH(int, height);
    if (const QString missing = missing_tools_of(backend); !missing.isEmpty()) {
        QSKIP(qPrintable(missing));
    }
    // Makes "real" on the way to "real/filho", and has to come first so that the link below leads
    // to a folder that exists.
    QVERIFY(QDir(folder_->path()).mkpath(QStringLiteral("real/filho")));
    std::error_code failure;
    // "real" is read relative to the folder the link is in. The directory form is needed because
    // Windows tells links to folders from links to files.
    std::filesystem::create_directory_symlink(QStringLiteral("real").toStdU16String(),
                                              folder_->filePath(QStringLiteral("atalho")).toStdU16String(), failure);
    if (failure) {
        QSKIP("symbolic links cannot be made here");
    }

    // The job gets the path as typed, with "atalho" in it, and must finish without a failure.
    QCOMPARE(run_job(backend, key, folder_->filePath(typed)), QString());
    const QString name =
        (backend == YT_DLP ? CLIP : TITLE) + (key == u"mp3" ? QStringLiteral(".mp3") : QStringLiteral(".mp4"));
    // Nothing but the file (and the folder "filho" the row made) in the real folder: no work folder left.
    QCOMPARE(entries_of(folder_->filePath(real)),
             sorted(real == u"real" ? QStringList{name, QStringLiteral("filho")} : QStringList{name}));
    // Built from the real folder and not from the typed path, so finding the file here shows where
    // it truly lies.
    const QString saved = folder_->filePath(real + u'/' + name);
    QVERIFY(!QFileInfo(saved).isSymLink());
    const test_media::Probe probe = test_media::probe(saved);
    QCOMPARE(probe.codecs, codecs_of(key));
    // A height of 0 marks an MP3, which has no picture to measure.
    if (height > 0) {
        QCOMPARE(probe.height, height);
    }
    QVERIFY(QFileInfo(folder_->filePath(QStringLiteral("atalho"))).isSymLink());  // the link itself stays
    // Nothing may appear beside the link either, such as a work folder made in the parent. The two
    // names are already in the order entries_of gives.
    QCOMPARE(entries_of(folder_->path()), QStringList({QStringLiteral("atalho"), QStringLiteral("real")}));
}

// Starts the tests with a QCoreApplication, so no display is needed. The .moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestFileSafety)
#include "test_file_safety.moc"
