// Song container format: header bytes as the player reads them, header
// reading, key derivation, scrambling and the block shuffle.
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include "messagecapture.h"
#include "songdata.h"
#include "songfile_keys.h"
#include "testfiles.h"

namespace {

// Points into QString's UTF-16 storage, so the QString must outlive every use of the pointer.
const pf_char *units(const QString &s) {
    return reinterpret_cast<const pf_char *>(s.utf16());
}

// The path as UTF-16 code units, the form songdata_ReadHeader takes.
std::u16string wide(const QString &s) {
    return s.toStdU16String();
}

// Most significant byte first, the order in which the header stores its 32-bit fields.
void putBE32(QByteArray &b, int off, quint32 v) {
    b[off] = char(v >> 24);
    b[off + 1] = char(v >> 16);
    b[off + 2] = char(v >> 8);
    b[off + 3] = char(v);
}

// Each char is cast to quint8 first, so bytes of 0x80 and above do not sign-extend into the upper
// bits.
quint32 getBE32(const QByteArray &b, int off) {
    return (quint32(quint8(b[off])) << 24) | (quint32(quint8(b[off + 1])) << 16) |
           (quint32(quint8(b[off + 2])) << 8) | quint32(quint8(b[off + 3]));
}

// Independent bitwise CRC-16/XMODEM.
quint16 crcXmodem(const quint8 *data, int len) {
    // Polynomial 0x1021, initial value 0, no reflection and no final XOR: each byte goes into the
    // top of the register, followed by eight shifts.
    quint16 crc = 0;
    for (int i = 0; i < len; ++i) {
        crc ^= quint16(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

// The key bytes a song number must scramble with, from the build constants.
QByteArray expectedKeyBytes(qint32 number) {
    // The seed comes from the 14 constant bytes; the key is the number XOR the mask, with the
    // 16-bit seed ORed into the low half.
    const quint16 seed = crcXmodem(zephra_songkey::kSeedBytes, 14);
    const quint32 key = (quint32(number) ^ zephra_songkey::kKeyMask) | seed;
    QByteArray kb(4, 0);
    // Least significant byte first: a key of 0x12345678 gives 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        kb[i] = char((key >> (8 * i)) & 0xFF);
    return kb;
}

QByteArray xorWith(QByteArray data, const QByteArray &keyBytes) {
    for (int j = 0; j < data.size(); ++j)
        data[j] = char(data[j] ^ keyBytes[j % 4]);
    return data;
}

QByteArray writtenHeader(const SongFileContext &ctx) {
    // kSongHeaderSize zero bytes, which songdata_WriteHeader fills from the context's header
    // image.
    QByteArray out(kSongHeaderSize, 0);
    songdata_WriteHeader(&ctx, reinterpret_cast<unsigned char *>(out.data()));
    return out;
}

} // namespace

class TestSongData : public QObject {
    Q_OBJECT
private slots:
    // Runs before every other slot; the key functions tested below depend on the seed it sets up.
    void initTestCase() { QCOMPARE(songdata_InitKeySeed(), 0); }

    void headerBytes_data();
    void headerBytes();
    void fillKeepsHeaderBytesNotNamed();
    void readHeader_data();
    void readHeader();
    void keySeedIsCrc16Xmodem();
    void makeKey_data();
    void makeKey();
    void scramble_data();
    void scramble();
    void scrambleRekeys();
    void shuffleBlock();
    void shuffleHeadRoundTrip_data();
    void shuffleHeadRoundTrip();
    void missingArguments();
    void checkPartSizes_data();
    void checkPartSizes();
};

// total is part1 + 2048 + part2, counting the header between the parts; for example 1000 + 2048 +
// 96 = 3144.
void TestSongData::headerBytes_data() {
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("national");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("singer");
    QTest::addColumn<uint>("part1");
    QTest::addColumn<uint>("part2");
    QTest::addColumn<qint64>("total");

    QTest::newRow("song 1, title A") << 1 << 12 << 12 << "A"
                                     << "" << 0u << 0u << qint64(2048);
    QTest::newRow("song 123, empty singer")
        << 123 << 1 << 12 << QString::fromUtf8("Hát") << "" << 0u << 0u << qint64(2048);
    // 40 units are 80 bytes, more than the 64-byte title field, so the title is cut to 64 bytes.
    QTest::newRow("title of 40 code units")
        << 7 << 2 << 12 << QString(40, QChar(0x4E2D)) << "Singer" << 0u << 0u << qint64(2048);
    QTest::newRow("video header") << 99999 << 9 << 5 << "Clip"
                                  << "Band" << 0u << 0u << qint64(2048);
    QTest::newRow("cdg 1000 + 96") << 34 << 0 << 12 << "T"
                                   << "S" << 1000u << 96u << qint64(3144);
    // The full 32-bit song number is stored, but only the low byte of the national code: 0x1FF
    // gives 0xFF.
    QTest::newRow("national code above 255 keeps low byte") << 0x01020304 << 0x1FF << 12 << ""
                                                            << "" << 0u << 0u << qint64(2048);
    QTest::newRow("largest parts")
        << 1 << 12 << 12 << ""
        << "" << 0xFFFFF7FFu << 0xFFFFFFFFu << qint64(0xFFFFF7FFll + 2048 + 0xFFFFFFFFll);
}

// Every byte of the written header against a layout built by hand.
void TestSongData::headerBytes() {
    QFETCH(int, number);
    QFETCH(int, national);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, singer);
    QFETCH(uint, part1);
    QFETCH(uint, part2);
    QFETCH(qint64, total);

    // Value-initialised so that every field not set below starts at zero.
    SongFileContext ctx{};
    ctx.songNumber = number;
    ctx.nationalCode = national;
    ctx.songKind = kind;
    ctx.title = units(title);
    // Lengths are in bytes, two per code unit.
    ctx.titleLength = title.size() * 2;
    ctx.singer = units(singer);
    ctx.singerLength = singer.size() * 2;
    ctx.part1Size = part1;
    ctx.part2Size = part2;
    QCOMPARE(songdata_MakeKey(&ctx), 0);
    // FillHeader also sets totalSize from the part sizes, which is checked next.
    QCOMPARE(songdata_FillHeader(&ctx), 0);
    QCOMPARE(ctx.totalSize, total);

    // Big-endian song number at 0, national low byte at 4, kind at 9, title and singer byte
    // lengths at 10 and 11, then the title from byte 12 and the singer from byte 76, 64 bytes
    // each.
    QByteArray expected(2048, 0);
    putBE32(expected, 0, quint32(number));
    expected[4] = char(national & 0xFF);
    expected[9] = char(kind);
    const QByteArray t =
        QByteArray(reinterpret_cast<const char *>(title.utf16()), title.size() * 2).left(64);
    const QByteArray s =
        QByteArray(reinterpret_cast<const char *>(singer.utf16()), singer.size() * 2).left(64);
    expected[10] = char(t.size());
    expected[11] = char(s.size());
    expected.replace(12, t.size(), t);
    expected.replace(76, s.size(), s);
    // 2048 at offset 388 is the header size; part1 goes at 788, and a 1 at 1192.
    putBE32(expected, 388, 2048);
    putBE32(expected, 788, part1);
    putBE32(expected, 1192, 1);
    // The part 2 offset is part1 + 2048 as a 32-bit sum; in the largest-parts row 0xFFFFF7FF +
    // 2048 is exactly 0xFFFFFFFF.
    putBE32(expected, 2036, quint32(part1 + 2048u));
    putBE32(expected, 2040, part2);
    putBE32(expected, 2044, 1);

    const QByteArray written = writtenHeader(ctx);
    QCOMPARE(written.toHex(), expected.toHex());
    // Writing leaves the context's image in host order.
    QCOMPARE(ctx.header.songNumber, number);
}

// A header read earlier keeps the bytes that filling does not name.
void TestSongData::fillKeepsHeaderBytesNotNamed() {
    SongFileContext ctx{};
    // The initials rule is stored at byte 8 and reserved140 starts at byte 140, so its index 10
    // lands at byte 150; reservedWord is at 1188.
    ctx.header.initialsRule = 3;
    ctx.header.reserved140[10] = 0x77;
    ctx.header.reservedWord = 0x01020304;
    ctx.songNumber = 5;
    songdata_FillHeader(&ctx);
    const QByteArray written = writtenHeader(ctx);
    QCOMPARE(int(written[8]), 3);
    QCOMPARE(int(quint8(written[150])), 0x77);
    QCOMPARE(getBE32(written, 1188), 0x01020304u);
}

void TestSongData::readHeader_data() {
    QTest::addColumn<int>("fileSize"); // -1: no file
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("readErrorLines");

    QTest::newRow("whole header") << 2048 << 0 << 0;
    QTest::newRow("container longer than header") << 5000 << 0 << 0;
    // One byte short of a full header gives status 11 and logs one read error.
    QTest::newRow("2047 bytes") << 2047 << 11 << 1;
    QTest::newRow("empty file") << 0 << 11 << 1;
    // A missing file also gives 11 but logs no read-error line.
    QTest::newRow("missing file") << -1 << 11 << 0;
}

void TestSongData::readHeader() {
    QFETCH(int, fileSize);
    QFETCH(int, status);
    QFETCH(int, readErrorLines);

    const QString title = QStringLiteral("Title");
    SongFileContext src{};
    src.songNumber = 4321;
    src.nationalCode = 6;
    src.songKind = kSongKindCdg;
    src.title = units(title);
    src.titleLength = title.size() * 2;
    src.part1Size = 1000;
    src.part2Size = 2000;
    src.header.initialsRule = 2;
    songdata_FillHeader(&src);
    // A header followed by 3000 pattern bytes, so rows can cut the file at any size up to 5048.
    QByteArray bytes = writtenHeader(src) + patternBytes(3000, 9);

    QTemporaryDir dir;
    const QString path = dir.filePath("000123.ORV");
    if (fileSize >= 0)
        QVERIFY(writeFile(path, bytes.left(fileSize)));

    SongFileContext ctx{};
    // Values set beforehand show whether a failed read leaves the context untouched.
    ctx.songNumber = -7;
    ctx.header.part2Marker = 0xABCD;
    MessageCapture capture;
    QCOMPARE(songdata_ReadHeader(&ctx, wide(path).c_str()), status);
    QCOMPARE(capture.critical().filter("|file read error").size(), readErrorLines);
    // The logged line starts with the name of the function that failed.
    if (readErrorLines)
        QVERIFY(capture.critical().first().startsWith("E/songdata_ExtractHeader|"));
    if (status == 0) {
        QCOMPARE(ctx.songNumber, 4321);
        // On success the whole header image equals src.header byte for byte.
        QCOMPARE(std::memcmp(&ctx.header, &src.header, sizeof(SongHeader)), 0);
    } else {
        QCOMPARE(ctx.songNumber, -7); // untouched
        QCOMPARE(ctx.header.part2Marker, 0xABCDu);
    }
}

void TestSongData::keySeedIsCrc16Xmodem() {
    // The standard check string, whose CRC-16/XMODEM is 0x31C3, confirms crcXmodem before it is
    // used as the reference.
    const char check[] = "123456789";
    QCOMPARE(crcXmodem(reinterpret_cast<const quint8 *>(check), 9), quint16(0x31C3));
    QCOMPARE(songdata_KeySeed(), crcXmodem(zephra_songkey::kSeedBytes, 14));
}

void TestSongData::makeKey_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("1") << 1;
    QTest::newRow("34") << 34;
    QTest::newRow("999999") << 999999;
    // The largest positive song number.
    QTest::newRow("0x7fffffff") << 0x7FFFFFFF;
}

void TestSongData::makeKey() {
    QFETCH(int, number);
    SongFileContext ctx{};
    ctx.songNumber = number;
    QCOMPARE(songdata_MakeKey(&ctx), 0);
    const QByteArray kb = expectedKeyBytes(number);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(ctx.keyBytes), 4).toHex(), kb.toHex());
    // The context keeps the key byte-reversed.
    const quint32 reversed = (quint32(quint8(kb[0])) << 24) | (quint32(quint8(kb[1])) << 16) |
                             (quint32(quint8(kb[2])) << 8) | quint32(quint8(kb[3]));
    QCOMPARE(ctx.key, reversed);
}

