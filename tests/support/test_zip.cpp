/*
 * Builds a zip archive in memory in one pass over the entries. Each entry's local header and data
 * go straight into the archive, while its central directory record gathers in a second buffer,
 * appended after the last entry and closed by the end record. Values an entry states replace the
 * computed ones unchecked, so the headers can contradict the data.
 */
#include "test_zip.h"

#include <zlib.h>

namespace {

// Low byte first, as zip stores numbers; bits above the lowest 16 are dropped.
void put16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04, "PK" and 3, 4.
void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Negative window bits give a raw deflate stream without zlib's header and checksum, the form
// zip's method 8 holds.
QByteArray deflated(const QByteArray& data) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        qFatal("deflateInit2 failed");
    }
    // Room for the worst case, so that a single deflate call with Z_FINISH can reach the end of
    // the stream.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        qFatal("deflate failed");
    }
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

}  // namespace

QByteArray info_zip_extra() {
    QByteArray extra;
    put16(extra, 0x5455);  // "UT": a modification time
    put16(extra, 5);
    extra.append(char(1));
    put32(extra, 1767225600);
    put16(extra, 0x7875);  // "ux": user and group 1000
    // The bytes that follow: version 1, then two ids of a length byte and four bytes each, 1 + 2 *
    // 5 = 11.
    put16(extra, 11);
    extra.append(char(1));
    extra.append(char(4));
    put32(extra, 1000);
    extra.append(char(4));
    put32(extra, 1000);
    return extra;
}

QByteArray make_test_zip(const QList<TestZipEntry>& entries, const QByteArray& comment) {
    QByteArray zip;
    QByteArray directory;
    for (const TestZipEntry& entry : entries) {
        // Any method but 8 leaves the data as it is, though the headers still carry that method's
        // number.
        const QByteArray packed = entry.method == 8 ? deflated(entry.data) : entry.data;
        const quint32 crc = entry.stated_crc.value_or(
            quint32(crc32(0, reinterpret_cast<const Bytef*>(entry.data.constData()), uInt(entry.data.size()))));
        const quint32 size = entry.stated_size.value_or(quint32(entry.data.size()));
        // Taken before the local header is written: after a first entry "deno" with 10 stored
        // bytes and no extra, the next offset is 30 + 4 + 10 = 44.
        const quint32 offset = quint32(zip.size());
        const QByteArray local_name = entry.local_name.value_or(entry.name);

        const quint16 flags = entry.flags | (entry.descriptor ? 0x0008 : 0);
        put32(zip, 0x04034b50);
        put16(zip, entry.version_needed);
        put16(zip, flags);
        put16(zip, entry.method);
        put32(zip, 0);  // time and date
        put32(zip, entry.descriptor ? 0 : crc);
        put32(zip, entry.descriptor ? 0 : quint32(packed.size()));
        put32(zip, size);
        put16(zip, quint32(local_name.size()));
        put16(zip, quint32(entry.extra.size()));
        zip += local_name;
        zip += entry.extra;
        zip += packed;
        if (entry.descriptor) {
            put32(zip, 0x08074b50);
            put32(zip, crc);
            put32(zip, quint32(packed.size()));
            put32(zip, size);
        }

        put32(directory, 0x02014b50);
        put16(directory, entry.made_by);
        put16(directory, entry.version_needed);
        put16(directory, flags);
        put16(directory, entry.method);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, quint32(packed.size()));
        put32(directory, size);
        // The directory keeps the entry's own name even where the local header got another.
        put16(directory, quint32(entry.name.size()));
        put16(directory, quint32(entry.extra.size()));
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.external_attributes);
        put32(directory, offset);
        directory += entry.name;
        directory += entry.extra;
    }
    // Must be read before the directory is appended, since it marks where the directory starts.
    const quint32 directory_offset = quint32(zip.size());
    zip += directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, quint32(entries.size()));
    put16(zip, quint32(entries.size()));
    put32(zip, quint32(directory.size()));
    put32(zip, directory_offset);
    put16(zip, quint32(comment.size()));
    zip += comment;
    return zip;
}
