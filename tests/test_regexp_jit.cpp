#include "app/regexp_jit.h"

#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <memory>

// The switch main() throws first: download threads then match without the JIT, whose per-thread stack
// crashed mingw builds when such a thread ended.
class TestRegexpJit final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void worker_threads_match_without_the_jit_data();
    void worker_threads_match_without_the_jit();
};

void TestRegexpJit::worker_threads_match_without_the_jit_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::newRow("not set") << QByteArray();
    QTest::newRow("switched on in the user's environment") << QByteArrayLiteral("1");
}

void TestRegexpJit::worker_threads_match_without_the_jit() {
    QFETCH(QByteArray, before);
    if (before.isNull()) {
        qunsetenv("QT_ENABLE_REGEXP_JIT");
    } else {
        qputenv("QT_ENABLE_REGEXP_JIT", before);
    }
    switch_off_regexp_jit();

    for (int thread = 0; thread < 8; ++thread) {  // each one ends after matching, as a download thread does
        QByteArray seen;
        bool matched = false;
        const std::unique_ptr<QThread> worker(QThread::create([&] {
            seen = qgetenv("QT_ENABLE_REGEXP_JIT");
            matched = QRegularExpression(QStringLiteral("^[0-9A-Za-z_-]{11}$"))
                          .match(QStringLiteral("abcdefghijk"))
                          .hasMatch();
        }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(seen, QByteArrayLiteral("0"));
        QVERIFY(matched);
    }
}

QTEST_GUILESS_MAIN(TestRegexpJit)
#include "test_regexp_jit.moc"
