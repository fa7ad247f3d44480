/*
 * Feeds a table of texts and expected results to bounded_text with a limit of 10; QTest runs the
 * one test body once per row. The rows fold blanks, drop invisible marks, and cut on both sides of
 * the limit and inside what a reader sees as one character.
 */
#include "base/bounded_text.h"

#include <QTest>

class TestBoundedText final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void outside_texts_become_one_short_line_data();
    void outside_texts_become_one_short_line();
};

void TestBoundedText::outside_texts_become_one_short_line_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");  // an emoji and its skin-tone modifier
    const QString e_accent = QStringLiteral("e\u0301");             // "é" as a letter and a combining accent
    QTest::newRow("short text unchanged") << QStringLiteral("Sem vídeo") << QStringLiteral("Sem vídeo");
    QTest::newRow("lines and runs of blanks fold") << QStringLiteral("a\n\nb\t c\r\n") << QStringLiteral("a b c");
    QTest::newRow("marks that turn the direction go")
        << QStringLiteral("a\u202Eb\u2067c\u200Fd\u061C") << QStringLiteral("abcd");
    QTest::newRow("other invisible marks go")
        << QStringLiteral("a\u200Bb\uFEFFc\u00ADd\U000E0041") << QStringLiteral("abcd");
    QTest::newRow("exactly the limit") << QString(10, u'a') << QString(10, u'a');
    // Ten letters are kept and the ellipsis comes on top, so a cut text may be 11 units long.
    QTest::newRow("one past the limit") << QString(11, u'a') << QString(10, u'a') + u'…';
    QTest::newRow("megabytes") << QString(7 * 1024 * 1024, u'x') << QString(10, u'x') + u'…';
    // The z lies behind 40 blanks and does not show, yet the ellipsis tells that text was left
    // out, with no blank before it.
    QTest::newRow("blanks past the look-ahead")
        << QStringLiteral("abc") + QString(40, u' ') + u'z' << QStringLiteral("abc…");
    // A thumb with its modifier is four UTF-16 units, so the limit falls inside the first one,
    // which goes whole: nine letters stay.
    QTest::newRow("emoji with modifier across the cut")
        << QString(9, u'a') + thumbs + thumbs << QString(9, u'a') + u'…';
    QTest::newRow("accent across the cut") << QString(9, u'a') + e_accent + u'b' << QString(9, u'a') + u'…';
    QTest::newRow("surrogate pair across the cut")
        << QString(9, u'a') + QStringLiteral("\U0001F600") + u'b' << QString(9, u'a') + u'…';
}

void TestBoundedText::outside_texts_become_one_short_line() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(bounded_text(text, 10), expected);
}

QTEST_GUILESS_MAIN(TestBoundedText)
#include "test_bounded_text.moc"
