/*
 * Unpacks a zip of one file by reading it from its end: the end record leads to the central
 * directory, that to the entry's local header, and that to the data. Each step checks its own
 * block against what the step before it found, and throws ZipError at the first disagreement, so
 * the order of the calls in unpack_only_entry matters. The directory's figures then drive the
 * unpacking: they set how many bytes are read, cap how many are written, and give the size and CRC
 * that the result must match at the end.
 */
#include "single_entry_zip.h"

#include "base/system_failure.h"

#include <QByteArray>
#include <QIODevice>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace {

constexpr quint32 END_SIGNATURE = 0x06054b50;
constexpr quint32 CENTRAL_SIGNATURE = 0x02014b50;
constexpr quint32 LOCAL_SIGNATURE = 0x04034b50;
constexpr qint64 END_RECORD_SIZE = 22;
constexpr qint64 CENTRAL_HEADER_SIZE = 46;
constexpr qint64 LOCAL_HEADER_SIZE = 30;
constexpr qint64 MAX_COMMENT_SIZE = 0xFFFF;
// One entry's header with its name and extra fields takes a few hundred bytes.
constexpr qint64 MAX_DIRECTORY_SIZE = 64 * 1024;
constexpr quint32 ZIP64_MARK = 0xFFFFFFFF;  // a size or offset that lives in a Zip64 field instead
constexpr quint16 ZIP64_EXTRA = 0x0001;
constexpr quint16 STORED = 0;
constexpr quint16 DEFLATED = 8;
constexpr int MAX_VERSION_NEEDED = 20;  // 2.0: deflate; Zip64 and the newer methods need more
// Bits 1-2 (the deflater's level), 3 (sizes in a descriptor after the data) and 11 (UTF-8 name); every
// other bit is encryption or something this reader does not know.
constexpr quint16 KNOWN_FLAGS = 0x080E;
constexpr quint16 DATA_DESCRIPTOR_FLAG = 0x0008;
constexpr int HOST_MS_DOS = 0;
constexpr int HOST_UNIX = 3;
// 0x10 marks a folder and 0x08 a volume label, in the low byte of the attributes.
constexpr quint32 DOS_FOLDER_OR_LABEL = 0x18;
constexpr quint32 UNIX_TYPE_MASK = 0170000;
constexpr quint32 UNIX_REGULAR_FILE = 0100000;
constexpr quint32 UNIX_LINK = 0120000;
// Both the most that is read from the archive at once and the size of the buffer inflate fills, so
// memory use does not grow with the entry.
constexpr qint64 CHUNK_SIZE = 256 * 1024;

[[noreturn]] void refuse(const char* why) { throw ZipError(QString::fromUtf8(why)); }

// Little-endian fields of a block read whole; every read is inside it.
class Fields {
public:
    explicit Fields(QByteArray bytes) : bytes_(std::move(bytes)) {}
    qint64 size() const { return bytes_.size(); }
    // The lower byte comes first: the bytes 50 4b give 0x4b50.
    quint16 u16(qint64 at) const {
        check(at, 2);
        return quint16(byte(at) | byte(at + 1) << 8);
    }
    quint32 u32(qint64 at) const {
        check(at, 4);
        return quint32(byte(at)) | quint32(byte(at + 1)) << 8 | quint32(byte(at + 2)) << 16 |
               quint32(byte(at + 3)) << 24;
    }
    QByteArray slice(qint64 at, qint64 length) const {
        check(at, length);
        return bytes_.mid(at, length);
    }

private:
    unsigned byte(qint64 at) const { return static_cast<unsigned char>(bytes_.at(at)); }
    // Offsets and lengths come from 16-bit and 32-bit fields or small constants, so their sum
    // cannot overflow a qint64.
    void check(qint64 at, qint64 length) const {
        if (at < 0 || length < 0 || at + length > bytes_.size()) {
            refuse("o zip está malformado");
        }
    }
    QByteArray bytes_;
};