void TestSongData::scramble_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("offset"); // start of the buffer inside a larger block
    // Lengths just below, at and above multiples of 4, 64 and 20480, so partial groups at the end
    // are covered.
    for (int len : {0, 1, 3, 4, 5, 63, 64, 65, 127, 20480, 20483})
        QTest::newRow(qPrintable(QString("%1 bytes").arg(len))) << len << 0;
    // Starting at offset 3 shows that the key phase counts from the buffer start, not from any
    // memory alignment.
    QTest::newRow("unaligned buffer") << 1000 << 3;
}

// Byte j is XORed with key byte j mod 4, whatever the length and alignment.
void TestSongData::scramble() {
    QFETCH(int, length);
    QFETCH(int, offset);
    SongFileContext ctx{};
    ctx.songNumber = 12;
    songdata_MakeKey(&ctx);

    // Eight spare bytes after the range catch any write past length.
    QByteArray block = patternBytes(length + offset + 8, 3);
    const QByteArray before = block;
    QCOMPARE(songdata_Scramble(&ctx, block.data() + offset, std::size_t(length)), 0);
    // Bytes before offset and after offset + length must be unchanged.
    const QByteArray expected = before.left(offset) +
                                xorWith(before.mid(offset, length), expectedKeyBytes(12)) +
                                before.mid(offset + length);
    QCOMPARE(block.toHex(), expected.toHex());
    // With 5 bytes, byte 4 wraps back to key byte 0.
    if (length == 5) {
        for (int j = 0; j < 5; ++j)
            QCOMPARE(quint8(block[j] ^ before[j]), ctx.keyBytes[j % 4]);
    }
}

