/*
 * Runs StreamAdapter with a SiteStreamBackend against a FakeSite and checks what ends up in the
 * user's folder, what the site was asked and how failures are worded. initTestCase() makes the
 * media files once; init() then gives each test and data row a new site, folder and job context. A
 * test usually describes the video with set_player(), calls attempt() for the failure text, then
 * looks at the folder and the recorded requests. Tests that act during a transfer or conversion
 * run attempt() in a BackgroundJob and raise the context's cancelled flag.
 */
#include "backends/stream_adapter.h"
#include "download/download_error.h"
#include "media/ffmpeg_run.h"
#include "process/tool_locator.h"
#include "stream/site_stream_backend.h"
#include "support/background_job.h"
#include "support/fake_job_context.h"
#include "support/fake_site.h"
#include "support/test_files.h"
#include "support/test_media.h"
#include "support/under_wine.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include "support/scratch_mount.h"
#endif

namespace {

// The player request has to carry this link's video id, which is compared with FakeSite::VIDEO_ID.
// TITLE becomes the name of the saved files, so its ã also tries names beyond ASCII.
const QString LINK = QStringLiteral("https://www.youtube.com/watch?v=M4gD1WSo5mA");
const QString TITLE = QStringLiteral("Aula de violão");

}  // namespace

class TestStreamAdapter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void video_key_picks_the_single_file_mp4_data();
    void video_key_picks_the_single_file_mp4();
    void large_stream_arrives_whole_in_bounded_ranges();
    void no_single_file_mp4_fails_even_with_adaptive_streams();
    void audio_is_converted_to_real_mp3_data();
    void audio_is_converted_to_real_mp3();
    void a_size_the_listing_does_not_tell_counts_from_the_first_answer();
    void ffmpeg_progress_lines_are_read_data();
    void ffmpeg_progress_lines_are_read();
    void existing_mp3_is_never_replaced();
    void mp3_step_leaves_only_the_mp3_and_the_users_files_data();
    void mp3_step_leaves_only_the_mp3_and_the_users_files();
    void failures_are_labelled_by_kind_data();
    void failures_are_labelled_by_kind();
    void hostile_title_stays_inside_the_folder();
    void closing_during_a_transfer_stops_it_and_leaves_no_file();
    void the_mp3_source_stream_never_enters_the_users_folder_data();
    void the_mp3_source_stream_never_enters_the_users_folder();
    void an_unverifiable_certificate_is_refused();
    void other_hosts_are_refused_without_traffic_data();
    void other_hosts_are_refused_without_traffic();