// A seek past the end of a file may succeed, so the length of what was read is what shows a block
// cut short. The Fields returned hold exactly `length` bytes.
Fields read_at(QIODevice& archive, qint64 at, qint64 length) {
    if (!archive.seek(at)) {
        refuse("o zip está malformado");
    }
    QByteArray bytes = archive.read(length);
    if (bytes.size() != length) {
        refuse("o zip está malformado");
    }
    return Fields(std::move(bytes));
}

// What the central directory states of the entry. Sizes and offsets are widened to 64 bits so that
// sums of 32-bit fields cannot wrap round and slip under a bound.
struct Entry {
    QByteArray name;
    quint16 flags = 0;
    quint16 method = 0;
    quint32 crc = 0;
    qint64 packed_size = 0;
    qint64 size = 0;
    qint64 local_header = 0;
};

struct Directory {
    qint64 offset = 0;  // where the central directory starts; the data lies before it
    qint64 size = 0;
    Entry entry;
};

// The end record: the last one that the file ends with, its comment included.
Directory end_record(QIODevice& archive) {
    const qint64 archive_size = archive.size();
    if (archive_size < END_RECORD_SIZE) {
        refuse("o arquivo baixado não é um zip");
    }
    // The record takes 22 bytes and its comment at most 65535, so it begins within the last 65557
    // bytes; a shorter archive is read whole, with tail_start 0.
    const qint64 tail_size = std::min(archive_size, END_RECORD_SIZE + MAX_COMMENT_SIZE);
    const qint64 tail_start = archive_size - tail_size;
    const Fields tail = read_at(archive, tail_start, tail_size);
    // Starts where a record without a comment would lie and walks back from there, which keeps the
    // reads at `at` + 20 inside the tail.
    for (qint64 at = tail_size - END_RECORD_SIZE; at >= 0; --at) {
        // The comment must reach exactly to the end of the file: in a tail of 122 bytes, a record
        // at 90 must state a comment of 122 - 90 - 22 = 10. Signature bytes that turn up by chance
        // rarely meet this, and the search goes on past them.
        if (tail.u32(at) != END_SIGNATURE || tail.u16(at + 20) != tail_size - at - END_RECORD_SIZE) {
            continue;
        }
        // The number of this disk and of the disk where the directory starts; both are 0 in an
        // archive of one part.
        if (tail.u16(at + 4) != 0 || tail.u16(at + 6) != 0) {
            refuse("o zip está dividido em partes");
        }
        const quint16 entries_here = tail.u16(at + 8);
        if (entries_here != tail.u16(at + 10)) {
            refuse("o zip está malformado");
        }
        if (entries_here == 0) {
            refuse("o zip não traz nenhum arquivo");
        }
        if (entries_here > 1) {
            refuse("o zip traz mais arquivos do que o esperado");
        }
        const qint64 directory_size = tail.u32(at + 12);
        // Counted from the start of the file, so an archive with other bytes put before it, its
        // offsets left as they were, fails the sum below.
        const qint64 directory_offset = tail.u32(at + 16);
        // The directory ends where this record begins: nothing hides between them (a Zip64 record would).
        if (directory_size < CENTRAL_HEADER_SIZE || directory_size > MAX_DIRECTORY_SIZE ||
            directory_offset + directory_size != tail_start + at) {
            refuse("o zip está malformado");
        }
        // The entry stays blank here; unpack_only_entry fills it from central_entry before
        // data_start reads it.
        return {directory_offset, directory_size, {}};
    }
    refuse("o arquivo baixado não é um zip");
}

// A name is a relative path of plain components that stays in the folder it is unpacked into.
void check_name(const QByteArray& name) {
    static const QRegularExpression drive(QStringLiteral("\\A[A-Za-z]:"));
    if (name.isEmpty()) {
        refuse("o zip está malformado");
    }
    // Latin-1 turns each byte into one character, so no name fails to convert, and the ASCII
    // characters looked for here are the same in UTF-8.
    const QString text = QString::fromLatin1(name);
    // Split into components, "a/../b" is refused while "a..b" passes. A drive needs its own test
    // because "C:x" has no leading slash.
    if (name.contains('\\') || name.startsWith('/') || drive.match(text).hasMatch() ||
        text.split(u'/').contains(QStringLiteral(".."))) {
        refuse("o zip traz um caminho que sai da pasta");
    }
    if (name.endsWith('/')) {
        refuse("o zip traz uma pasta em vez de um arquivo");
    }
}

