#include "stream/file_version.h"
#include "stream/retry_notices.h"
#include "stream/stream_retry.h"

#include <QTest>

#include <optional>

// The small policies of a stream's transfer: when it tries again, which version of a file its bytes are
// of, and which retry line the status line shows.
class TestTransferPolicy final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void retries_follow_progress_data();
    void retries_follow_progress();
    void file_versions_are_told_apart_data();
    void file_versions_are_told_apart();
    void a_retry_line_stays_until_no_transfer_waits();
};

void TestTransferPolicy::retries_follow_progress_data() {
    // Events at 1 s apart unless told: "reset" (a failure before any byte), "busy" (a 5xx), "range" (a range
    // completed), "+N" (N KiB arrived), "@S" (the clock at S seconds). Each failure adds its wait in ms to
    // `waits`, or -1 where the stream gives up.
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QList<int>>("waits");
    const QStringList eight_resets(8, QStringLiteral("reset"));
    // The first lost connection is retried at once. The second waits 500 ms, and the wait then
    // doubles up to a ceiling of 4000 ms.
    QTest::newRow("resets in a row: at once, then 0.5, 1, 2, 4 s, and the eighth ends it")
        << eight_resets << QList<int>{0, 500, 1000, 2000, 4000, 4000, 4000, -1};
    // There is no immediate retry here: the doubling starts at 500 ms with the first failure.
    QTest::newRow("a busy server waits from the first time")
        << QStringList{QStringLiteral("busy"), QStringLiteral("busy"), QStringLiteral("busy")}
        << QList<int>{500, 1000, 2000};
    QTest::newRow("a completed range starts the count over")
        << QStringList{QStringLiteral("reset"), QStringLiteral("reset"), QStringLiteral("range"),
                       QStringLiteral("reset")}
        << QList<int>{0, 500, 0};
    // 1024 KiB is exactly 1 MiB and already enough; the next row stays 1 KiB short, and its third
    // failure waits 1000 ms.
    QTest::newRow("1 MiB since the last failure starts the count over")
        << QStringList{QStringLiteral("reset"), QStringLiteral("reset"), QStringLiteral("+1024"),
                       QStringLiteral("reset")}
        << QList<int>{0, 500, 0};
    QTest::newRow("less than 1 MiB between failures does not")
        << QStringList{QStringLiteral("reset"), QStringLiteral("reset"), QStringLiteral("+1023"),
                       QStringLiteral("reset")}
        << QList<int>{0, 500, 1000};
    // 1000 and 100 KiB would add up to more than 1 MiB, but the failure between them clears the
    // sum, so the last one counts as the second in a row and waits 500 ms.
    QTest::newRow("pieces count from the last failure only")
        << QStringList{QStringLiteral("+1000"), QStringLiteral("reset"), QStringLiteral("+100"),
                       QStringLiteral("reset")}
        << QList<int>{0, 500};
    // Thirty failures are far more than the eight that end a stream, but the range after each one
    // starts the count over, so every wait is 0.
    QStringList followed;  // a link that fails after every range, 30 times
    for (int range = 0; range < 30; ++range) {
        followed << QStringLiteral("reset") << QStringLiteral("range");
    }
    QTest::newRow("a link that fails often but moves on is followed") << followed << QList<int>(30, 0);
    // The clock is set to 121 s and the next event adds its own second, so the second failure
    // falls at 122 s with no byte received since the start at 0.
    QTest::newRow("nothing for 120 s ends it")
        << QStringList{QStringLiteral("reset"), QStringLiteral("@121"), QStringLiteral("reset")} << QList<int>{0, -1};
    // The bytes arrive at 101 s and the failure comes at 201 s, which is 100 s of silence and
    // within the limit. 1 KiB does not start the count over, so the wait is 500 ms and not 0.
    QTest::newRow("bytes reset the silence")
        << QStringList{QStringLiteral("reset"), QStringLiteral("@100"), QStringLiteral("+1"), QStringLiteral("@200"),
                       QStringLiteral("reset")}
        << QList<int>{0, 500};
}

void TestTransferPolicy::retries_follow_progress() {
    QFETCH(QStringList, events);
    QFETCH(QList<int>, waits);
    qint64 now_ms = 0;
    // The first wait that is not 0 and the longest silence, both in ms, then the time from which
    // the silence is measured.
    StreamRetry retry(500, 120000, now_ms);
    QList<int> seen;
    for (const QString& event : events) {
        if (event.startsWith(u'@')) {
            // Skips the one-second step below, so the event after "@S" falls at S + 1 seconds.
            now_ms = event.mid(1).toLongLong() * 1000;
            continue;
        }
        now_ms += 1000;
        if (event == u"range") {
            retry.range_completed();
        } else if (event.startsWith(u'+')) {
            retry.received(event.mid(1).toLongLong() * 1024, now_ms);
        } else {
            const std::optional<int> wait = retry.after(
                event == u"busy" ? StreamRetry::Failure::server_busy : StreamRetry::Failure::connection, now_ms);
            // No wait is negative, so -1 can mark the point where the stream gives up.
            seen.append(wait.value_or(-1));
        }
    }
    QCOMPARE(seen, waits);
}