// XOR with the same key twice gives the plain data back, so rekeying from song 12 to song 34 means
// undoing with the old key and then applying the new one.
void TestSongData::scrambleRekeys() {
    SongFileContext oldKey{}, newKey{};
    oldKey.songNumber = 12;
    newKey.songNumber = 34;
    songdata_MakeKey(&oldKey);
    songdata_MakeKey(&newKey);
    const QByteArray plain = patternBytes(20483, 5);

    QByteArray twice = plain;
    songdata_Scramble(&oldKey, twice.data(), std::size_t(twice.size()));
    QVERIFY(twice != plain);
    songdata_Scramble(&oldKey, twice.data(), std::size_t(twice.size()));
    QCOMPARE(twice, plain);

    QByteArray rekeyed = plain;
    songdata_Scramble(&oldKey, rekeyed.data(), std::size_t(rekeyed.size()));
    songdata_Scramble(&oldKey, rekeyed.data(), std::size_t(rekeyed.size()));
    songdata_Scramble(&newKey, rekeyed.data(), std::size_t(rekeyed.size()));
    QCOMPARE(rekeyed, xorWith(plain, expectedKeyBytes(34)));
}

void TestSongData::shuffleBlock() {
    const QByteArray in = patternBytes(kShuffleBlockSize, 11);
    const auto *src = reinterpret_cast<const unsigned char *>(in.constData());
    QByteArray shuffled(kShuffleBlockSize, 0), back(kShuffleBlockSize, 0);
    auto *sh = reinterpret_cast<unsigned char *>(shuffled.data());
    QCOMPARE(songdata_ShuffleBlock(src, sh), 0);
    for (int r : {0, 1, 127}) {
        const QByteArray rec = in.mid(r * 64, 64);
        // Each 64-byte record is split into four 16-byte quarters, stored in the order 0, 2, 3, 1;
        // the first, second and last records are checked.
        const QByteArray expected =
            rec.mid(0, 16) + rec.mid(32, 16) + rec.mid(48, 16) + rec.mid(16, 16);
        QCOMPARE(shuffled.mid(r * 64, 64).toHex(), expected.toHex());
    }
    QCOMPARE(songdata_UnshuffleBlock(sh, reinterpret_cast<unsigned char *>(back.data())), 0);
    QCOMPARE(back, in);

    // Shuffling twice gives the quarter order 0, 3, 1, 2, not the input, so unshuffling needs its
    // own function.
    QByteArray twice(kShuffleBlockSize, 0);
    songdata_ShuffleBlock(sh, reinterpret_cast<unsigned char *>(twice.data()));
    QVERIFY(twice != in);
}