// The extra fields must fill their room exactly; a Zip64 one means sizes this reader does not take.
void check_extra(const Fields& header, qint64 at, qint64 length) {
    const qint64 end = at + length;
    // A field is a 2-byte id, a 2-byte length and its data, so each turn moves on by at least 4
    // and the loop ends. A field with 5 bytes of data fills a room of 9; one to three bytes left
    // over cannot hold a field and are refused.
    while (at < end) {
        const quint16 id = header.u16(at);
        const qint64 field_end = at + 4 + header.u16(at + 2);
        if (field_end > end) {
            refuse("o zip está malformado");
        }
        if (id == ZIP64_EXTRA) {
            refuse("o zip usa um formato que o programa não lê (Zip64)");
        }
        at = field_end;
    }
}

void check_kind(quint16 made_by, quint32 attributes) {
    // The high byte names the system whose rules the upper half of the attributes follows; the low
    // byte is the version of the format.
    const int host = made_by >> 8;
    if (host != HOST_MS_DOS && host != HOST_UNIX) {
        refuse("o zip foi feito num sistema que o programa não conhece");
    }
    if ((attributes & DOS_FOLDER_OR_LABEL) != 0) {
        refuse("o zip traz uma pasta em vez de um arquivo");
    }
    // The Unix mode lies in the upper 16 bits: 0x81A40000 gives 0x81A4, octal 0100644, whose type
    // is 0100000, a regular file.
    const quint32 type = (attributes >> 16) & UNIX_TYPE_MASK;
    if (host == HOST_UNIX && type == UNIX_LINK) {
        refuse("o zip traz um link em vez de um arquivo");
    }
    // A type of 0 passes, as the mode then says nothing of the kind of file.
    if (host == HOST_UNIX && type != 0 && type != UNIX_REGULAR_FILE) {
        refuse("o zip traz algo que não é um arquivo comum");
    }
}

Entry central_entry(QIODevice& archive, const Directory& directory, const QString& name, qint64 max_bytes) {
    // end_record has held the size between 46 bytes and 64 KiB, so the fixed fields read below lie
    // inside the block and the read stays small.
    const Fields header = read_at(archive, directory.offset, directory.size);
    if (header.u32(0) != CENTRAL_SIGNATURE) {
        refuse("o zip está malformado");
    }
    const qint64 name_length = header.u16(28);
    const qint64 extra_length = header.u16(30);
    const qint64 comment_length = header.u16(32);
    // Exactly one header fills the directory.
    if (CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length > header.size()) {
        refuse("o zip está malformado");
    }
    if (CENTRAL_HEADER_SIZE + name_length + extra_length + comment_length < header.size()) {
        refuse("o zip traz mais arquivos do que o esperado");
    }
    Entry entry;
    entry.name = header.slice(CENTRAL_HEADER_SIZE, name_length);
    // Before the comparison with the expected name, so that a path that climbs or a folder is
    // refused with its own reason.
    check_name(entry.name);
    check_kind(header.u16(4), header.u32(38));
    if (entry.name != name.toUtf8()) {
        refuse("o zip não traz o arquivo esperado");
    }
    check_extra(header, CENTRAL_HEADER_SIZE + name_length, extra_length);
    // The low byte holds the version times ten, 20 for 2.0; the high byte is left out of the
    // comparison.
    if ((header.u16(6) & 0xFF) > MAX_VERSION_NEEDED) {
        refuse("o zip usa um formato que o programa não lê");
    }
    entry.flags = header.u16(8);
    if ((entry.flags & ~KNOWN_FLAGS) != 0) {
        refuse("o zip está cifrado ou usa um formato que o programa não lê");
    }
    entry.method = header.u16(10);
    if (entry.method != STORED && entry.method != DEFLATED) {
        refuse("o zip usa uma compressão que o programa não lê");
    }
    entry.crc = header.u32(16);
    const quint32 packed_size = header.u32(20);
    const quint32 size = header.u32(24);
    const quint32 local_header = header.u32(42);
    // Offset 34 is the disk the entry starts on, 0 in an archive of one part.
    if (packed_size == ZIP64_MARK || size == ZIP64_MARK || local_header == ZIP64_MARK || header.u16(34) != 0) {
        refuse("o zip usa um formato que o programa não lê (Zip64)");
    }
    entry.packed_size = packed_size;
    entry.size = size;
    entry.local_header = local_header;
    // Checked on the stated size before any output; Unpacker then never writes past that size, so
    // `max_bytes` bounds the real output too.
    if (entry.size > max_bytes) {
        refuse("o conteúdo do zip passa do tamanho máximo");
    }
    if (entry.method == STORED && entry.packed_size != entry.size) {
        refuse("o zip está malformado");
    }
    return entry;
}

