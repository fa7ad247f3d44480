/*
 * Checks the readers that judge media files from their own bytes: whether an MP3 or MP4 is whole,
 * how long MP3, MP4 and WebM sound lasts, and what size a JPEG states. Small builders assemble
 * frames, boxes, elements and segments byte by byte, so a row can cut or spoil a file at an exact
 * place. The _data functions put such bytes in a table; their twins write them to a temporary
 * folder, or pass them straight on for a JPEG, and compare the answer. One test makes real files
 * with ffmpeg and measures them against ffprobe. In the tables -1 or an invalid size stands for
 * "the reader gives no answer", which is kept apart from "damaged".
 */
#include "media/cover_file.h"
#include "media/jpeg_size.h"
#include "media/media_duration.h"
#include "media/mp3_frames.h"
#include "media/mp4_structure.h"
#include "media/webm_duration.h"
#include "support/iso_boxes.h"
#include "support/test_files.h"
#include "support/test_media.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <bit>

using iso_boxes::box;
using iso_boxes::large_box;

// The program's own readers of the files yt-dlp makes: the MP3's frames, the length an MP4 or a WebM states.
class TestMediaReaders final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void an_mp3_is_whole_when_its_frames_reach_its_end_data();
    void an_mp3_is_whole_when_its_frames_reach_its_end();
    void an_mp4_is_whole_when_its_boxes_reach_its_end_data();
    void an_mp4_is_whole_when_its_boxes_reach_its_end();
    void an_mp4_tells_the_length_of_its_sound_data();
    void an_mp4_tells_the_length_of_its_sound();
    void a_webm_tells_its_length_data();
    void a_webm_tells_its_length();
    void encoder_output_measures_as_ffprobe_measures_it_data();
    void encoder_output_measures_as_ffprobe_measures_it();
    void a_jpeg_tells_its_size_in_its_frame_header_data();
    void a_jpeg_tells_its_size_in_its_frame_header();
    void a_cover_too_large_is_left_out_before_anything_decodes_it();
};

namespace {

// A short write aborts the run, since a truncated test file would look like the very damage being
// tested. The file is closed on return, so readers see all its bytes; the caller must keep
// `folder` alive, because its destructor deletes the file.
QString written(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write a test file");
    }
    return path;
}

// One MPEG audio frame: its four header bytes, then silence up to `size`.
QByteArray frame(const char (&header)[5], qsizetype size) { return QByteArray(header, 4) + QByteArray(size - 4, '\0'); }

// The header is taken as an array of five, four bytes and the closing zero, because a header may
// itself contain zero bytes that would end a plain C string early.
QByteArray frames(const char (&header)[5], qsizetype size, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes += frame(header, size);
    }
    return bytes;
}