void TestTransferPolicy::file_versions_are_told_apart_data() {
    QTest::addColumn<QByteArray>("etag");
    QTest::addColumn<QString>("modified");  // ISO date, empty: none
    QTest::addColumn<QByteArray>("other_etag");
    QTest::addColumn<QString>("other_modified");
    QTest::addColumn<QByteArray>("if_range");
    QTest::addColumn<bool>("may_be_same");
    const QString december = QStringLiteral("2026-12-01T10:00:00Z");
    const QString later = QStringLiteral("2026-12-21T09:00:00Z");
    QTest::newRow("same strong tag") << QByteArray(R"("a1")") << QString() << QByteArray(R"("a1")") << QString()
                                     << QByteArray(R"("a1")") << true;
    QTest::newRow("other strong tag") << QByteArray(R"("a1")") << december << QByteArray(R"("b2")") << december
                                      << QByteArray(R"("a1")") << false;
    QTest::newRow("weak tag: compared, never sent, the date goes instead")
        << QByteArray(R"(W/"a1")") << december << QByteArray(R"(W/"b2")") << december
        << QByteArray("Tue, 01 Dec 2026 10:00:00 GMT") << false;
    // A weak tag names a file that means the same, not one of the same bytes: no resume joins them.
    QTest::newRow("strong tag that comes back weak")
        << QByteArray(R"("a1")") << QString() << QByteArray(R"(W/"a1")") << QString() << QByteArray(R"("a1")") << false;
    QTest::newRow("weak tag that comes back strong")
        << QByteArray(R"(W/"a1")") << december << QByteArray(R"("a1")") << december
        << QByteArray("Tue, 01 Dec 2026 10:00:00 GMT") << false;
    QTest::newRow("no tags: the dates") << QByteArray() << december << QByteArray() << later
                                        << QByteArray("Tue, 01 Dec 2026 10:00:00 GMT") << false;
    QTest::newRow("nothing to compare") << QByteArray(R"("a1")") << QString() << QByteArray() << later
                                        << QByteArray(R"("a1")") << true;
    QTest::newRow("unquoted tag left out")
        << QByteArray("a1") << QString() << QByteArray(R"("b2")") << QString() << QByteArray() << true;
    QTest::newRow("tag with a trailing line feed trimmed and kept")
        << QByteArray("\"a1\"\n") << QString() << QByteArray(R"("a1")") << QString() << QByteArray(R"("a1")") << true;
    const QByteArray longest = '"' + QByteArray(254, 'x') + '"';  // 256 characters with its quotes
    QTest::newRow("tag of 256 characters kept") << longest << QString() << longest << QString() << longest << true;
    QTest::newRow("tag longer than 256 characters left out")
        << QByteArray('"' + QByteArray(255, 'x') + '"') << QString() << QByteArray(R"("b2")") << QString()
        << QByteArray() << true;
    QTest::newRow("tag with a header after it left out") << QByteArray("\"a1\"\r\nX-Injected: 1") << QString()
                                                         << QByteArray(R"("b2")") << QString() << QByteArray() << true;
}

void TestTransferPolicy::file_versions_are_told_apart() {
    QFETCH(QByteArray, etag);
    QFETCH(QString, modified);
    QFETCH(QByteArray, other_etag);
    QFETCH(QString, other_modified);
    QFETCH(QByteArray, if_range);
    QFETCH(bool, may_be_same);
    // An empty string gives an invalid QDateTime, which stands for a version without a date.
    const FileVersion first = FileVersion::of(etag, QDateTime::fromString(modified, Qt::ISODate));
    const FileVersion later = FileVersion::of(other_etag, QDateTime::fromString(other_modified, Qt::ISODate));
    QCOMPARE(first.if_range(), if_range);
    QCOMPARE(first.may_be(later), may_be_same);
}

void TestTransferPolicy::a_retry_line_stays_until_no_transfer_waits() {
    QStringList shown;
    // The callback writes to shown by reference, so shown is declared first and outlives notices.
    RetryNotices notices([&shown](const QString& text) { shown.append(text); });
    {
        // Both lines hold a pointer to notices and must go before it does. The block sees to that,
        // and also ends them before the comparison below.
        RetryNotices::Line video(&notices);
        RetryNotices::Line audio(&notices);
        video.show(QStringLiteral("A conexão caiu; retomando…"));
        // The newest text takes over the status line, while the video's own is remembered beneath
        // it.
        audio.show(QStringLiteral("Baixando em partes menores…"));
        audio.end();  // the video still waits: its line comes back
        audio.end();  // ended once only
        video.end();  // no transfer waits: the step's own line
        // A line that has ended can be shown again. It is not ended by hand this time, so the last
        // empty text comes from its destructor.
        video.show(QStringLiteral("O servidor está ocupado; tentando de novo (1 de 7)…"));
    }  // a line that goes ends itself
    // An empty text means that no retry line is left to show: once after video.end() and once when
    // the block closes. The second audio.end() adds no entry.
    QCOMPARE(shown,
             QStringList({QStringLiteral("A conexão caiu; retomando…"), QStringLiteral("Baixando em partes menores…"),
                          QStringLiteral("A conexão caiu; retomando…"), QString(),
                          QStringLiteral("O servidor está ocupado; tentando de novo (1 de 7)…"), QString()}));
}

QTEST_GUILESS_MAIN(TestTransferPolicy)
#include "test_transfer_policy.moc"
