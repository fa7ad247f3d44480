/*
 * Checks extract_video_id against a table of links, each row giving a text, whether an identifier
 * is expected and which one. The data method fills the table and Qt Test runs the checking method
 * once for each row, so a new case needs only a new row. The rows are grouped by the way an
 * identifier can be found: a run of eleven characters anywhere, the path of the short-link host,
 * or the v parameter of the web hosts.
 */
#include "download/video_link.h"

#include <QTest>

class TestVideoLink final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void extracts_the_identifier_or_nothing_data();
    void extracts_the_identifier_or_nothing();
};

void TestVideoLink::extracts_the_identifier_or_nothing_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("identifier");

    // The identifier defaults to empty text for rows that expect nothing; the test compares it
    // only when valid is true.
    auto row = [](const char* name, const char* url, bool valid, const char* identifier = "") {
        QTest::newRow(name) << QString::fromUtf8(url) << valid << QString::fromUtf8(identifier);
    };
    // The pattern: "v=" or "/" and eleven identifier characters, anywhere.
    row("watch link", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true, "dQw4w9WgXcQ");
    row("watch link with more parameters", "https://www.youtube.com/watch?feature=x&v=dQw4w9WgXcQ&t=10", true,
        "dQw4w9WgXcQ");
    row("bare v= text", "v=abc_DEF-123", true, "abc_DEF-123");
    // Sixteen characters follow "v=", so a longer run is cut after its eleventh, "k", and not
    // refused.
    row("longer run yields its first eleven", "v=abcdefghijklmnop", true, "abcdefghijk");
    row("slash run on any host", "https://example.com/abcdefghijklmno", true, "abcdefghijk");
    row("short link", "https://youtu.be/dQw4w9WgXcQ", true, "dQw4w9WgXcQ");
    row("embed link", "https://www.youtube.com/embed/dQw4w9WgXcQ", true, "dQw4w9WgXcQ");
    row("shorts link", "https://youtube.com/shorts/dQw4w9WgXcQ?feature=share", true, "dQw4w9WgXcQ");
    row("loopback media link", "http://127.0.0.1:8080/media/abcdefghijk.mp4", true, "abcdefghijk");
    row("pattern is case-sensitive", "V=dQw4w9WgXcQ", false);
    row("ten characters are not enough", "https://example.com/abcdefghij", false);
    // The last part is eleven characters long, but the dot splits it into two runs of five.
    row("a character outside the set breaks the run", "https://example.com/abcde.ghijk", false);

    // The short-link host: its path, unchecked.
    row("short link with a short path", "https://youtu.be/abc", true, "abc");
    row("short link with nested path", "https://youtu.be/ab/cd", true, "ab/cd");
    row("short link with only a slash", "https://youtu.be/", false);
    row("short link without a path", "https://youtu.be", false);
    row("upper-case short host", "HTTPS://YOUTU.BE/abc", true, "abc");
    row("short host with user and port", "https://me@youtu.be:443/abc", true, "abc");
    row("short host without // has no host", "youtu.be/abc", false);

    // The three web hosts, exactly "/watch", and the "v" parameter.
    row("short v on main host", "https://www.youtube.com/watch?v=abc", true, "abc");
    row("short v on bare domain", "https://youtube.com/watch?v=abc", true, "abc");
    row("short v on mobile host", "https://m.youtube.com/watch?v=abc", true, "abc");
    row("upper-case web host", "https://WWW.YOUTUBE.COM/watch?v=abc", true, "abc");
    row("plus reads as a blank", "https://www.youtube.com/watch?v=a+b", true, "a b");
    row("percent escapes are decoded", "https://www.youtube.com/watch?v=a%2Fb", true, "a/b");
    // %C3%A9 is the UTF-8 form of one accented letter and is decoded, while %2v keeps its percent
    // sign because "v" is no hex digit. One bad escape leaves the valid ones beside it working.
    row("invalid escapes stay as they are", "https://www.youtube.com/watch?v=a%C3%A9%2v", true, "a\u00e9%2v");
    row("an escape cut off at the end stays", "https://www.youtube.com/watch?v=ab%4", true, "ab%4");
    row("non-hex escape beside a valid one", "https://www.youtube.com/watch?v=%ZZab%41", true, "%ZZabA");
    row("empty v is dropped for a later one", "https://www.youtube.com/watch?v=&v=xyz", true, "xyz");
    row("first of two values", "https://www.youtube.com/watch?v=one&v=two", true, "one");
    row("v without value", "https://www.youtube.com/watch?v=", false);
    row("no v parameter", "https://www.youtube.com/watch?list=abc", false);
    row("parameter name is lower case only", "https://www.youtube.com/watch?V=abc", false);
    row("trailing slash on watch", "https://www.youtube.com/watch/?v=abc", false);
    row("other path on web host", "https://www.youtube.com/results?v=abc", false);
    row("other site", "https://example.com/watch?v=abc", false);
    row("empty text", "", false);
    row("plain words", "not a link", false);
}

void TestVideoLink::extracts_the_identifier_or_nothing() {
    QFETCH(QString, url);
    QFETCH(bool, valid);
    QFETCH(QString, identifier);

    const std::optional<QString> result = extract_video_id(url);
    // QCOMPARE leaves the method on a mismatch, so the dereference below is reached only when the
    // result holds a value.
    QCOMPARE(result.has_value(), valid);
    if (valid) {
        QCOMPARE(*result, identifier);
    }
}

QTEST_GUILESS_MAIN(TestVideoLink)
#include "test_video_link.moc"