// An ID3v2.4 tag of `size` bytes after its header (a 28-bit size, 7 bits a byte).
QByteArray id3v2(int size) {
    // Each size byte carries 7 bits so that none has its top bit set. For 1000 the four bytes are
    // 0, 0, 7, 104, as 7 * 128 + 104 = 1000, and the whole tag is 1010 bytes long.
    const char header[10] = {'I',
                             'D',
                             '3',
                             4,
                             0,
                             0,
                             char((size >> 21) & 0x7F),
                             char((size >> 14) & 0x7F),
                             char((size >> 7) & 0x7F),
                             char(size & 0x7F)};
    return QByteArray(header, 10) + QByteArray(size, '\0');
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo: 417 bytes, 418 with the padding bit; 1152 samples.
constexpr char L3_128[] = "\xFF\xFB\x90\x00";
// Differs from the plain header only in bit 0x02 of the third byte, the padding bit, which makes
// the frame one byte longer.
constexpr char L3_128_PADDED[] = "\xFF\xFB\x92\x00";
// 144 * 128000 / 44100 is 417.96, rounded down; the padding bit exists to make up for the lost
// fraction.
constexpr qsizetype L3_128_SIZE = 417;
// The same at 48 kHz: 384 bytes.
constexpr char L3_128_48K[] = "\xFF\xFB\x94\x00";
// MPEG-2 layer III, 64 kbit/s, 22.05 kHz: 208 bytes, 576 samples.
constexpr char MPEG2_L3_64[] = "\xFF\xF3\x80\x00";
// Seconds in one frame at 44.1 kHz, about 0.026; the expected lengths below are multiples of it.
constexpr double FRAME_44K = 1152.0 / 44100;

// The encoder's information frame, mono: "Info" after the header and 17 bytes of side information.
QByteArray information_frame() {
    // The 0xC0 in the last byte marks mono, for which the side information is 17 bytes, so "Info"
    // starts at byte 21. Replacing four bytes by four keeps the frame at 417 bytes.
    QByteArray bytes = frame("\xFF\xFB\x90\xC0", L3_128_SIZE);
    bytes.replace(4 + 17, 4, "Info");
    return bytes;
}

// A sound or video track of `seconds` at `timescale`, with a 64-bit media header when `wide`.
QByteArray track(const char* handler, quint32 timescale, quint64 duration, bool wide = false) {
    // Version 1 in the first byte selects the layout with 8-byte times. That moves the time scale
    // from byte 12 to 20 and the duration from 16 to 24, and a reader that ignored the version
    // would pick up the wrong fields.
    QByteArray header(wide ? 32 : 24, '\0');
    header[0] = wide ? 1 : 0;
    qToBigEndian<quint32>(timescale, header.data() + (wide ? 20 : 12));
    if (wide) {
        qToBigEndian<quint64>(duration, header.data() + 24);
    } else {
        qToBigEndian<quint32>(quint32(duration), header.data() + 16);
    }
    // The handler type sits after 8 bytes of version, flags and a reserved field; the 13 bytes
    // behind it are reserved space and an empty name.
    const QByteArray hdlr = QByteArray(8, '\0') + QByteArray(handler, 4) + QByteArray(13, '\0');
    return box("trak", box("tkhd", QByteArray(84, '\0')) + box("mdia", box("mdhd", header) + box("hdlr", hdlr)));
}

// One EBML element: its id's bytes, its size (in one byte when it fits, else in eight; `open` for a size
// left unknown), its payload.
QByteArray element(const QByteArray& id, const QByteArray& payload, bool open = false) {
    // The position of the first set bit tells how many bytes the size takes. A payload of 40
    // becomes the single byte 0xA8; one of 300 becomes 01 00 00 00 00 00 01 2C. The one-byte form
    // stops below 0x7F because 0xFF, all ones, means an unknown size, as the eight-byte form with
    // seven 0xFF does.
    QByteArray size;
    if (open) {
        size = QByteArray("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
    } else if (payload.size() < 0x7F) {
        size = QByteArray(1, char(0x80 | payload.size()));
    } else {
        size = QByteArray(8, '\0');
        size[0] = 1;
        qToBigEndian<quint32>(quint32(payload.size()), size.data() + 4);
    }
    return id + size + payload;
}

QByteArray big_endian_double(double value) {
    QByteArray bytes(8, '\0');
    // The bit pattern is moved into an integer first, as the byte order is swapped on whole
    // integers, not on floating-point values.
    qToBigEndian<quint64>(std::bit_cast<quint64>(value), bytes.data());
    return bytes;
}

const QByteArray EBML_HEADER = element("\x1A\x45\xDF\xA3", element("\x42\x82", "webm"));
// The ids are built from plain C strings, which works because none of them contains a zero byte.
// An id with one would need its length given.
const QByteArray SEGMENT_ID("\x18\x53\x80\x67");
const QByteArray INFO_ID("\x15\x49\xA9\x66");
const QByteArray SCALE_ID("\x2A\xD7\xB1");
const QByteArray DURATION_ID("\x44\x89");
// At 300 bytes the payload is too long for the one-byte size, so any segment holding this cluster
// uses the eight-byte form as well.
const QByteArray CLUSTER = element("\x1F\x43\xB6\x75", QByteArray(300, 'c'));
const QByteArray VOID_ELEMENT = element("\xEC", QByteArray(40, '\0'));  // room a muxer keeps for later

}  // namespace

void TestMediaReaders::an_mp3_is_whole_when_its_frames_reach_its_end_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("whole");  // 1 whole, 0 cut or damaged, -1 not for this reader to judge
    QTest::addColumn<double>("seconds");
    const QByteArray tag = id3v2(1000);
    const QByteArray audio = frames(L3_128, L3_128_SIZE, 40);
    // 40 frames of 1152 samples at 44100 Hz: about 1.045 seconds.
    QTest::newRow("after a tag") << tag + audio << 1 << 40 * FRAME_44K;
    QTest::newRow("no tag") << audio << 1 << 40 * FRAME_44K;
    QTest::newRow("two tags") << tag + id3v2(20) + audio << 1 << 40 * FRAME_44K;
    // 40 + 1 + 40 frames. A reader stepping a fixed 417 bytes would land one byte short after the
    // padded frame and lose the rest.
    QTest::newRow("padded frames") << tag + audio + frame(L3_128_PADDED, 418) + audio << 1 << 81 * FRAME_44K;
    // An ID3v1 tag is 128 bytes, "TAG" and 125 more; it is no audio, yet it must not count as
    // garbage at the end.
    QTest::newRow("an ID3v1 tag at the end") << tag + audio + "TAG" + QByteArray(125, ' ') << 1 << 40 * FRAME_44K;
    // 41 frames are present but only 40 are counted; the file is still whole.
    QTest::newRow("the information frame holds no audio") << tag + information_frame() + audio << 1 << 40 * FRAME_44K;
    QTest::newRow("MPEG-2, half the samples a frame") << tag + frames(MPEG2_L3_64, 208, 50) << 1 << 50 * 576.0 / 22050;
    // 317 of the last frame's 417 bytes remain, so that frame is not counted: 39, not 40.
    QTest::newRow("cut in the last frame") << tag + audio.chopped(100) << 0 << 39 * FRAME_44K;
    QTest::newRow("cut in a frame header") << tag + audio + QByteArray(L3_128, 2) << 0 << 40 * FRAME_44K;
    // The tag announces 1000 bytes but only 490 follow its header. A file that starts as a tag is
    // judged cut, not handed back as unknown.
    QTest::newRow("cut in the tag") << tag.left(500) << 0 << 0.0;
    QTest::newRow("cut in the tag's header") << tag.left(6) << 0 << 0.0;
    // Counting stops at the garbage: the 40 good frames behind it add nothing to the length.
    QTest::newRow("garbage after some frames") << tag + audio + QByteArray(500, 'x') + audio << 0 << 40 * FRAME_44K;
    // These frames are valid by themselves, but a change of sample rate counts as damage, and only
    // the frames before it are measured.
    QTest::newRow("another sample rate in the middle")
        << tag + audio + frames(L3_128_48K, 384, 10) << 0 << 40 * FRAME_44K;
    QTest::newRow("a frame announced longer than the file") << tag + frame(L3_128, L3_128_SIZE).left(300) << 0 << 0.0;
    // Nothing is missing from the tag here, but no MPEG frame follows, so the reader declines to
    // judge instead of calling the file damaged.
    QTest::newRow("no frame after the tag") << tag + QByteArray(5000, 'x') << -1 << 0.0;
    // With a bit rate index of 0 the header does not tell the frame's length, so there is no way
    // to step to the next frame.
    QTest::newRow("free-format bit rate") << frames("\xFF\xFB\x00\x00", 400, 3) << -1 << 0.0;
    QTest::newRow("an MP4") << box("ftyp", "isom\0\0\2\0isom") + box("mdat", QByteArray(500, 'd')) << -1 << 0.0;
    QTest::newRow("empty") << QByteArray() << -1 << 0.0;
}