// Where the entry's data begins, once its local header agrees with the directory.
qint64 data_start(QIODevice& archive, const Directory& directory) {
    const Entry& entry = directory.entry;
    // The local header must lie wholly before the directory, or the read below would take
    // directory bytes for it.
    if (entry.local_header + LOCAL_HEADER_SIZE > directory.offset) {
        refuse("o zip está malformado");
    }
    const Fields local = read_at(archive, entry.local_header, LOCAL_HEADER_SIZE);
    const qint64 name_length = local.u16(26);
    const qint64 extra_length = local.u16(28);
    // Uses the local header's own lengths, since its extra fields may differ from the directory's.
    // A header at 0 with a 10-byte name and no extra fields puts the data at 0 + 30 + 10 = 40.
    const qint64 start = entry.local_header + LOCAL_HEADER_SIZE + name_length + extra_length;
    if (local.u32(0) != LOCAL_SIGNATURE || local.u16(6) != entry.flags || local.u16(8) != entry.method ||
        start + entry.packed_size > directory.offset) {
        refuse("o zip está malformado");
    }
    // Without a descriptor the local header states the CRC and the sizes itself; with one it may leave any of
    // them zero (Info-ZIP states only the size).
    const bool descriptor = (entry.flags & DATA_DESCRIPTOR_FLAG) != 0;
    // With a descriptor a zero passes, but any other value must still match the directory's, which
    // is the one used from here on.
    const auto agrees = [&](qint64 at, qint64 stated) {
        return local.u32(at) == stated || (descriptor && local.u32(at) == 0);
    };
    if (!agrees(14, entry.crc) || !agrees(18, entry.packed_size) || !agrees(22, entry.size)) {
        refuse("o zip está malformado");
    }
    // Read only after the bounds above hold, so the name and extra fields lie before the
    // directory. The directory's name is not empty, so a local header without one fails the
    // comparison.
    const Fields names = read_at(archive, entry.local_header + LOCAL_HEADER_SIZE, name_length + extra_length);
    if (names.slice(0, name_length) != entry.name) {
        refuse("o zip está malformado");
    }
    check_extra(names, name_length, extra_length);
    return start;
}