void TestSongData::shuffleHeadRoundTrip_data() {
    QTest::addColumn<int>("fileSize");
    // Sizes around one 64-byte record and around the 8192-byte block.
    for (int size : {1, 63, 64, 65, 130, 8128, 8191, 8192, 8193, 30000})
        QTest::newRow(qPrintable(QString("%1 bytes").arg(size))) << size;
}

// The head of a video file as the copy stores it and the export restores it:
// the first min(size, 8192) bytes read, transformed, written back at the same
// length.
void TestSongData::shuffleHeadRoundTrip() {
    QFETCH(int, fileSize);
    const QByteArray file = patternBytes(fileSize, 21);
    const int head = qMin(fileSize, kShuffleBlockSize);

    QByteArray block(kShuffleBlockSize, 0); // zero-filled, then read into
    block.replace(0, head, file.left(head));
    QByteArray stored(kShuffleBlockSize, 0);
    QCOMPARE(songdata_ShuffleHead(reinterpret_cast<const unsigned char *>(block.constData()),
                                  reinterpret_cast<unsigned char *>(stored.data()),
                                  std::size_t(head)),
             0);
    // Only head bytes are stored.
    stored.truncate(head);

    // Whole records are stored as the block shuffle stores them; an incomplete
    // last record stays as read.
    QByteArray full(kShuffleBlockSize, 0);
    songdata_ShuffleBlock(reinterpret_cast<const unsigned char *>(block.constData()),
                          reinterpret_cast<unsigned char *>(full.data()));
    // For example, with a head of 130, two whole records cover 128 bytes and the last 2 bytes stay
    // as read.
    const int whole = head - head % 64;
    QCOMPARE(stored.left(whole).toHex(), full.left(whole).toHex());
    QCOMPARE(stored.mid(whole), file.mid(whole, head - whole));

    // Export: read the stored head back into a zero-filled block, in place.
    QByteArray exported(kShuffleBlockSize, 0);
    exported.replace(0, head, stored);
    auto *ex = reinterpret_cast<unsigned char *>(exported.data());
    // Source and target are the same buffer, so the unshuffle must work in place.
    QCOMPARE(songdata_UnshuffleHead(ex, ex, std::size_t(head)), 0);
    QCOMPARE(exported.left(head), file.left(head));
}