void TestMediaReaders::an_mp3_is_whole_when_its_frames_reach_its_end() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, whole);
    QFETCH(double, seconds);
    QTemporaryDir folder;
    const std::optional<Mp3Frames> read = mp3_frames(written(folder, QStringLiteral("a.mp3"), bytes));
    // Folds three outcomes into one number: no value gives -1, otherwise true and false give 1 and
    // 0.
    QCOMPARE(read ? int(read->whole) : -1, whole);
    if (read) {
        QCOMPARE(read->seconds, seconds);
    }
}

void TestMediaReaders::an_mp4_is_whole_when_its_boxes_reach_its_end_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("whole");  // 1 whole, 0 cut or damaged, -1 no ISO media file
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isom");
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, 'm')));
    const QByteArray mdat = box("mdat", QByteArray(5000, 'd'));
    QTest::newRow("whole") << ftyp + moov + mdat << 1;
    QTest::newRow("index at the end") << ftyp + mdat + moov << 1;
    // The box's size is given in the 64-bit field that follows the normal header, which is then 16
    // bytes instead of 8.
    QTest::newRow("a 64-bit size") << ftyp + moov + large_box("mdat", QByteArray(3000, 'd')) << 1;
    // A stated size of 0 means that the box runs to the end of the file, which is allowed for the
    // last one.
    QTest::newRow("the last box up to the end") << ftyp + moov + box("mdat", QByteArray(3000, 'd'), 0) << 1;
    QTest::newRow("cut in the media") << QByteArray(ftyp + moov + mdat).chopped(1000) << 0;
    QTest::newRow("cut by a byte") << QByteArray(ftyp + moov + mdat).chopped(1) << 0;
    QTest::newRow("the index at the end cut by a few bytes") << QByteArray(ftyp + mdat + moov).chopped(3) << 0;
    // Five bytes are left of an 8-byte box header, too few to know the box's size.
    QTest::newRow("cut in a header") << ftyp + moov + mdat.left(5) << 0;
    QTest::newRow("cut before the index") << ftyp + mdat + moov.left(50) << 0;
    // The boxes end exactly at the end of the file, but without "moov" it cannot be played, so
    // reaching the end is not enough.
    QTest::newRow("no index") << ftyp + mdat << 0;
    // A size of 4 cannot cover the 8-byte header itself. It has to be rejected, as stepping by it
    // would land inside that header.
    QTest::newRow("a box smaller than its header") << ftyp + box("moov", {}, 4) + mdat << 0;
    QTest::newRow("an MP3") << QByteArray("ID3\4\0\0\0\0\0\0") + QByteArray(500, 'x') << -1;
    QTest::newRow("empty") << QByteArray() << -1;
}

