#include "download/progress_text.h"
#include "download/progress_throttle.h"

#include <QTest>

namespace {

constexpr qint64 MB = qint64(1024) * 1024;

TransferProgress bytes(qint64 done, std::optional<qint64> total) {
    TransferProgress progress;
    progress.done_bytes = done;
    progress.total_bytes = total;
    return progress;
}

}  // namespace

class TestProgress final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures_read_as_brazilian_portuguese_writes_them_data();
    void figures_read_as_brazilian_portuguese_writes_them();
    void about_ten_reports_a_second_pass_however_many_come();
    void the_report_that_completes_a_transfer_always_passes();
    void the_first_report_that_knows_the_size_always_passes();
    void speed_and_time_left_come_from_the_bytes_between_reports();
    void the_time_left_shows_once_the_speed_has_settled();
    void a_new_step_is_not_measured_against_the_last();
};

// -1 stands for a figure the report does not have.
void TestProgress::figures_read_as_brazilian_portuguese_writes_them_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("speed");
    QTest::addColumn<qint64>("seconds_left");
    QTest::addColumn<double>("share");
    QTest::addColumn<QString>("figures");
    QTest::newRow("every figure") << qint64(27.8 * MB) << qint64(66.1 * MB) << 5.2 * MB << qint64(12) << -1.0
                                  << QStringLiteral("42% (27,8 de 66,1 MB, 5,2 MB/s, faltam 0:12)");
    QTest::newRow("size unknown") << qint64(5 * MB) << qint64(-1) << 5.2 * MB << qint64(-1) << -1.0 << QString();
    QTest::newRow("no speed yet") << qint64(0) << qint64(10 * MB) << -1.0 << qint64(-1) << -1.0
                                  << QStringLiteral("0% (0,0 de 10,0 MB)");
    QTest::newRow("from 1 GB on in GB") << qint64(512 * MB) << qint64(1536 * MB) << 10.0 * MB << qint64(102) << -1.0
                                        << QStringLiteral("33% (0,5 de 1,5 GB, 10,0 MB/s, faltam 1:42)");
    QTest::newRow("just below 1 GB stays in MB")
        << qint64(0) << qint64(1023 * MB) << -1.0 << qint64(-1) << -1.0 << QStringLiteral("0% (0,0 de 1.023,0 MB)");
    QTest::newRow("an hour and more") << qint64(MB) << qint64(4000 * MB) << 0.3 * MB << qint64(3 * 3600 + 5 * 60 + 7)
                                      << -1.0 << QStringLiteral("0% (0,0 de 3,9 GB, 307 KB/s, faltam 3:05:07)");
    QTest::newRow("a crawl in KB/s") << qint64(MB) << qint64(2 * MB) << 1500.0 << qint64(699) << -1.0
                                     << QStringLiteral("50% (1,0 de 2,0 MB, 1 KB/s, faltam 11:39)");
    QTest::newRow("almost done is not done") << qint64(999) << qint64(1000) << -1.0 << qint64(0) << -1.0
                                             << QStringLiteral("99% (0,0 de 0,0 MB, faltam 0:00)");
    QTest::newRow("done") << qint64(66 * MB) << qint64(66 * MB) << -1.0 << qint64(-1) << -1.0
                          << QStringLiteral("100% (66,0 de 66,0 MB)");
    QTest::newRow("more than the total stays at 100%")
        << qint64(70 * MB) << qint64(66 * MB) << -1.0 << qint64(-1) << -1.0 << QStringLiteral("100% (70,0 de 66,0 MB)");
    QTest::newRow("a step measured otherwise")
        << qint64(0) << qint64(-1) << -1.0 << qint64(-1) << 0.426 << QStringLiteral("42%");
    QTest::newRow("an empty total") << qint64(0) << qint64(0) << -1.0 << qint64(-1) << -1.0 << QString();
}

void TestProgress::figures_read_as_brazilian_portuguese_writes_them() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(double, speed);
    QFETCH(qint64, seconds_left);
    QFETCH(double, share);
    QFETCH(QString, figures);
    TransferProgress progress = bytes(done, total < 0 ? std::nullopt : std::optional(total));
    if (speed >= 0) {
        progress.bytes_per_second = speed;
    }
    if (seconds_left >= 0) {
        progress.seconds_left = seconds_left;
    }
    if (share >= 0) {
        progress.share = share;
    }
    QCOMPARE(progress_figures(progress), figures);
}