// Copies or inflates the entry's data to `out`, never past its stated size, and checks what came out.
class Unpacker {
public:
    // Negative window bits tell zlib that the data is raw deflate, as zip stores it, without
    // zlib's header and checksum. `entry` and `out` are kept by reference and must outlive this
    // object.
    Unpacker(const Entry& entry, QIODevice& out) : entry_(entry), out_(out) {
        if (entry_.method == DEFLATED && inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
            refuse("não há memória para descompactar o zip");
        }
    }
    ~Unpacker() {
        if (entry_.method == DEFLATED) {
            inflateEnd(&stream_);
        }
    }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    // Takes the packed data in order, in pieces of any size up to CHUNK_SIZE; the inflate state
    // carries over from one piece to the next.
    void take(const QByteArray& packed) {
        if (entry_.method == STORED) {
            give(packed);
            return;
        }
        // The stream ended in an earlier piece, so this one lies wholly past its end.
        if (ended_) {
            refuse("o conteúdo do zip não confere com o que ele declara");
        }
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
        stream_.avail_in = static_cast<uInt>(packed.size());
        QByteArray unpacked(CHUNK_SIZE, Qt::Uninitialized);
        while (stream_.avail_in > 0 && !ended_) {
            stream_.next_out = reinterpret_cast<Bytef*>(unpacked.data());
            stream_.avail_out = static_cast<uInt>(unpacked.size());
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK && result != Z_STREAM_END) {
                refuse("o conteúdo do zip está danificado");
            }
            ended_ = result == Z_STREAM_END;
            // avail_out is the room left unused: 262000 of 262144 means that 144 bytes came out.
            give(unpacked.left(unpacked.size() - qint64(stream_.avail_out)));
        }
        // Data past the end of the deflated stream is no part of the file.
        if (ended_ && stream_.avail_in > 0) {
            refuse("o conteúdo do zip não confere com o que ele declara");
        }
    }

    // To be called after the last piece: data that ends too early, or has the wrong CRC, shows
    // only here. An empty stored entry passes with size 0 and CRC 0.
    void finish() const {
        if ((entry_.method == DEFLATED && !ended_) || written_ != entry_.size || crc_ != entry_.crc) {
            refuse("o conteúdo do zip não confere com o que ele declara");
        }
    }

private:
    void give(const QByteArray& bytes) {
        if (bytes.isEmpty()) {
            return;
        }
        // Tested before the write, so a small archive that inflates without end is stopped at the
        // stated size.
        if (written_ + bytes.size() > entry_.size) {
            refuse("o conteúdo do zip não confere com o que ele declara");
        }
        // A short write counts as a failure; going on would leave a hole that the CRC, taken from
        // `bytes`, would not show.
        if (out_.write(bytes) != bytes.size()) {
            throw ZipError(file_failure_text(last_system_error(), out_.errorString()));
        }
        written_ += bytes.size();
        crc_ = quint32(crc32(crc_, reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size())));
    }

    const Entry& entry_;
    QIODevice& out_;
    z_stream stream_{};
    bool ended_ = false;
    qint64 written_ = 0;
    quint32 crc_ = 0;
};

}  // namespace

// `out` holds a checked file only once this returns: pieces written before a throw stay there, for
// the caller to discard.
void unpack_only_entry(QIODevice& archive, const QString& name, qint64 max_bytes, QIODevice& out,
                       const std::function<bool()>& cancelled) {
    // zlib counts its input and output in uInt, so a chunk must fit one for the casts in Unpacker
    // to lose nothing.
    static_assert(CHUNK_SIZE <= std::numeric_limits<uInt>::max());
    Directory directory = end_record(archive);
    directory.entry = central_entry(archive, directory, name, max_bytes);
    const qint64 start = data_start(archive, directory);
    Unpacker unpacker(directory.entry, out);
    if (!archive.seek(start)) {
        refuse("o zip está malformado");
    }
    // 600000 packed bytes come as 262144, 262144 and 75712 when each read is full; a shorter read
    // just takes more turns, as `left` drops by what came.
    for (qint64 left = directory.entry.packed_size; left > 0;) {
        // Asked before each piece; an empty function means that nothing can cancel. A cancel
        // leaves as a ZipError, like a refusal.
        if (cancelled && cancelled()) {
            refuse("o download foi cancelado");
        }
        const QByteArray packed = archive.read(std::min(left, CHUNK_SIZE));
        // The end of the file or a read error; without this `left` would never reach 0.
        if (packed.isEmpty()) {
            refuse("o zip está malformado");
        }
        left -= packed.size();
        unpacker.take(packed);
    }
    unpacker.finish();
}