void TestMediaReaders::an_mp4_is_whole_when_its_boxes_reach_its_end() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, whole);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("a.mp4"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    // Closing flushes the buffered bytes; the reader opens the same path on its own right after.
    file.close();
    const std::optional<bool> complete = mp4_structure_complete(path);
    QCOMPARE(complete.has_value() ? int(*complete) : -1, whole);
}

void TestMediaReaders::an_mp4_tells_the_length_of_its_sound_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");  // -1 when the file does not tell it
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isom");
    const QByteArray mvhd = box("mvhd", QByteArray(100, '\0'));
    const QByteArray mdat = box("mdat", QByteArray(5000, 'd'));
    // 441000 units at 44100 a second make 10 seconds, the answer expected wherever this track
    // decides.
    const QByteArray sound = track("soun", 44100, 441000);
    QTest::newRow("a sound track") << ftyp + box("moov", mvhd + sound) + mdat << 10.0;
    QTest::newRow("the index after the media") << ftyp + mdat + box("moov", mvhd + sound) << 10.0;
    QTest::newRow("a 64-bit media header")
        << ftyp + box("moov", mvhd + track("soun", 48000, quint64(48000) * 7200, true)) + mdat << 7200.0;
    // The video lasts 256000 / 12800 = 20 seconds and comes first, so taking the first or the
    // longest track of any kind would fail.
    QTest::newRow("a longer video: the sound counts")
        << ftyp + box("moov", mvhd + track("vide", 12800, 12800 * 20) + sound) + mdat << 10.0;
    // 4000 / 1000 is 4 seconds against 10. The time scales differ, so tracks are comparable only
    // after the division.
    QTest::newRow("the longest of two sound tracks")
        << ftyp + box("moov", mvhd + track("soun", 1000, 4000) + sound) + mdat << 10.0;
    QTest::newRow("no sound track") << ftyp + box("moov", mvhd + track("vide", 12800, 12800 * 20)) + mdat << -1.0;
    // All ones in the 32-bit duration means that it is not known; read as a number it would give
    // more than 27 hours.
    QTest::newRow("an unknown length") << ftyp + box("moov", mvhd + track("soun", 44100, 0xFFFFFFFF)) + mdat << -1.0;
    // A scale of 0 must be caught before the duration is divided by it.
    QTest::newRow("no time scale") << ftyp + box("moov", mvhd + track("soun", 0, 441000)) + mdat << -1.0;
    // "mvex" announces that media follows in fragments, so the 10 seconds in the track's header
    // may not be the whole length and are not reported.
    QTest::newRow("fragmented") << ftyp + box("moov", mvhd + sound + box("mvex", box("trex", QByteArray(24, '\0'))))
                                << -1.0;
    QTest::newRow("cut before the index") << ftyp + mdat + box("moov", mvhd + sound).left(50) << -1.0;
    QTest::newRow("a cut media header") << ftyp + box("moov", box("trak", box("mdia", box("mdhd", "\0\0")))) << -1.0;
    QTest::newRow("no ISO media") << id3v2(100) + frames(L3_128, L3_128_SIZE, 3) << -1.0;
}