private:
    // An empty result means success. A given config replaces the site's own, which the certificate
    // test needs.
    QString attempt(const QString& link, const QString& key, const QString& quality = QStringLiteral("192"),
                    std::optional<SiteConfig> config = std::nullopt);
    QStringList files() const { return QDir(folder_->path()).entryList(QDir::Files); }
    // True once a part file in a work folder inside the user's folder holds bytes.
    bool part_file_holds_bytes() const {
        // QDir::Hidden matters for the folders as well as the files: without it QDirIterator does
        // not go down into a hidden work folder.
        QDirIterator parts(folder_->path(), {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (parts.hasNext()) {
            const QFileInfo part = parts.nextFileInfo();
            // A part file directly in the user's folder has that folder as its path() and does not
            // count.
            if (part.size() > 0 && part.path() != folder_->path()) {
                return true;
            }
        }
        return false;
    }
    // Everything in the folder, links that lead nowhere included.
    QStringList entries() const {
        return QDir(folder_->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Makes ffmpeg_ a shell script in `scripts` that runs `script` ("REAL" in it names the real ffmpeg).
    void use_stand_in_ffmpeg(const QTemporaryDir& scripts, QByteArray script);

    // Filled once in initTestCase() and afterwards only read: the site serves from it, and tests
    // compare saved files with it.
    QTemporaryDir media_;
    QString ffmpeg_;
    std::unique_ptr<FakeSite> site_;
    std::unique_ptr<QTemporaryDir> folder_;
    // Points into context_owner_ and is renewed with it in init().
    FakeJobContext* context_ = nullptr;
    std::unique_ptr<FakeJobContext> context_owner_;
};

// A skip here keeps the other tests from running too, so they can count on both tools and on the
// files made below.
void TestStreamAdapter::initTestCase() {
    SKIP_WITHOUT_TOOLS(QStringLiteral("ffmpeg"), QStringLiteral("ffprobe"));
    ffmpeg_ = test_media::ffmpeg();
    test_media::make_clip(media_.filePath(QStringLiteral("v360.mp4")), 1, 640, 360);
    test_media::make_clip(media_.filePath(QStringLiteral("v480.mp4")), 1, 854, 480);
    test_media::make_clip(media_.filePath(QStringLiteral("v720.mp4")), 1, 1280, 720);
    test_media::make_audio(media_.filePath(QStringLiteral("audio.m4a")), 2);
    QFile big(media_.filePath(QStringLiteral("big.mp4")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    QByteArray noise(17 * 1024 * 1024 + 123, Qt::Uninitialized);  // several ranges and a ragged end
    // The fixed seed gives the same noise in each run. fillRange() writes whole 32-bit words:
    // 17825915 / 4 gives 4456478, which leaves the last three bytes as the memory held them. That
    // does no harm to the tests, which compare with this file and not with constants.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    big.write(noise);
}

// Runs before each test function and each data row. Replacing the QTemporaryDir deletes the
// previous folder with its contents, so the title's file name is free again at the start of a test
// but stays taken within it.
void TestStreamAdapter::init() {
    site_ = std::make_unique<FakeSite>();
    for (const char* name : {"v360.mp4", "v480.mp4", "v720.mp4", "audio.m4a", "big.mp4"}) {
        site_->serve(QString::fromLatin1(name), media_.filePath(QString::fromLatin1(name)));
    }
    folder_ = std::make_unique<QTemporaryDir>();
    context_owner_ = std::make_unique<FakeJobContext>();
    context_ = context_owner_.get();
}

QString TestStreamAdapter::attempt(const QString& link, const QString& key, const QString& quality,
                                   std::optional<SiteConfig> config) {
    context_->set_quality(quality);
    StreamAdapter adapter(std::make_shared<SiteStreamBackend>(config.value_or(site_->config())), ffmpeg_);
    return failure_of([&] { adapter.download_with_stream_backend(link, folder_->path(), key, *context_); });
}

// The MP4 of the height asked for wins wherever it stands in the list, as the second row shows
// with 720 listed first. If there is none, the tallest is taken, even above the request: 360
// asked, with 480 and 720 on offer, saves v720.mp4.
void TestStreamAdapter::video_key_picks_the_single_file_mp4_data() {
    QTest::addColumn<QList<int>>("offered");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("saved");
    QTest::newRow("720p asked and offered")
        << QList<int>{360, 720} << QStringLiteral("mp4_720") << QStringLiteral("v720.mp4");
    QTest::newRow("360p asked and offered")
        << QList<int>{720, 360} << QStringLiteral("mp4_360") << QStringLiteral("v360.mp4");
    QTest::newRow("720p asked, only 360p")
        << QList<int>{360} << QStringLiteral("mp4_720") << QStringLiteral("v360.mp4");
    QTest::newRow("360p asked, tallest on offer")
        << QList<int>{480, 720} << QStringLiteral("mp4_360") << QStringLiteral("v720.mp4");
}

void TestStreamAdapter::video_key_picks_the_single_file_mp4() {
    QFETCH(QList<int>, offered);
    QFETCH(QString, key);
    QFETCH(QString, saved);
    // A WebM heads the list with height 360 but v720.mp4 behind it. If the type were ignored, the
    // rows that expect v360.mp4 could end up with the bytes of v720.mp4.
    QList<FakeFormat> single_file{
        {43, QStringLiteral("v720.mp4"), QStringLiteral("video/webm; codecs=\"vp8.0, vorbis\""), 360}};
    for (const int height : offered) {
        // The name built from the height, such as v480.mp4, is one that init() serves, so the
        // saved bytes tell which format was picked.
        single_file.append({height == 720 ? 22 : 18,
                            QStringLiteral("v") + QString::number(height) + QStringLiteral(".mp4"),
                            QStringLiteral("video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""), height});
    }
    site_->set_player(TITLE, single_file,
                      {{140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});

    QCOMPARE(attempt(LINK, key), QString());
    QCOMPARE(files(), QStringList{TITLE + QStringLiteral(".mp4")});
    QCOMPARE(file_bytes(folder_->filePath(TITLE + QStringLiteral(".mp4"))), file_bytes(media_.filePath(saved)));
    QCOMPARE(context_->statuses(), QStringList{QStringLiteral("Baixando vídeo: ") + TITLE});

    const QList<HttpRequest> requests = site_->requests();
    QCOMPARE(requests.first().path, QByteArray("/youtubei/v1/visitor_id"));  // first of all, a visitor id
    // Requests are listed in the order of arrival, so this is the one sent right after the visitor
    // id.
    const HttpRequest player = requests.at(1);
    QCOMPARE(player.method, QByteArray("POST"));
    QCOMPARE(player.path, QByteArray("/youtubei/v1/player"));
    QVERIFY(player.headers.value("user-agent").contains("visionos"));
    QCOMPARE(player.headers.value("x-youtube-client-name"), QByteArray("101"));
    QCOMPARE(QJsonDocument::fromJson(player.body).object().value(QStringLiteral("videoId")).toString(),
             FakeSite::VIDEO_ID);
}

void TestStreamAdapter::large_stream_arrives_whole_in_bounded_ranges() {
    const qint64 size = QFileInfo(media_.filePath(QStringLiteral("big.mp4"))).size();
    site_->set_player(
        TITLE, {{22, QStringLiteral("big.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 720, size}},
        {});
    QCOMPARE(attempt(LINK, QStringLiteral("mp4_720")), QString());
    QCOMPARE(
        QCryptographicHash::hash(file_bytes(folder_->filePath(TITLE + QStringLiteral(".mp4"))),
                                 QCryptographicHash::Sha256),
        QCryptographicHash::hash(file_bytes(media_.filePath(QStringLiteral("big.mp4"))), QCryptographicHash::Sha256));
    // A transfer in one piece would need a single request; three or more for these 17 MiB show
    // that the stream was asked for in ranges.
    QVERIFY(site_->media_requests().size() >= 3);

    // Without an announced size the total comes from the server's Content-Range.
    site_->set_player(
        TITLE, {{22, QStringLiteral("big.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 720}}, {});
    QCOMPARE(attempt(LINK, QStringLiteral("mp4_720")), QString());
    // The first file still holds the title's name in the same folder, so the second is saved with
    // (1) and does not replace it.
    QCOMPARE(QFileInfo(folder_->filePath(TITLE + QStringLiteral(" (1).mp4"))).size(), size);
}

// Formats 136 and 140 hold picture and sound separately, and the adapter does not join them for an
// mp4 key. The single-file format is a WebM, so it does not count either. The choice fails before
// a byte of media is requested.
void TestStreamAdapter::no_single_file_mp4_fails_even_with_adaptive_streams() {
    site_->set_player(TITLE,
                      {{43, QStringLiteral("v360.mp4"), QStringLiteral("video/webm; codecs=\"vp8.0, vorbis\""), 360}},
                      {{136, QStringLiteral("v720.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.64001f\""), 720},
                       {140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
    QCOMPARE(attempt(LINK, QStringLiteral("mp4_720")),
             QStringLiteral("Erro com cliente embutido: Nenhum stream de vídeo MP4 disponível"));
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(files(), QStringList());
}

void TestStreamAdapter::audio_is_converted_to_real_mp3_data() {
    QTest::addColumn<QString>("quality");
    QTest::newRow("128") << QStringLiteral("128");
    QTest::newRow("192") << QStringLiteral("192");
    QTest::newRow("256") << QStringLiteral("256");
}

void TestStreamAdapter::audio_is_converted_to_real_mp3() {
    QFETCH(QString, quality);
    // The first audio-only stream in the back-end's listing order is taken: AAC-LC before the HE-AAC
    // the site lists first.
    site_->set_player(TITLE,
                      {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}},
                      {{136, QStringLiteral("v720.mp4"), QStringLiteral("video/mp4; codecs=\"avc1.64001f\""), 720},
                       {139, QStringLiteral("big.mp4"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.5\"")},
                       {140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
    QCOMPARE(attempt(LINK, QStringLiteral("mp3"), quality), QString());

    QCOMPARE(files(), QStringList{TITLE + QStringLiteral(".mp3")});  // the intermediate stream is gone
    const test_media::Probe probe = test_media::probe(folder_->filePath(TITLE + QStringLiteral(".mp3")));
    QCOMPARE(probe.codec, QStringLiteral("mp3"));
    QCOMPARE(probe.bit_rate, quality.toLongLong() * 1000);
    const QStringList fetched = site_->media_requests();
    // Compared as a set, because a stream fetched in several requests lists its name more than
    // once.
    QCOMPARE(QSet<QString>(fetched.cbegin(), fetched.cend()), QSet<QString>{QStringLiteral("audio.m4a")});
    QCOMPARE(context_->statuses(),
             QStringList({QStringLiteral("Baixando áudio: ") + TITLE, QStringLiteral("Convertendo para MP3…")}));
    // The conversion's share of the playing time the site told.
    QList<double> shares;
    // Reports without a share are passed over. Those with one must not go backwards, and the last
    // has to lie above 0 and no higher than 1.
    for (const TransferProgress& report : context_->progress()) {
        if (report.share) {
            shares.append(*report.share);
        }
    }
    QVERIFY(!shares.isEmpty());
    QVERIFY(std::is_sorted(shares.cbegin(), shares.cend()));
    QVERIFY2(shares.constLast() > 0 && shares.constLast() <= 1, qPrintable(QString::number(shares.constLast())));
}

void TestStreamAdapter::a_size_the_listing_does_not_tell_counts_from_the_first_answer() {
    // One range in eight pieces far enough apart to arrive apart even on a slow, busy machine: the
    // server's answer tells the size at its head, long before its end.
    const qint64 size = QFileInfo(media_.filePath(QStringLiteral("v360.mp4"))).size();
    // Adding 1 to size / 8 keeps a remainder from becoming a ninth piece. With 1000 bytes a piece
    // would be 126: seven full ones make 882, and the eighth holds 118.
    site_->serve_slowly(QStringLiteral("v360.mp4"), media_.filePath(QStringLiteral("v360.mp4")), size / 8 + 1, 25);
    site_->set_player(
        TITLE, {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\""), 360}}, {});
    QCOMPARE(attempt(LINK, QStringLiteral("mp4_360")), QString());
    const QList<TransferProgress> reports = context_->progress();
    // More than two reports are needed for the loop below to say something about the middle of the
    // transfer.
    QVERIFY2(reports.size() > 2, qPrintable(QString::number(reports.size())));
    for (const TransferProgress& report : reports) {
        // A report without a total turns into -1 and fails here, so the size has to be known from
        // the first report on.
        QCOMPARE(report.total_bytes.value_or(-1), size);
    }
    QCOMPARE(reports.constLast().done_bytes, size);
}

void TestStreamAdapter::ffmpeg_progress_lines_are_read_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<double>("seconds");  // -1: the line tells none
    QTest::newRow("time written") << QByteArray("out_time_us=2500000") << 2.5;
    QTest::newRow("at the start") << QByteArray("out_time_us=0") << 0.0;
    QTest::newRow("not yet known") << QByteArray("out_time_us=N/A") << -1.0;
    QTest::newRow("negative at the start of some inputs") << QByteArray("out_time_us=-23220") << -1.0;
    QTest::newRow("another key") << QByteArray("total_size=4096") << -1.0;
    QTest::newRow("the clock form") << QByteArray("out_time=00:00:02.500000") << -1.0;
    QTest::newRow("end") << QByteArray("progress=end") << -1.0;
}

void TestStreamAdapter::ffmpeg_progress_lines_are_read() {
    QFETCH(QByteArray, line);
    QFETCH(double, seconds);
    QCOMPARE(ffmpeg_progress_seconds(line).value_or(-1), seconds);
}

void TestStreamAdapter::existing_mp3_is_never_replaced() {
    site_->set_player(TITLE, {},
                      {{140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
    QFile existing(folder_->filePath(TITLE + QStringLiteral(".mp3")));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("meu mp3");
    // Closing flushes the bytes to the file, so the job meets it complete and the comparison below
    // reads the full text.
    existing.close();

    QCOMPARE(attempt(LINK, QStringLiteral("mp3")),
             QStringLiteral("Erro com cliente embutido: já existe um arquivo chamado ") + TITLE +
                 QStringLiteral(".mp3; nada foi substituído"));
    QCOMPARE(file_bytes(existing.fileName()), QByteArray("meu mp3"));
    // Known before the transfer: nothing is fetched, no saved stream is left.
    QCOMPARE(site_->media_requests(), QStringList());
    QCOMPARE(files(), QStringList{TITLE + QStringLiteral(".mp3")});
}

// The rows cover the time between the stream's arrival and the finished MP3. In the rows that
// fail, the job may add nothing to the folder. Those that succeed list the MP3, after a foreign
// file if one took its name.
void TestStreamAdapter::mp3_step_leaves_only_the_mp3_and_the_users_files_data() {
    QTest::addColumn<QByteArray>("ffmpeg_script");  // empty: the real ffmpeg; REAL in it names that one
    QTest::addColumn<bool>("small_disk");           // the saved stream fits, the MP3 does not
    QTest::addColumn<bool>("close_window");         // once the script has started
    QTest::addColumn<QString>("text");              // the failure's start; empty: success
    QTest::addColumn<QStringList>("made");          // what the folder holds besides the user's files
    const QString mp3 = TITLE + QStringLiteral(".mp3");
    const QString failed = QStringLiteral("Erro com cliente embutido: ");
    QTest::newRow("beside the user's part file and audio")
        << QByteArray() << false << false << QString() << QStringList{mp3};
    // The loop leaves the last argument, ffmpeg's output path, in the variable "last". One dirname
    // gives the work folder and the second the user's folder, where a foreign file takes the MP3's
    // name. exec then runs the real ffmpeg with the same arguments, and the job has to settle for
    // the name with (1).
    QTest::newRow("MP3 name taken during the conversion")
        << QByteArray(
               "for last; do :; done\n"  // ffmpeg writes into the job's folder inside the destination
               "echo alheio > \"$(dirname \"$(dirname \"$last\")\")/" +
               mp3.toUtf8() + "\"\nexec REAL \"$@\"\n")
        << false << false << QString() << QStringList{mp3, TITLE + QStringLiteral(" (1).mp3")};
    QTest::newRow("ffmpeg fails") << QByteArray("echo 'Invalid data found when processing input' >&2\nexit 1\n")
                                  << false << false
                                  << failed + QStringLiteral(
                                                  "o ffmpeg não conseguiu converter para MP3: Invalid data "
                                                  "found when processing input")
                                  << QStringList();
    QTest::newRow("disk fills during the conversion")
        << QByteArray() << true << false
        << failed + QStringLiteral("o disco está cheio; libere espaço no disco ou escolha outra pasta")
        << QStringList();
    // The marker is made beside the script, outside the user's folder, and tells the test that the
    // conversion has begun. The sleep keeps the conversion going until the cancel arrives.
    QTest::newRow("window closed during the conversion")
        << QByteArray("touch \"$(dirname \"$0\")/started\"\nsleep 30\n") << false << true
        << failed + QStringLiteral("conversão interrompida") << QStringList();
}

void TestStreamAdapter::mp3_step_leaves_only_the_mp3_and_the_users_files() {
#ifdef Q_OS_WIN
    QSKIP("the stand-in ffmpeg is a shell script");
#else
    QFETCH(QByteArray, ffmpeg_script);
    QFETCH(bool, small_disk);
    QFETCH(bool, close_window);
    QFETCH(QString, text);
    QFETCH(QStringList, made);
    site_->set_player(TITLE, {},
                      {{140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
#ifdef Q_OS_LINUX
    // The small disk is mounted over the destination, so it must be in place before the user's
    // files are written: a mount hides what the folder held before. Being declared ahead of the
    // job, it is also destroyed after it.
    std::unique_ptr<scratch_mount::SmallDisk> disk;
    if (small_disk) {
        if (const QString reason = scratch_mount::unavailable_reason(); !reason.isEmpty()) {
            QSKIP(qPrintable(reason));
        }
        disk = std::make_unique<scratch_mount::SmallDisk>(folder_->path(), 48);
        QVERIFY(disk->mounted());
    }
#else
    if (small_disk) {
        QSKIP("small test disks are mounted on Linux only");
    }
#endif
    // The user's part file of the MP3's name and an audio file of the saved stream's name.
    const QStringList users{TITLE + QStringLiteral(".mp3.part"), TITLE + QStringLiteral(".m4a")};
    // Neither name is that of the finished MP3, so the job can still succeed, but it has to do its
    // work without touching these files.
    for (const QString& name : users) {
        QFile file(folder_->filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("meu");
    }
    QTemporaryDir scripts;
    const QString real_ffmpeg = ffmpeg_;
    const auto restore = qScopeGuard([&] { ffmpeg_ = real_ffmpeg; });
    if (!ffmpeg_script.isEmpty()) {
        use_stand_in_ffmpeg(scripts, ffmpeg_script);
    }

    // Declared before the job, which writes into it: locals are destroyed in reverse order, so the
    // job goes first.
    QString failure;
    const BackgroundJob job([&] { failure = attempt(LINK, QStringLiteral("mp3"), QStringLiteral("256")); },
                            [this] { context_->cancelled = true; });
    if (close_window) {
        // Cancelling earlier could hit the transfer and give another failure text. Waiting for the
        // marker places the cancel in the conversion.
        QTRY_VERIFY(QFileInfo::exists(scripts.filePath(QStringLiteral("started"))));
        context_->cancelled = true;
    }
    QTRY_VERIFY_WITH_TIMEOUT(job.finished(), 60000);
    // An empty text asks for success; otherwise the failure has to begin with it.
    QVERIFY2(text.isEmpty() ? failure.isEmpty() : failure.startsWith(text), qPrintable(failure));

    QStringList expected = users + made;
    expected.sort();
    // No work folder of the job is left either.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             expected);
    for (const QString& name : users) {
        QCOMPARE(file_bytes(folder_->filePath(name)), QByteArray("meu"));
    }
    if (!made.isEmpty()) {
        // The job's own MP3 is the last name in the list. When there are two, the first is the
        // foreign file, whose content ends with the newline that echo adds.
        QCOMPARE(test_media::probe(folder_->filePath(made.last())).codec, QStringLiteral("mp3"));
    }
    if (made.size() == 2) {  // the name taken meanwhile keeps what was put there
        QCOMPARE(file_bytes(folder_->filePath(made.first())), QByteArray("alheio\n"));
    }
#endif
}

void TestStreamAdapter::use_stand_in_ffmpeg(const QTemporaryDir& scripts, QByteArray script) {
    ffmpeg_ = write_script(scripts.filePath(QStringLiteral("ffmpeg")), script.replace("REAL", ffmpeg_.toUtf8()));
}

// The opening words tell where a failure arose. In these rows "Erro com" heads the missing audio
// stream, noticed while choosing, and "Erro do" heads bad answers from the site and failed
// transfers. A row either carries the player's raw answer or names, in the media column, a case
// that the test builds.
void TestStreamAdapter::failures_are_labelled_by_kind_data() {
    QTest::addColumn<QByteArray>("player");  // empty: the case builds its own
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    const QByteArray none;
    QTest::newRow("unplayable video")
        << QByteArray(
               R"({"playabilityStatus":{"status":"LOGIN_REQUIRED","reason":"Sign in to confirm you're not a bot"}})")
        << QString() << QStringLiteral("mp3")
        << QStringLiteral(
               "Erro do cliente embutido: o site pediu para confirmar que você não é um robô (está "
               "bloqueando esta conexão); tente de novo daqui a meia hora ou em outra rede");
    QTest::newRow("malformed JSON")
        << QByteArray("{\"playabilityStatus\":") << QString() << QStringLiteral("mp3")
        << QStringLiteral(
               "Erro do cliente embutido: o site não respondeu como esperado; tente de novo "
               "mais tarde");
    QTest::newRow("no audio stream") << none << QStringLiteral("none") << QStringLiteral("mp3")
                                     << QStringLiteral("Erro com cliente embutido: Nenhum stream de áudio disponível");
    QTest::newRow("transfer cut short every time")
        << none << QStringLiteral("cut") << QStringLiteral("mp4_360")
        << QStringLiteral(
               "Erro do cliente embutido: a conexão com o site caiu várias vezes; verifique a conexão com a "
               "internet e tente de novo");
    QTest::newRow("size other than announced")
        << none << QStringLiteral("wrong size") << QStringLiteral("mp4_360")
        << QStringLiteral(
               "Erro do cliente embutido: o site interrompeu ou trocou o arquivo durante a transferência; tente de "
               "novo");
    QTest::newRow("stream missing") << none << QStringLiteral("missing") << QStringLiteral("mp4_360")
                                    << QStringLiteral(
                                           "Erro do cliente embutido: o site não encontrou o arquivo do vídeo; tente "
                                           "de novo mais tarde");
}

void TestStreamAdapter::failures_are_labelled_by_kind() {
    QFETCH(QByteArray, player);
    QFETCH(QString, media);
    QFETCH(QString, key);
    QFETCH(QString, text);
    const QString mp4 = QStringLiteral("video/mp4; codecs=\"avc1, mp4a.40.2\"");
    const qint64 size = QFileInfo(media_.filePath(QStringLiteral("big.mp4"))).size();
    if (!player.isEmpty()) {
        site_->set_player(player);
    } else if (media == u"none") {
        // This format has sound, but it is a single-file MP4, so the mp3 key finds no audio-only
        // stream.
        site_->set_player(TITLE, {{18, QStringLiteral("v360.mp4"), mp4, 360}}, {});
    } else if (media == u"cut") {
        site_->serve(QStringLiteral("cut.mp4"), media_.filePath(QStringLiteral("big.mp4")), 1000);
        // The announced size is the true one, so the failure comes from the cut transfer and not
        // from a size that does not match.
        site_->set_player(TITLE, {{18, QStringLiteral("cut.mp4"), mp4, 360, size}}, {});
    } else if (media == u"wrong size") {
        // Ten bytes more are announced than the file holds, so the total cannot come out right.
        site_->set_player(TITLE, {{18, QStringLiteral("big.mp4"), mp4, 360, size + 10}}, {});
    } else {
        // Nothing is served as gone.mp4: the player's answer is usable and the failure comes with
        // the stream request.
        site_->set_player(TITLE, {{18, QStringLiteral("gone.mp4"), mp4, 360}}, {});
    }
    const QString failure = attempt(LINK, key);
    QVERIFY2(failure.startsWith(text), qPrintable(failure));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestStreamAdapter::hostile_title_stays_inside_the_folder() {
    // The slashes, the colon, the quotes, the asterisk, the question mark and the newline each
    // become an underscore, which gives ".._.._CON_ _a__b___.". The dots at both ends then go,
    // leaving "_.._CON_ _a__b___" before the extension.
    site_->set_player(QStringLiteral("../../CON: \"a\"/b*?\n."),
                      {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360}}, {});
    QCOMPARE(attempt(LINK, QStringLiteral("mp4_360")), QString());
    QCOMPARE(files(), QStringList{QStringLiteral("_.._CON_ _a__b___.mp4")});
    // Folders are counted here as well, so one made from a slash in the title would show.
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

void TestStreamAdapter::closing_during_a_transfer_stops_it_and_leaves_no_file() {
    site_->serve(QStringLiteral("slow.mp4"), media_.filePath(QStringLiteral("big.mp4")), std::nullopt, 200);
    site_->set_player(TITLE,
                      {{18, QStringLiteral("slow.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360}}, {});
    QString failure;
    const BackgroundJob job([&] { failure = attempt(LINK, QStringLiteral("mp4_360")); },
                            [this] { context_->cancelled = true; });
    // Mid-transfer: the part file, in the job's work folder, holds the first bytes.
    QTRY_VERIFY(part_file_holds_bytes());
    // QTRY_VERIFY by itself would wait up to five seconds. The clock starts before the flag is
    // raised and demands an end within two.
    QElapsedTimer stopping;
    stopping.start();
    context_->cancelled = true;
    QTRY_VERIFY(job.finished());
    QVERIFY(stopping.elapsed() < 2000);
    QCOMPARE(failure, QStringLiteral(
                          "Erro do cliente embutido: transferência interrompida"));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestStreamAdapter::the_mp3_source_stream_never_enters_the_users_folder_data() {
    QTest::addColumn<bool>("close_window");  // once the stream's first bytes have arrived
    QTest::newRow("the MP3 is made") << false;
    QTest::newRow("window closed during the transfer") << true;
}

void TestStreamAdapter::the_mp3_source_stream_never_enters_the_users_folder() {
    QFETCH(bool, close_window);
    // Replaces the file that init() served under this name with one sent in pieces of 1024 bytes,
    // so the loop below has time to see the part file while it grows.
    site_->serve_slowly(QStringLiteral("audio.m4a"), media_.filePath(QStringLiteral("audio.m4a")), 1024, 10);
    site_->set_player(TITLE, {},
                      {{140, QStringLiteral("audio.m4a"), QStringLiteral("audio/mp4; codecs=\"mp4a.40.2\"")}});
    const QString mp3 = TITLE + QStringLiteral(".mp3");
    QString failure;
    const BackgroundJob job([&] { failure = attempt(LINK, QStringLiteral("mp3")); },
                            [this] { context_->cancelled = true; });
    // Watched for as long as the job runs: what the user's folder itself holds, and whether the
    // stream's bytes were seen arriving in a work folder inside it (so the watch saw the transfer).
    QSet<QString> in_folder;
    bool arriving_in_work_folder = false;
    QElapsedTimer watching;
    watching.start();
    // Watching ends with the job or after 60 seconds; the check behind the loop tells the two
    // apart.
    while (!job.finished() && watching.elapsed() < 60000) {
        const QDir destination(folder_->path());
        // Only files are collected, so the job's work folder may stand here while the job runs.
        for (const QString& name : destination.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            in_folder.insert(name);
        }
        arriving_in_work_folder |= part_file_holds_bytes();
        // The cancel waits until bytes were seen in the work folder, which places it in the
        // transfer; the failure text below confirms that.
        if (close_window && arriving_in_work_folder) {
            context_->cancelled = true;
        }
        QTest::qWait(1);
    }
    QVERIFY(job.finished());
    // The name is allowed in both rows here; for the cancelled one the listing below still demands
    // that no MP3 is left.
    in_folder.remove(mp3);  // the finished MP3, once complete
    QCOMPARE(QStringList(in_folder.cbegin(), in_folder.cend()), QStringList());
    QVERIFY(arriving_in_work_folder);
    // Nothing of the job's work is left, a hidden folder included.
    const QStringList left = QDir(folder_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (close_window) {
        QCOMPARE(failure, QStringLiteral("Erro do cliente embutido: transferência interrompida"));
        QCOMPARE(left, QStringList());
    } else {
        QCOMPARE(failure, QString());
        QCOMPARE(left, QStringList{mp3});
    }
}

void TestStreamAdapter::an_unverifiable_certificate_is_refused() {
    if (running_under_wine()) {
        QSKIP(wine_cannot_serve_tls());
    }
    // Issued for 127.0.0.1 by the project's test CA, which nothing here trusts.
    const QString tls = QStringLiteral(VOSTREL_FIXTURES "/tls/");
    const QSslCertificate certificate(file_bytes(tls + QStringLiteral("site.pem")));
    const QSslKey key(file_bytes(tls + QStringLiteral("site.key")), QSsl::Rsa);
    QVERIFY(!certificate.isNull() && !key.isNull());
    site_->use_tls(certificate, key);
    site_->set_player(TITLE,
                      {{18, QStringLiteral("v360.mp4"), QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360}}, {});

    // The endpoint and the required scheme change together, so the address meets the back-end's
    // demand for https and what fails is the certificate.
    SiteConfig config = site_->config();
    QUrl endpoint = config.player_endpoint;
    endpoint.setScheme(QStringLiteral("https"));
    config.player_endpoint = endpoint;
    config.required_scheme = QStringLiteral("https");
    const QString failure = attempt(LINK, QStringLiteral("mp4_360"), QStringLiteral("192"), config);
    QCOMPARE(failure, QStringLiteral("Erro do cliente embutido: a conexão segura com o site falhou; confira a data e "
                                     "a hora do computador e a rede"));
    // Not even the visitor id, the first request of a normal run, gets through.
    QCOMPARE(site_->requests().size(), 0);  // refused during the handshake, before any request
}

// The first row is refused for its link, before the player is asked. In the second the link is
// good, but the player's answer leads to another host, so the refusal comes at the stream's
// address. Its text names the host alone, without port or path.
void TestStreamAdapter::other_hosts_are_refused_without_traffic_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("stream_address");
    QTest::addColumn<QString>("text");
    QTest::newRow("link of another site")
        << QStringLiteral("http://127.0.0.1:9/media/abcdefghijk.mp4") << QString()
        << QStringLiteral("Erro do cliente embutido: o link não é de um vídeo do site");
    QTest::newRow("stream on a host outside the site")
        << LINK << QStringLiteral("http://127.0.0.2:9/media/v360.mp4")
        << QStringLiteral("Erro do cliente embutido: endereço de stream fora do site recusado: 127.0.0.2");
}

void TestStreamAdapter::other_hosts_are_refused_without_traffic() {
    QFETCH(QString, link);
    QFETCH(QString, stream_address);
    QFETCH(QString, text);
    // An empty stream address marks the row in which the player must not be reached, so no answer
    // is prepared for it.
    const bool player_expected = !stream_address.isEmpty();
    if (player_expected) {
        site_->set_player(TITLE, {{18, stream_address, QStringLiteral("video/mp4; codecs=\"avc1, mp4a\""), 360}}, {});
    }
    QCOMPARE(attempt(link, QStringLiteral("mp4_360")), text);
    QCOMPARE(site_->requests().size(), player_expected ? 2 : 0);  // the visitor id and the player
    QCOMPARE(files(), QStringList());
}

QTEST_GUILESS_MAIN(TestStreamAdapter)
#include "test_stream_adapter.moc"