void TestProgress::about_ten_reports_a_second_pass_however_many_come() {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    int passed = 0;
    // One report every millisecond for three seconds, as a fast transfer gives them.
    for (int ms = 0; ms < 3000; ++ms) {
        passed += throttle.pass(bytes(ms, 1'000'000), start + std::chrono::milliseconds(ms)).has_value() ? 1 : 0;
    }
    QCOMPARE(passed, 30);
}

void TestProgress::the_report_that_completes_a_transfer_always_passes() {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    QVERIFY(throttle.pass(bytes(10, 100), start));
    QVERIFY(!throttle.pass(bytes(50, 100), start + std::chrono::milliseconds(1)));
    const std::optional<TransferProgress> last = throttle.pass(bytes(100, 100), start + std::chrono::milliseconds(2));
    QVERIFY(last);
    QCOMPARE(last->done_bytes, qint64(100));
    QVERIFY(!throttle.pass(bytes(100, 100), start + std::chrono::milliseconds(3)));  // once
}

void TestProgress::the_first_report_that_knows_the_size_always_passes() {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    QVERIFY(throttle.pass(bytes(0, std::nullopt), start));
    QVERIFY(!throttle.pass(bytes(10, std::nullopt), start + std::chrono::milliseconds(1)));
    QVERIFY(throttle.pass(bytes(20, 100), start + std::chrono::milliseconds(2)));
    QVERIFY(!throttle.pass(bytes(30, 100), start + std::chrono::milliseconds(3)));
}

void TestProgress::speed_and_time_left_come_from_the_bytes_between_reports() {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    const std::optional<TransferProgress> first = throttle.pass(bytes(0, 10 * MB), start);
    QVERIFY(first && !first->bytes_per_second && !first->seconds_left);
    const std::optional<TransferProgress> second = throttle.pass(bytes(MB, 10 * MB), start + std::chrono::seconds(1));
    QVERIFY(second && second->bytes_per_second);
    QCOMPARE(*second->bytes_per_second, double(MB));
    const std::optional<TransferProgress> third = throttle.pass(bytes(3 * MB, 10 * MB), start + std::chrono::seconds(3));
    QVERIFY(third);
    QCOMPARE(third->seconds_left.value_or(-1), qint64(7));

    // A back-end's own figures are kept, from its first report on.
    throttle.restart();
    TransferProgress told = bytes(2 * MB, 10 * MB);
    told.bytes_per_second = 4.0 * MB;
    told.seconds_left = 77;
    const std::optional<TransferProgress> fourth = throttle.pass(told, start + std::chrono::seconds(4));
    QVERIFY(fourth);
    QCOMPARE(fourth->bytes_per_second.value_or(-1), 4.0 * MB);
    QCOMPARE(fourth->seconds_left.value_or(-1), qint64(77));
}

void TestProgress::the_time_left_shows_once_the_speed_has_settled() {
    // A burst from a buffer, then the link's own pace: the first second's estimate would climb.
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    std::optional<qint64> first_left;
    std::chrono::milliseconds first_shown{-1};
    for (int ms = 0; ms <= 5000; ms += 100) {
        const qint64 done = ms < 300 ? qint64(ms) * 100 * 1024 : 30 * MB + qint64(ms - 300) * 1024;
        const std::optional<TransferProgress> shown =
            throttle.pass(bytes(done, 200 * MB), start + std::chrono::milliseconds(ms));
        QVERIFY(shown);
        if (shown->seconds_left && first_shown.count() < 0) {
            first_shown = std::chrono::milliseconds(ms);
            first_left = shown->seconds_left;
        }
    }
    QCOMPARE(first_shown, std::chrono::milliseconds(ProgressThrottle::SETTLING));
    QVERIFY(first_left);
    // A new step waits again.
    throttle.restart();
    const std::optional<TransferProgress> next = throttle.pass(bytes(0, 10 * MB), start + std::chrono::seconds(10));
    const std::optional<TransferProgress> later = throttle.pass(bytes(MB, 10 * MB), start + std::chrono::seconds(11));
    QVERIFY(next && later && later->bytes_per_second && !later->seconds_left);
}

void TestProgress::a_new_step_is_not_measured_against_the_last() {
    ProgressThrottle throttle;
    const ProgressThrottle::Clock::time_point start{};
    QVERIFY(throttle.pass(bytes(5 * MB, 10 * MB), start));
    throttle.restart();
    // At once after the step changed, and with fewer bytes than before: no speed from the last step's bytes.
    const std::optional<TransferProgress> next = throttle.pass(bytes(MB, 8 * MB), start + std::chrono::milliseconds(1));
    QVERIFY(next);
    QVERIFY(!next->bytes_per_second);
}

QTEST_GUILESS_MAIN(TestProgress)
#include "test_progress.moc"