void TestMediaReaders::an_mp4_tells_the_length_of_its_sound() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QTemporaryDir folder;
    QCOMPARE(mp4_sound_seconds(written(folder, QStringLiteral("a.mp4"), bytes)).value_or(-1), seconds);
}

void TestMediaReaders::a_webm_tells_its_length_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<double>("seconds");  // -1 when the file does not tell it
    const QByteArray milliseconds = element(SCALE_ID, QByteArray("\x0F\x42\x40", 3));  // 1000000 ns
    // The duration counts units of the scale: 7000 * 1000000 ns = 7 s.
    const QByteArray seven_s = element(DURATION_ID, big_endian_double(7000));
    const QByteArray info = element(INFO_ID, milliseconds + seven_s);
    QTest::newRow("in milliseconds") << EBML_HEADER + element(SEGMENT_ID, VOID_ELEMENT + info + CLUSTER) << 7.0;
    // When the scale is left out, the format's default of 1000000 ns applies.
    QTest::newRow("no scale: milliseconds")
        << EBML_HEADER + element(SEGMENT_ID, element(INFO_ID, seven_s) + CLUSTER) << 7.0;
    QByteArray four_byte(4, '\0');
    // The scale below, 0x03E8, is 1000 ns, so 2500000 units make 2.5 s. A 4-byte duration must be
    // read as a float, not as half a double.
    qToBigEndian<quint32>(std::bit_cast<quint32>(2500000.0F), four_byte.data());
    QTest::newRow("a 4-byte float in microseconds")
        << EBML_HEADER + element(SEGMENT_ID, element(INFO_ID, element(SCALE_ID, QByteArray("\x03\xE8", 2)) +
                                                                  element(DURATION_ID, four_byte)) +
                                                 CLUSTER)
        << 2.5;
    // A live muxer cannot know the segment's size in advance; the reader has to go on into the
    // segment regardless.
    QTest::newRow("a segment of unknown size") << EBML_HEADER + element(SEGMENT_ID, info + CLUSTER, true) << 7.0;
    QTest::newRow("a large segment") << EBML_HEADER + element(SEGMENT_ID, info + CLUSTER + QByteArray(200, 'c')) << 7.0;
    QTest::newRow("no duration") << EBML_HEADER + element(SEGMENT_ID, element(INFO_ID, milliseconds) + CLUSTER) << -1.0;
    // The search ends at the first cluster, so information placed after the media is not found.
    QTest::newRow("the media before the information") << EBML_HEADER + element(SEGMENT_ID, CLUSTER + info) << -1.0;
    QTest::newRow("a zero scale") << EBML_HEADER +
                                         element(SEGMENT_ID,
                                                 element(INFO_ID, element(SCALE_ID, QByteArray(1, '\0')) + seven_s))
                                  << -1.0;
    // Half of the 8-byte duration is gone; the 4 bytes left must not be taken for a 4-byte float.
    QTest::newRow("cut in the information") << QByteArray(EBML_HEADER + element(SEGMENT_ID, info)).chopped(4) << -1.0;
    QTest::newRow("no EBML") << id3v2(100) + frames(L3_128, L3_128_SIZE, 3) << -1.0;
    QTest::newRow("empty") << QByteArray() << -1.0;
}

void TestMediaReaders::a_webm_tells_its_length() {
    QFETCH(QByteArray, bytes);
    QFETCH(double, seconds);
    QTemporaryDir folder;
    QCOMPARE(webm_seconds(written(folder, QStringLiteral("a.webm"), bytes)).value_or(-1), seconds);
}