void TestSongData::missingArguments() {
    unsigned char block[kShuffleBlockSize] = {0};
    // FillHeader without a context returns 1; the block functions return 11 when a buffer is
    // missing.
    QCOMPARE(songdata_FillHeader(nullptr), 1);
    QCOMPARE(songdata_ShuffleBlock(nullptr, block), 11);
    QCOMPARE(songdata_UnshuffleBlock(block, nullptr), 11);
    QCOMPARE(songdata_ShuffleHead(block, nullptr, 10), 11);
}

// The part 2 offset is mp3 + 2048 and must fit in 32 bits: 0xFFFFF7FF + 2048 = 0xFFFFFFFF fits,
// while 0xFFFFF800 + 2048 = 2^32 does not; the cdg part alone may be up to 2^32 - 1.
void TestSongData::checkPartSizes_data() {
    QTest::addColumn<qint64>("mp3");
    QTest::addColumn<qint64>("cdg");
    QTest::addColumn<int>("status");
    QTest::newRow("small") << qint64(1000) << qint64(96) << 0;
    QTest::newRow("empty parts") << qint64(0) << qint64(0) << 0;
    QTest::newRow("cdg of 4 GiB - 1") << qint64(0) << qint64(0xFFFFFFFFll) << 0;
    QTest::newRow("cdg of 4 GiB") << qint64(0) << qint64(0x100000000ll) << 11;
    QTest::newRow("mp3 whose part 2 offset fits") << qint64(0xFFFFF7FFll) << qint64(0) << 0;
    QTest::newRow("mp3 whose part 2 offset does not fit")
        << qint64(0xFFFFF800ll) << qint64(0) << 11;
    // A negative size is rejected like an oversized one.
    QTest::newRow("negative size") << qint64(-1) << qint64(0) << 11;
}

void TestSongData::checkPartSizes() {
    QFETCH(qint64, mp3);
    QFETCH(qint64, cdg);
    QFETCH(int, status);
    QCOMPARE(songdata_CheckPartSizes(mp3, cdg), status);
}

// Creates a QCoreApplication without a GUI before running the slots.
QTEST_GUILESS_MAIN(TestSongData)
#include "test_songdata.moc"