void TestMediaReaders::encoder_output_measures_as_ffprobe_measures_it_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("encoding");  // ffmpeg's options for a 7 s tone; "" keeps the source's codec
    QTest::newRow("MP3 192 kbit/s, stereo")
        << QStringLiteral("a.mp3")
        << QStringList{QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-b:a"), QStringLiteral("192k")};
    QTest::newRow("MP3 256 kbit/s, 48 kHz mono")
        << QStringLiteral("a.mp3")
        << QStringList{QStringLiteral("-ar"), QStringLiteral("48000"), QStringLiteral("-b:a"), QStringLiteral("256k")};
    QTest::newRow("MP3 of MPEG-2, 22.05 kHz")
        << QStringLiteral("a.mp3")
        << QStringList{QStringLiteral("-ar"), QStringLiteral("22050"), QStringLiteral("-b:a"), QStringLiteral("64k")};
    QTest::newRow("MP3 with variable bit rate")
        << QStringLiteral("a.mp3") << QStringList{QStringLiteral("-q:a"), QStringLiteral("2")};
    QTest::newRow("MP3 with an ID3v1 tag") << QStringLiteral("a.mp3")
                                           << QStringList{QStringLiteral("-write_id3v1"), QStringLiteral("1"),
                                                          QStringLiteral("-metadata"), QStringLiteral("title=Canção")};
    QTest::newRow("AAC in M4A") << QStringLiteral("a.m4a")
                                << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac")};
    QTest::newRow("AAC in MP4, a 44.1 kHz time scale")
        << QStringLiteral("a.mp4")
        << QStringList{QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-ar"), QStringLiteral("44100")};
    QTest::newRow("Opus in WebM") << QStringLiteral("a.webm")
                                  << QStringList{QStringLiteral("-c:a"), QStringLiteral("libopus")};
}

void TestMediaReaders::encoder_output_measures_as_ffprobe_measures_it() {
    QFETCH(QString, name);
    QFETCH(QStringList, encoding);
    // Without ffmpeg the rows are skipped, not failed, and the message names what is missing.
    const QString missing = test_media::missing_tools({QStringLiteral("ffmpeg")});
    if (!missing.isEmpty()) {
        QSKIP(qPrintable(missing));
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(name);
    // The encoding options stand after the input, so ffmpeg applies them to the output; with -ar
    // the 44.1 kHz tone is resampled. The output path has to come last.
    test_media::make_with_ffmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                             QStringLiteral("sine=frequency=440:sample_rate=44100"),
                                             QStringLiteral("-t"), QStringLiteral("7")} +
                                 encoding + QStringList{path});
    const QList<MediaDuration> probed = media_durations(test_media::ffprobe(), {path}, [] { return false; });
    // QVERIFY leaves the function on failure, so the value is there when it is dereferenced on the
    // next lines.
    QVERIFY(probed.at(0).seconds);
    const double expected = *probed.at(0).seconds;
    double read = 0;
    if (name.endsWith(u".mp3")) {
        const std::optional<Mp3Frames> frames = mp3_frames(path);
        QVERIFY(frames && frames->whole);
        read = frames->seconds;
        // The same file cut in its middle: the frames that are left, far from the whole length.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A second folder lets the cut copy keep the same name without overwriting the file it is
        // read from.
        QTemporaryDir cut_folder;
        const QString cut = written(cut_folder, name, file.read(file.size() / 2 + 7));
        const std::optional<Mp3Frames> cut_frames = mp3_frames(cut);
        QVERIFY(cut_frames && !cut_frames->whole);
        // Half of 7 seconds is 3.5, under the limit of about 4.2. The margin allows for tags and a
        // variable bit rate, where half the bytes are not exactly half the time.
        QVERIFY2(cut_frames->seconds < expected * 0.6, qPrintable(QString::number(cut_frames->seconds)));
    } else {
        // A reader that finds no length yields -1, which is far outside the tolerance below and so
        // fails the check.
        read = (name.endsWith(u".webm") ? webm_seconds(path) : mp4_sound_seconds(path)).value_or(-1);
    }
    // Within a frame or two of what ffprobe says, against the check's tolerance of half a second.
    QVERIFY2(std::abs(read - expected) < 0.06, qPrintable(QString::number(read) + u" / " + QString::number(expected)));
}

namespace {

// A JPEG's start: its start-of-image marker and a JFIF segment.
const QByteArray JPEG_START = QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20);

// A frame header of `marker` (0xC0 baseline, 0xC2 progressive) for `width` x `height`, three components.
QByteArray frame_header(unsigned char marker, int width, int height) {
    // The length 17 covers itself, the precision, both sides, the component count and 3 bytes for
    // each of three components. Height comes before width; each is split into two bytes, so 16000
    // becomes 0x3E, 0x80.
    const char bytes[] = {'\xFF',
                          static_cast<char>(marker),
                          0,
                          17,
                          8,
                          static_cast<char>(height >> 8),
                          static_cast<char>(height & 0xFF),
                          static_cast<char>(width >> 8),
                          static_cast<char>(width & 0xFF),
                          3};
    return QByteArray(bytes, sizeof(bytes)) + QByteArray(9, '\x11');
}

}  // namespace

void TestMediaReaders::a_jpeg_tells_its_size_in_its_frame_header_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");  // invalid: none told
    QTemporaryDir folder;
    // The bytes are read into memory here, as the folder and its picture are gone before the first
    // row runs.
    const QByteArray made = file_bytes(test_media::make_picture(folder.filePath(QStringLiteral("a.jpg")), 120, 90));
    QTest::newRow("a picture ffmpeg made") << made << QSize(120, 90);
    QTest::newRow("16000x16000 in a few bytes") << JPEG_START + frame_header(0xC0, 16000, 16000) << QSize(16000, 16000);
    // Unequal sides also reveal a reader that swaps width and height.
    QTest::newRow("progressive") << JPEG_START + frame_header(0xC2, 1280, 720) << QSize(1280, 720);
    QTest::newRow("fill bytes before the marker")
        << JPEG_START + QByteArray("\xFF\xFF") + frame_header(0xC0, 64, 48) << QSize(64, 48);
    // 0xC4 lies between the frame header markers but introduces Huffman tables; its segment must
    // be stepped over by its length.
    QTest::newRow("a table segment in the frame headers' range")
        << JPEG_START + QByteArray("\xFF\xC4\x00\x04\xC0\xC0", 6) + frame_header(0xC0, 64, 48) << QSize(64, 48);
    // Compressed data follows a scan marker, so the search stops there and the header behind it is
    // not used.
    QTest::newRow("the scan before any frame header")
        << JPEG_START + QByteArray("\xFF\xDA\x00\x08", 4) + frame_header(0xC0, 64, 48) << QSize();
    // Six bytes reach only as far as the first half of the height.
    QTest::newRow("the frame header cut short") << JPEG_START + frame_header(0xC0, 64, 48).left(6) << QSize();
    // The segment claims 65535 bytes, and the file ends right after that number.
    QTest::newRow("a segment longer than the file") << JPEG_START.left(4) + QByteArray("\xFF\xFF") << QSize();
    // A height of 0 means that it is given after the first scan, so no size can be told from the
    // header.
    QTest::newRow("a height told later") << JPEG_START + frame_header(0xC0, 64, 0) << QSize();
    // A valid frame header behind another format's signature must not be found: the start-of-image
    // marker is required first.
    QTest::newRow("no JPEG") << QByteArray("\x89PNG\r\n\x1a\n") + frame_header(0xC0, 64, 48) << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void TestMediaReaders::a_jpeg_tells_its_size_in_its_frame_header() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    // A default QSize is invalid, so "no size" and the rows' QSize() compare equal.
    QCOMPARE(jpeg_size(bytes).value_or(QSize()), size);
}

// A picture of 16000x16000 in a few KB: ffmpeg would take hundreds of MiB to decode it. The stand-in
// for ffmpeg marks each run.
void TestMediaReaders::a_cover_too_large_is_left_out_before_anything_decodes_it() {
#ifndef Q_OS_LINUX
    QSKIP("the stand-in is a shell script");
#else
    QTemporaryDir folder;
    const QString runs = folder.filePath(QStringLiteral("runs"));
    // The script appends a line to `runs` at each call, so that file's existence and length tell
    // whether and how often it was started.
    const QString ffmpeg =
        write_script(folder.filePath(QStringLiteral("ffmpeg")), "echo run >> '" + runs.toUtf8() + "'\n");
    const auto never = [] { return false; };
    QCOMPARE(CoverFile(JPEG_START + frame_header(0xC0, 16000, 16000), ffmpeg, never).path(), QString());
    // One pixel over the limit on one side is enough, even though the other side is small.
    QCOMPARE(CoverFile(JPEG_START + frame_header(0xC0, 2049, 720), ffmpeg, never).path(), QString());
    // An empty path alone could also come from a failed run; the absent file proves that ffmpeg
    // was not started.
    QVERIFY(!QFileInfo::exists(runs));
    // At the largest side taken, ffmpeg has its look.
    QVERIFY(!CoverFile(JPEG_START + frame_header(0xC0, 2048, 2048), ffmpeg, never).path().isEmpty());
    // Exactly one line: the accepted cover started the program once, and the two refused ones
    // added nothing.
    QCOMPARE(file_bytes(runs), QByteArray("run\n"));
#endif
}

QTEST_GUILESS_MAIN(TestMediaReaders)
#include "test_media_readers.moc"
