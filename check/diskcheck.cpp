#include "diskcheck.h"
#include "songnumber.h"

#include "bookswap.h"
#include "bookwriter.h"
#include "core_api.h"
#include "db_statement.h"
#include "db_store.h"
#include "diskproblem.h"
#include "diskwalk.h"
#include "headerreads.h"
#include "pf_file.h"

#include "songchange.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "songheader.h"
#include "videoformat.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The number of a song file name: six digits and the extension (".ORV" or
// ".BMV", any letter case), else -1.
std::int32_t songFileNumber(const QString &name, QLatin1String extension) {
    if (name.size() != 10 || !name.endsWith(extension, Qt::CaseInsensitive))
        return -1;
    std::int32_t n = 0;
    for (int i = 0; i < 6; ++i) {
        const QChar c = name.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        n = n * 10 + (c.unicode() - '0');
    }
    return n;
}

const QRegularExpression &leadingNumber() {
    static const QRegularExpression re(QStringLiteral("^(\\d{6})"));
    return re;
}

// The number a file name carries: its first six characters when they are
// digits, else 0.
std::int32_t numberInName(const QString &name) {
    const QRegularExpressionMatch m = leadingNumber().match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QString songPathOf(std::int32_t n) {
    return songpath_HeaderRel(n);
}

QString dataPathOf(std::int32_t n) {
    return songpath_DataRel(n);
}

// Whether a path lies in a folder of the song layout: "SONG/dddddd/ddddd/
// dddd/<name>" (song) or "MTV<d...>/ddddd/dddd/<name>", the top folder in any
// letter case, d any decimal digit.
bool inSongLayout(const QString &rel, bool song) {
    const QChar *p = rel.constData();
    const QChar *const end = p + rel.size();
    const auto digits = [&p, end](int count) {
        // count < 0: one or more.
        const QChar *const from = p;
        while (p < end && p->isDigit() && (count < 0 || p - from < count))
            ++p;
        const bool ok = count < 0 ? p > from : p - from == count;
        if (!ok || p == end || *p != QLatin1Char('/'))
            return false;
        ++p;
        return true;
    };
    const QLatin1String top = song ? QLatin1String("SONG/") : QLatin1String("MTV");
    if (!rel.startsWith(top, Qt::CaseInsensitive))
        return false;
    p += top.size();
    if (!(song ? digits(6) : digits(-1)) || !digits(5) || !digits(4) || p == end)
        return false;
    for (; p < end; ++p)
        if (*p == QLatin1Char('/'))
            return false;
    return true;
}

bool isLeftover(const QString &name) {
    return file_IsCopyLeftover(name.toUtf8().constData());
}

// A set of song numbers: one bit each for 0..999999, nothing outside.
class NumberSet {
public:
    NumberSet() : bits_(std::size_t(kSongNumberMax) + 1, false) {}
    void insert(std::int32_t n) {
        if (n >= 0 && n <= kSongNumberMax)
            bits_[std::size_t(n)] = true;
    }
    bool contains(std::int32_t n) const {
        return n >= 0 && n <= kSongNumberMax && bits_[std::size_t(n)];
    }

private:
    static constexpr std::int32_t kSongNumberMax = 999999;
    std::vector<bool> bits_;
};

// A container found in the folder of its number.
struct Container {
    QString rel;
    QString abs;
    std::int32_t nameNo = 0;
    std::int32_t claimedNo = 0; // the header's number when readable, else the name's
    bool readable = false;
    bool sound = false; // readable, undamaged, number as named
    int kind = -1;
    int national = 0;
    QString title, singer;
    bool titleFull = false, singerFull = false; // the text fills its field (may be cut)
};

enum class HeaderVerdict { Sound, Unreadable, Damaged, Truncated };

struct HeaderCheck {
    HeaderVerdict verdict = HeaderVerdict::Sound;
    QString detail;
    std::int32_t headerNo = 0;
    int kind = -1;
    int national = 0;
    QString title, singer;
    bool titleFull = false, singerFull = false;
};

QString sizeText(std::int64_t bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

// How much of a stored video data file shows its format: every recognised
// format shows within its first 389 bytes.
constexpr int kSniffBytes = 512;

// The format of a stored video data file from its first kSniffBytes bytes
// (read by a HeaderStream), as videoformat_OfStoredFile reads it; empty when
// not recognised.
QByteArray sniffData(const HeaderRead &read) {
    const std::size_t got = std::size_t(std::min(read.head.size(), kSniffBytes));
    if (!read.readable)
        return QByteArray();
    return videoformat_OfStoredHead(reinterpret_cast<const unsigned char *>(read.head.constData()),
                                    got);
}

// Checks what the container's header (its first 2048 bytes, read by a
// HeaderStream) says against the file.
HeaderCheck checkHeader(const HeaderRead &read) {
    HeaderCheck check;
    unsigned char image[kSongHeaderSize];
    const std::int64_t fileSize = read.size;
    if (!read.readable) {
        check.verdict = HeaderVerdict::Unreadable;
        check.detail = QStringLiteral("header cannot be read (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(read.error)));
        return check;
    }
    if (read.head.size() < int(sizeof image)) {
        check.verdict = HeaderVerdict::Unreadable;
        check.detail = QStringLiteral("header cannot be read: the file holds only %1")
                           .arg(sizeText(std::int64_t(read.head.size())));
        return check;
    }
    std::memcpy(image, read.head.constData(), sizeof image);
    songdata_SwapHeader(image);
    SongHeader h;
    std::memcpy(&h, image, sizeof h);
    check.headerNo = h.songNumber;
    check.kind = h.songKind;
    check.national = static_cast<std::int8_t>(h.nationalCode);
    // The texts as the rebuild reads them (8-bit or UTF-16, up to a zero).
    const bool eightBit = songheader_EightBitTexts(check.national, h.songKind);
    const auto text = [eightBit](const std::uint8_t *field, int length) {
        const auto *bytes = reinterpret_cast<const char *>(field);
        const std::size_t size = std::size_t(std::min(length, kHeaderTextBytes));
        return eightBit ? songheader_DecodeWindows1252(bytes, size)
                        : songheader_DecodeUtf16(bytes, size);
    };
    check.title = text(h.title, h.titleLength);
    check.singer = text(h.singer, h.singerLength);
    check.titleFull = h.titleLength >= kHeaderTextBytes;
    check.singerFull = h.singerLength >= kHeaderTextBytes;

    QStringList damage;
    if (h.part1Marker != 1 || h.part2Marker != 1)
        damage << QStringLiteral("part markers %1 and %2 (expected 1 and 1)")
                      .arg(h.part1Marker)
                      .arg(h.part2Marker);
    if (h.titleLength > 64 || h.singerLength > 64)
        damage << QStringLiteral("text lengths %1 and %2 (at most 64)")
                      .arg(h.titleLength)
                      .arg(h.singerLength);
    if (h.part1Offset != std::uint32_t(kSongHeaderSize))
        damage << QStringLiteral("part 1 offset %1 (expected 2048)").arg(h.part1Offset);

    const std::int64_t described =
        std::int64_t(kSongHeaderSize) + std::int64_t(h.part1Size) + std::int64_t(h.part2Size);
    switch (h.songKind) {
    case kSongKindCdg:
        if (std::int64_t(h.part2Offset) != std::int64_t(kSongHeaderSize) + h.part1Size)
            damage << QStringLiteral("part 2 offset %1 (expected %2)")
                          .arg(h.part2Offset)
                          .arg(std::int64_t(kSongHeaderSize) + h.part1Size);
        if (damage.isEmpty() && fileSize < described) {
            check.verdict = HeaderVerdict::Truncated;
            check.detail = QStringLiteral("CDG parts truncated: the file holds %1, the header "
                                          "describes %2 (MP3 %3, CDG %4)")
                               .arg(sizeText(fileSize), sizeText(described))
                               .arg(h.part1Size)
                               .arg(h.part2Size);
            return check;
        }
        if (fileSize > described)
            damage << QStringLiteral("size fields describe %1 but the file holds %2")
                          .arg(sizeText(described), sizeText(fileSize));
        break;
    case kSongKindVideo:
    case 6:
        if (h.part1Size != 0 || h.part2Size != 0 || h.part2Offset != std::uint32_t(kSongHeaderSize))
            damage << QStringLiteral("video header with part sizes %1 and %2, part 2 offset %3")
                          .arg(h.part1Size)
                          .arg(h.part2Size)
                          .arg(h.part2Offset);
        if (fileSize != kSongHeaderSize)
            damage << QStringLiteral("video header file of %1 (expected 2048)")
                          .arg(sizeText(fileSize));
        break;
    case 0:
        break; // a MIDI song of another tool: its parts are not ours to judge
    default:
        damage << QStringLiteral("unknown song kind %1").arg(h.songKind);
        break;
    }
    if (!damage.isEmpty()) {
        check.verdict = HeaderVerdict::Damaged;
        check.detail = QStringLiteral("damaged header: ") + damage.join(QStringLiteral("; "));
    }
    return check;
}

bool isVideoKind(int kind) {
    return kind == kSongKindVideo || kind == 6;
}

// A code column as the book keeps it ("0012", "-056"): its number, or
// kNoCode when the text is missing or not a number.
constexpr int kNoCode = INT32_MIN;
int codeOf(const unsigned char *text) {
    if (!text)
        return kNoCode;
    const bool negative = *text == '-';
    const unsigned char *p = negative ? text + 1 : text;
    int value = 0, digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 9; ++p, ++digits)
        value = value * 10 + (*p - '0');
    return digits == 0 || *p != '\0' ? kNoCode : negative ? -value : value;
}

QString codeText(int code) {
    return code == kNoCode ? QStringLiteral("no number")
                           : QStringLiteral("%1").arg(code, 4, 10, QLatin1Char('0'));
}

struct BookRow {
    std::int32_t songNo = 0;
    int type = kNoCode, national = kNoCode;
    QString title, singer;
};

struct BookRows {
    bool ok = false;
    QString error;
    QVector<BookRow> songs; // ORV_SongData, by number
    QHash<std::int32_t, QByteArray> extensions;
};

BookRows readBook(sqlite3 *db) {
    BookRows book;
    if (!db) {
        book.error = QStringLiteral("no database open");
        return book;
    }
    const char *queries[2] = {"SELECT songNo, SongType, National_Code, Index_Title, Index_Singer "
                              "FROM ORV_SongData ORDER BY songNo",
                              "SELECT songNo, Extension FROM ORV_Extension"};
    for (int q = 0; q < 2; ++q) {
        DbStatement rows(db, queries[q]);
        sqlite3_stmt *stmt = rows.get();
        DbStep step;
        while ((step = rows.next()) == DbStep::Row) {
            const std::int32_t n = sqlite3_column_int(stmt, 0);
            if (q == 0)
                book.songs.push_back({n, codeOf(sqlite3_column_text(stmt, 1)),
                                      codeOf(sqlite3_column_text(stmt, 2)), rows.text(3),
                                      rows.text(4)});
            else
                book.extensions.insert(n, QByteArray(rows.utf8(1)));
        }
        // A book that could not be read to its end is not a shorter book.
        if (step == DbStep::Error) {
            book.error = QString::fromUtf8(sqlite3_errmsg(db));
            return book;
        }
    }
    book.ok = true;
    return book;
}

// What the thread reading the book found: the engine's check (empty when
// sound) and the rows.
struct BookState {
    QString damage;
    BookRows rows;
};

// Enters the rows of songs missing from the book, from their headers as the
// rebuild enters them, and the missing extension rows of video songs, read
// from their data files as the rebuild reads them. A song whose header is not
// sound (unreadable, damaged, another number, claimed twice) gets no row: the
// row would describe another song or none.
void repairBook(sqlite3 *db, const QString &root, const QVector<Container> &containers,
                const QVector<std::pair<int, int>> &missingRows,
                QHash<std::int32_t, int> &missingExtensions, QVector<Finding> &findings) {
    {
        QVector<int> entered; // findings repaired by the rows of this group
        BookWriter writer(db);
        for (const auto &missing : missingRows) {
            const Container &c = containers[missing.second];
            if (!c.sound || !writer.ready())
                continue;
            SongInfo info;
            if (ORV_Karaoke_ReadSongHeader(QFile::encodeName(c.abs).left(1023).constData(),
                                           &info) != 0)
                continue;
            const SongRowValues row = songheader_RowValues(info);
            const int extensionFinding = missingExtensions.value(c.nameNo, -1);
            QByteArray extension;
            if (row.songType == kSongTypeVideo && extensionFinding >= 0)
                extension = videoformat_Extension(root, c.nameNo);
            if (!writer.insert(row, extension.isEmpty() ? nullptr : extension.constData()))
                continue;
            entered.push_back(missing.first);
            if (!extension.isEmpty()) {
                entered.push_back(extensionFinding);
                missingExtensions.remove(c.nameNo);
            }
        }
        if (writer.commit())
            for (const int i : entered)
                findings[i].fixed = true;
    }
    for (auto it = missingExtensions.cbegin(); it != missingExtensions.cend(); ++it) {
        const QByteArray extension = videoformat_Extension(root, it.key());
        if (songchange_AddExtension(db, it.key(), extension))
            findings[it.value()].fixed = true;
    }
}

// What differs between a row and its header, for the repair.
struct RowMismatch {
    int finding;
    int container;
    bool type, national, title, singer;
};

// Makes each differing row agree with its header (never the other way): the
// parts that differ are taken from the header as the rebuild maps it; a
// text that agrees (also a longer one the header's cut text begins) stays.
void repairRows(sqlite3 *db, const QVector<Container> &containers,
                const QVector<RowMismatch> &mismatches, QVector<Finding> &findings) {
    if (mismatches.isEmpty())
        return;
    QVector<RowRepair> repairs;
    QVector<int> of; // the mismatch of each repair
    for (int k = 0; k < mismatches.size(); ++k) {
        const RowMismatch &m = mismatches[k];
        const Container &c = containers[m.container];
        SongInfo info;
        if (ORV_Karaoke_ReadSongHeader(QFile::encodeName(c.abs).left(1023).constData(), &info) !=
                0 ||
            info.songNo != c.nameNo)
            continue;
        const SongRowValues row = songheader_RowValues(info);
        RowRepair r;
        r.songNo = c.nameNo;
        r.type = m.type;
        r.national = m.national;
        r.title = m.title;
        r.singer = m.singer;
        r.songType = row.songTypeText;
        r.nationalCode = row.nationalCode;
        r.titleText = row.title;
        r.titleInitials = row.titleInitials;
        r.titleAlphabet = row.titleAlphabet;
        r.singerText = row.singer;
        r.singerInitials = row.singerInitials;
        r.singerAlphabet = row.singerAlphabet;
        repairs.push_back(r);
        of.push_back(k);
    }
    QVector<bool> held;
    if (!songchange_RepairRows(db, repairs, &held))
        return;
    // A fix is told only when the row read back agrees with the header (a
    // text the book cannot hold as the header has it stays a finding).
    DbStatement texts(db, "SELECT Index_Title, Index_Singer FROM ORV_SongData "
                          "WHERE songNo = ?1;");
    for (int i = 0; i < repairs.size(); ++i) {
        if (!held[i])
            continue;
        const RowMismatch &m = mismatches[of[i]];
        const Container &c = containers[m.container];
        texts.reset();
        const bool agrees =
            texts.prepared() && texts.bind(1, c.nameNo) && texts.next() == DbStep::Row &&
            (!m.title || songheader_TextAgrees(c.title, c.titleFull, texts.text(0))) &&
            (!m.singer || songheader_TextAgrees(c.singer, c.singerFull, texts.text(1)));
        if (agrees)
            findings[m.finding].fixed = true;
        else
            findings[m.finding].detail +=
                QStringLiteral(" (rewritten, but the row read back still differs)");
    }
}

// Sets the extension rows whose data's format is certain and another.
void repairExtensions(sqlite3 *db, const QVector<std::pair<int, QByteArray>> &wrong,
                      QVector<Finding> &findings) {
    for (const auto &w : wrong) {
        Finding &f = findings[w.first];
        if (songchange_SetExtension(db, f.songNo, w.second))
            f.fixed = true;
    }
}

// The folder `name` directly in `parent`, in whatever letter case the disk
// has it (the name itself when there is none).
QString folderAnyCase(const QString &parent, const QString &name) {
    const QStringList found =
        QDir(parent).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : found)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return name;
}

// The song numbers that unfinished change records in KARAOKE/Changes/ name
// (records are files whose names start with the six-digit number), with the
// record that names each.
QHash<std::int32_t, QString> changeRecords(const QString &base) {
    QHash<std::int32_t, QString> numbers;
    const QString karaoke = folderAnyCase(base, QStringLiteral("KARAOKE"));
    const QString changes = folderAnyCase(base + karaoke, QStringLiteral("Changes"));
    const QString folder = karaoke + QLatin1Char('/') + changes;
    const QStringList records =
        QDir(base + folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // A change of two numbers (a renumber) is named "NNNNNN-MMMMMM.chg": both
    // numbers' temporaries belong to it.
    static const QRegularExpression second(QStringLiteral("^\\d{6}-(\\d{6})"));
    for (const QString &record : records) {
        if (!leadingNumber().match(record).hasMatch())
            continue;
        const QString path = folder + QLatin1Char('/') + record;
        numbers.insert(numberInName(record), path);
        const QRegularExpressionMatch m = second.match(record);
        if (m.hasMatch())
            numbers.insert(m.captured(1).toInt(), path);
    }
    return numbers;
}

} // namespace

int CheckReport::count(FindingKind kind) const {
    return int(std::count_if(findings.begin(), findings.end(),
                             [kind](const Finding &f) { return f.kind == kind; }));
}

int CheckReport::fixedCount() const {
    return int(
        std::count_if(findings.begin(), findings.end(), [](const Finding &f) { return f.fixed; }));
}

int CheckReport::openCount() const {
    return findings.size() - fixedCount();
}

const char *diskcheck_KindName(FindingKind kind) {
    switch (kind) {
    case FindingKind::UnreadableHeader:
        return "unreadable-header";
    case FindingKind::DamagedHeader:
        return "damaged-header";
    case FindingKind::NumberMismatch:
        return "number-mismatch";
    case FindingKind::TruncatedCdg:
        return "truncated-cdg";
    case FindingKind::MissingData:
        return "missing-data";
    case FindingKind::OrphanData:
        return "orphan-data";
    case FindingKind::DuplicateNumber:
        return "duplicate-number";
    case FindingKind::Misplaced:
        return "misplaced-file";
    case FindingKind::LeftoverTemp:
        return "leftover-temp";
    case FindingKind::StrayFile:
        return "stray-file";
    case FindingKind::RowWithoutFiles:
        return "row-without-files";
    case FindingKind::MissingRow:
        return "missing-row";
    case FindingKind::MissingExtension:
        return "missing-extension";
    case FindingKind::RowHeaderMismatch:
        return "row-header-mismatch";
    case FindingKind::ExtensionMismatch:
        return "extension-mismatch";
    case FindingKind::RowOutOfRange:
        return "row-out-of-range";
    case FindingKind::InvalidName:
        return "invalid-name";
    case FindingKind::UnreadableFolder:
        return "unreadable-folder";
    case FindingKind::ChangeWaiting:
        return "change-waiting";
    case FindingKind::BookUnreadable:
        return "book-unreadable";
    case FindingKind::Unplayable:
        return "unplayable";
    case FindingKind::BookDamaged:
        return "book-damaged";
    }
    return "unknown";
}

// What the engine's own check of the book says is wrong (quick_check reads
// every page and compares each table's records; integrity_check also every
// index with its table); empty when the book is sound. A page the cipher
// cannot read ends the check with the engine's error, which counts as damage.
static QString bookDamage(sqlite3 *db, bool deep) {
    DbStatement check(db, deep ? "PRAGMA integrity_check(20);" : "PRAGMA quick_check(20);");
    if (!check.get())
        return QStringLiteral("the book's check could not start: %1")
            .arg(QString::fromUtf8(sqlite3_errmsg(db)));
    QStringList problems;
    DbStep step;
    while ((step = check.next()) == DbStep::Row) {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(check.get(), 0));
        const QString line = QString::fromUtf8(text ? text : "");
        if (line != QLatin1String("ok"))
            problems << line;
    }
    if (step != DbStep::Done)
        problems << QString::fromUtf8(sqlite3_errmsg(db));
    if (problems.isEmpty())
        return QString();
    return QStringLiteral("the book is damaged (%1): %2")
        .arg(deep ? QStringLiteral("integrity_check") : QStringLiteral("quick_check"),
             problems.join(QStringLiteral("; ")));
}

CheckReport diskcheck_Run(sqlite3 *db, const QString &root, const CheckOptions &options,
                          const RunHooks &hooks) {
    QElapsedTimer clock;
    clock.start();
    CheckReport report;
    RunPacer pacer(hooks);
    auto add = [&report](FindingKind kind, std::int32_t n, const QString &path,
                         const QString &detail) {
        report.findings.push_back({kind, n, path, detail, false, QString(), QString()});
        return report.findings.size() - 1;
    };
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');

    // Interrupted changes are finished or undone before anything is looked at.
    if (options.fix && options.recoverChanges)
        options.recoverChanges(db, root);
    // What still waits (or was set aside) is a finding: a record that no
    // open could settle is never "no problems".
    for (const QString &line : songchange_Waiting(root))
        add(FindingKind::ChangeWaiting, 0, QLatin1String(kChangesFolder), line);
    // So is a rebuilt book that waits to take the book's place.
    const QString swap =
        bookswap_Waiting(QDir(root).filePath(QStringLiteral("KARAOKE/ZephraDevice.db")));
    if (!swap.isEmpty())
        add(FindingKind::ChangeWaiting, 0, QStringLiteral("KARAOKE/ZephraDevice.db"), swap);

    // The book as a database (the engine's own check of every page), and
    // its rows: both read in a thread while the files are walked and their
    // headers read, which need nothing of the book. Its finding comes here,
    // before the files'.
    const int bookFindingAt = report.findings.size();
    const bool deep = options.deepBook;
    std::future<BookState> bookWork = std::async(std::launch::async, [db, deep] {
        BookState state;
        if (db)
            state.damage = bookDamage(db, deep);
        state.rows = readBook(db);
        return state;
    });

    // The SONG folder and the MTV folders, in whatever letter case the disk has.
    QVector<DiskFile> songFiles, dataFiles;
    QVector<DiskFolderError> unreadableFolders;
    const QFileInfoList top =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    static const QRegularExpression mtvFolder(QStringLiteral("^MTV\\d+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QFileInfo &dir : top) {
        const bool song = dir.fileName().compare(QLatin1String("SONG"), Qt::CaseInsensitive) == 0;
        if (!song && !mtvFolder.match(dir.fileName()).hasMatch())
            continue;
        const DiskListing listing = diskwalk_List(root, dir.fileName());
        (song ? songFiles : dataFiles) += listing.files;
        unreadableFolders += listing.unreadable;
    }
    auto byPath = [](const DiskFile &a, const DiskFile &b) { return a.rel < b.rel; };
    // Each listing comes sorted; a second letter case of a folder needs a sort.
    for (QVector<DiskFile> *files : {&songFiles, &dataFiles})
        if (!std::is_sorted(files->begin(), files->end(), byPath))
            std::sort(files->begin(), files->end(), byPath);
    for (const DiskFolderError &folder : unreadableFolders)
        add(FindingKind::UnreadableFolder, 0, folder.rel,
            QStringLiteral("the folder cannot be read (%1): its files are not checked")
                .arg(folder.reason));

    const std::int64_t total = songFiles.size() + dataFiles.size();
    std::int64_t &done = report.summary.done;
    pacer.setTotal(total);
    auto step = [&]() {
        ++done;
        pacer.step(done);
        if (pacer.stop())
            report.summary.stopped = true;
        return !report.summary.stopped;
    };
    const QHash<std::int32_t, QString> records = changeRecords(base);
    QVector<int> leftovers; // LeftoverTemp findings that no change record names
    QSet<QString> toMove;   // files that belong to no song, for the quarantine

    // Where a song file lies: in the folder of its number (its number, > 0),
    // or reported as an invalid name, a leftover, a stray or misplaced.
    // The folder of the last thousand numbers met is kept (files come sorted
    // by path, so one folder's files come together).
    enum class Lies { AtHome, InvalidName, Leftover, Stray, Misplaced, Outside };
    struct Placed {
        Lies lies;
        std::int32_t n;
    };
    struct FolderOf {
        std::int32_t thousand = -1;
        QString folder;
    } songFolder, dataFolder;
    auto place = [](const DiskFile &file, QLatin1String extension, QString (*pathOf)(std::int32_t),
                    FolderOf &cache) -> Placed {
        const QString name = file.name();
        if (!file.utf8)
            return {Lies::InvalidName, numberInName(name)};
        // Only the folders of the song layout hold this disk's songs: files
        // in other folders below SONG or MTVn (another disk's tree copied
        // in, say) are none of its songs and are left where they are.
        if (!inSongLayout(file.rel, extension == QLatin1String(".ORV")))
            return {Lies::Outside, numberInName(name)};
        const std::int32_t n = songFileNumber(name, extension);
        if (n < 0)
            return {isLeftover(name) ? Lies::Leftover : Lies::Stray, numberInName(name)};
        if (cache.thousand != n / 1000) {
            cache.thousand = n / 1000;
            cache.folder = pathOf(n).section(QLatin1Char('/'), 0, -2);
        }
        const int folderSize = cache.folder.size();
        const bool atHome = n > 0 && file.rel.size() == folderSize + 11 &&
                            file.rel.at(folderSize) == QLatin1Char('/') &&
                            file.rel.startsWith(cache.folder, Qt::CaseInsensitive);
        return {atHome ? Lies::AtHome : Lies::Misplaced, n};
    };
    // Reports a file that does not lie in the folder of its number; its
    // number when it does, else 0.
    auto placedNumber = [&](const DiskFile &file, const Placed &placed,
                            QString (*pathOf)(std::int32_t)) -> std::int32_t {
        const std::int32_t n = placed.n;
        switch (placed.lies) {
        case Lies::AtHome:
            return n;
        case Lies::InvalidName:
            add(FindingKind::InvalidName, n, file.rel,
                QStringLiteral("the name is not valid UTF-8 (its other bytes shown as \\xNN)"));
            break;
        case Lies::Leftover: {
            const int i = add(FindingKind::LeftoverTemp, n, file.rel,
                              QStringLiteral("temporary file of an interrupted copy"));
            // A group of changes (a bulk edit) keeps one record for all its
            // numbers; the core reads which numbers it names.
            const QString record = records.contains(n) ? records.value(n)
                                   : songchange_RecordNames(base, n)
                                       ? QStringLiteral("KARAOKE/Changes/group.chg")
                                       : QString();
            if (!record.isEmpty())
                report.findings[i].detail +=
                    QStringLiteral("; kept: the unfinished change %1 names song %2")
                        .arg(record)
                        .arg(n);
            else
                leftovers.push_back(i);
            break;
        }
        case Lies::Stray:
            add(FindingKind::StrayFile, n, file.rel,
                QStringLiteral("neither a container nor a data file (%1)")
                    .arg(sizeText(QFileInfo(file.abs).size())));
            break;
        case Lies::Outside:
            add(FindingKind::StrayFile, n, file.rel,
                QStringLiteral("not in a folder of the song layout (%1); left as it is")
                    .arg(sizeText(QFileInfo(file.abs).size())));
            break;
        case Lies::Misplaced:
            add(FindingKind::Misplaced, n, file.rel,
                n == 0 ? QStringLiteral("song number 0 does not exist")
                       : QStringLiteral("not in the folder of its number (%1)").arg(pathOf(n)));
            toMove.insert(file.rel);
            break;
        }
        return 0;
    };

    // Containers. The headers of those in the folder of their number are
    // read by a few readers at once, a window ahead of this loop, and taken
    // in the order of the files.
    QVector<Container> containers;
    {
        QVector<Placed> placed;
        QVector<QString> headerPaths;
        placed.reserve(songFiles.size());
        for (const DiskFile &file : songFiles) {
            placed.push_back(place(file, QLatin1String(".ORV"), songPathOf, songFolder));
            if (placed.back().lies == Lies::AtHome)
                headerPaths.push_back(file.abs);
        }
        HeaderStream headers(headerPaths, kSongHeaderSize);
        for (int i = 0; i < songFiles.size(); ++i) {
            if (!step())
                break;
            const DiskFile &file = songFiles[i];
            const std::int32_t n = placedNumber(file, placed[i], songPathOf);
            if (n <= 0)
                continue;
            ++report.songs;
            Container c;
            c.rel = file.rel;
            c.abs = file.abs;
            c.nameNo = c.claimedNo = n;
            const HeaderRead read = headers.take();
            const HeaderCheck h = checkHeader(read);
            c.kind = h.kind;
            c.readable = h.verdict != HeaderVerdict::Unreadable;
            if (c.readable)
                c.claimedNo = h.headerNo;
            switch (h.verdict) {
            case HeaderVerdict::Unreadable:
                add(FindingKind::UnreadableHeader, n, file.rel, h.detail);
                break;
            case HeaderVerdict::Damaged:
                add(FindingKind::DamagedHeader, n, file.rel, h.detail);
                break;
            case HeaderVerdict::Truncated:
                add(FindingKind::TruncatedCdg, n, file.rel, h.detail);
                toMove.insert(file.rel); // a part of a song that cannot play
                break;
            case HeaderVerdict::Sound:
                break;
            }
            if (c.readable && h.headerNo != n)
                add(FindingKind::NumberMismatch, n, file.rel,
                    QStringLiteral("the header says song %1").arg(h.headerNo));
            c.sound = h.verdict == HeaderVerdict::Sound && h.headerNo == n;
            c.national = h.national;
            c.title = h.title;
            c.singer = h.singer;
            c.titleFull = h.titleFull;
            c.singerFull = h.singerFull;
            if (h.verdict == HeaderVerdict::Sound && options.containerSeen)
                options.containerSeen(n, c.kind, c.rel, c.abs, read.head);
            containers.push_back(c);
        }
    }

    // Data files.
    QHash<std::int32_t, QString> dataPaths; // number -> full path of its placed data file
    QVector<std::pair<std::int32_t, QString>> placedData;
    for (const DiskFile &file : dataFiles) {
        if (report.summary.stopped || !step())
            break;
        const std::int32_t n = placedNumber(
            file, place(file, QLatin1String(".BMV"), dataPathOf, dataFolder), dataPathOf);
        if (n <= 0)
            continue;
        ++report.dataFiles;
        // Names that differ only in letter case are one name on the
        // player's disk: which of the two it plays is not known.
        if (const auto first = dataPaths.constFind(n); first != dataPaths.constEnd()) {
            add(FindingKind::DuplicateNumber, n, file.rel,
                QStringLiteral("song %1 has a data file under this name and under %2 too (one "
                               "name on the player's disk)")
                    .arg(n)
                    .arg(QFileInfo(first.value()).fileName()));
            continue;
        }
        dataPaths.insert(n, file.abs);
        placedData.push_back({n, file.rel});
    }

    // A damaged book is rebuilt from the song files before anything is
    // compared with it; one that stays damaged takes no repair (nothing is
    // written into it).
    BookState bookState = bookWork.get();
    if (!bookState.damage.isEmpty()) {
        const int f = bookFindingAt;
        report.findings.insert(f, {FindingKind::BookDamaged, 0,
                                   QStringLiteral("KARAOKE/ZephraDevice.db"), bookState.damage,
                                   false, QString(), QString()});
        for (int &leftover : leftovers)
            if (leftover >= f)
                ++leftover;
        if (options.fix && options.rebuildBook) {
            QString backup, error;
            if (sqlite3 *rebuilt = options.rebuildBook(&backup, &error)) {
                db = rebuilt;
                report.findings[f].fixed = true;
                report.findings[f].movedTo = backup;
            } else {
                report.findings[f].detail +=
                    QStringLiteral("; it could not be rebuilt: %1").arg(error);
            }
        }
        if (options.fix && !report.findings[f].fixed)
            db = nullptr;
        if (options.fix)
            bookState.rows = readBook(db);
    }

    // Numbers claimed twice: by two letter cases of one name, or by a header
    // that carries another container's number.
    // (A container's name number lies in 1..999999: it is at home.)
    QHash<std::int32_t, int> firstClaim; // number -> the container claiming it first
    firstClaim.reserve(containers.size());
    NumberSet songNumbers, videoNumbers;
    for (int i = 0; i < containers.size(); ++i) {
        Container &c = containers[i];
        const auto it = firstClaim.constFind(c.claimedNo);
        if (it != firstClaim.constEnd()) {
            add(FindingKind::DuplicateNumber, c.claimedNo, c.rel,
                QStringLiteral("song %1 is claimed by %2 too")
                    .arg(c.claimedNo)
                    .arg(containers[it.value()].rel));
            c.sound = false;
        } else {
            firstClaim.insert(c.claimedNo, i);
        }
        songNumbers.insert(c.nameNo);
        if (isVideoKind(c.kind))
            videoNumbers.insert(c.nameNo);
    }
    // Pairs of video header and data file (after a stop, not every file was
    // looked at, so a missing partner proves nothing).
    for (const Container &c : containers)
        if (!report.summary.stopped && isVideoKind(c.kind) && !dataPaths.contains(c.nameNo))
            add(FindingKind::MissingData, c.nameNo, c.rel,
                QStringLiteral("video header without its data file %1").arg(dataPathOf(c.nameNo)));
    for (const auto &data : placedData)
        if (!report.summary.stopped && !videoNumbers.contains(data.first)) {
            add(FindingKind::OrphanData, data.first, data.second,
                songNumbers.contains(data.first)
                    ? QStringLiteral("data file whose container %1 is not a video header")
                          .arg(songPathOf(data.first))
                    : QStringLiteral("data file without its header %1")
                          .arg(songPathOf(data.first)));
            // A header may lie in a folder that could not be read.
            if (unreadableFolders.isEmpty())
                toMove.insert(data.second);
        }

    // The book. Missing rows, differing rows and extension rows are kept with
    // what repairs them.
    QVector<std::pair<int, int>> missingRows;   // finding, container
    QHash<std::int32_t, int> missingExtensions; // song number, finding
    QVector<RowMismatch> mismatches;
    QVector<std::pair<int, QByteArray>> wrongExtensions; // finding, the data's format
    if (!report.summary.stopped) {
        const BookRows &book = bookState.rows;
        if (!book.ok) {
            add(FindingKind::BookUnreadable, 0, QStringLiteral("KARAOKE/ZephraDevice.db"),
                QStringLiteral("the song book cannot be read: %1").arg(book.error));
        } else {
            report.rows = book.songs.size();
            QHash<std::int32_t, int> rowOf;
            rowOf.reserve(book.songs.size());
            for (int i = 0; i < book.songs.size(); ++i)
                rowOf.insert(book.songs[i].songNo, i);
            for (int i = 0; i < containers.size(); ++i) {
                const Container &c = containers[i];
                const auto row = rowOf.constFind(c.nameNo);
                if (row == rowOf.constEnd()) {
                    const int f = add(FindingKind::MissingRow, c.nameNo, c.rel,
                                      QStringLiteral("song files without a row in the book"));
                    missingRows.push_back({f, i});
                    // No row can be made from a header that is not sound.
                    if (!c.sound)
                        toMove.insert(c.rel);
                    continue;
                }
                if (!c.sound)
                    continue;
                const BookRow &r = book.songs[row.value()];
                RowMismatch m{-1, i, false, false, false, false};
                QStringList parts;
                const int type = songheader_SongType(c.kind);
                m.type = r.type != type;
                if (m.type)
                    parts << QStringLiteral("SongType %1, the header's kind %2 is %3")
                                 .arg(codeText(r.type))
                                 .arg(c.kind)
                                 .arg(codeText(type));
                m.national = r.national != c.national;
                if (m.national)
                    parts << QStringLiteral("national code %1, the header's is %2")
                                 .arg(codeText(r.national), codeText(c.national));
                m.title = !songheader_TextAgrees(c.title, c.titleFull, r.title);
                if (m.title)
                    parts << QStringLiteral("title \"%1\", the header's is \"%2\"")
                                 .arg(r.title, c.title);
                m.singer = !songheader_TextAgrees(c.singer, c.singerFull, r.singer);
                if (m.singer)
                    parts << QStringLiteral("singer \"%1\", the header's is \"%2\"")
                                 .arg(r.singer, c.singer);
                if (!parts.isEmpty()) {
                    m.finding = add(FindingKind::RowHeaderMismatch, c.nameNo, c.rel,
                                    QStringLiteral("the row differs from the header: ") +
                                        parts.join(QStringLiteral("; ")));
                    mismatches.push_back(m);
                }
            }
            // The video songs' extension rows, and the data files whose
            // format is compared with them: those of sound headers.
            struct VideoSong {
                int container;
                QHash<std::int32_t, QByteArray>::const_iterator extension;
                bool sniff;
            };
            QVector<VideoSong> videos;
            QVector<QString> sniffPaths;
            for (int i = 0; i < containers.size(); ++i) {
                const Container &c = containers[i];
                if (!isVideoKind(c.kind))
                    continue;
                const auto extension = book.extensions.constFind(c.nameNo);
                const auto data = dataPaths.constFind(c.nameNo);
                const bool sniff = extension != book.extensions.constEnd() && c.sound &&
                                   data != dataPaths.constEnd();
                videos.push_back({i, extension, sniff});
                if (sniff)
                    sniffPaths.push_back(data.value());
            }
            HeaderStream heads(sniffPaths, kSniffBytes);
            for (const VideoSong &video : videos) {
                const Container &c = containers[video.container];
                const auto extension = video.extension;
                if (extension == book.extensions.constEnd()) {
                    missingExtensions.insert(
                        c.nameNo, add(FindingKind::MissingExtension, c.nameNo, c.rel,
                                      QStringLiteral("video song without an extension row")));
                    continue;
                }
                if (!video.sniff)
                    continue;
                // Only a format the data shows for certain counts against the row.
                const QByteArray format = sniffData(heads.take());
                if (!format.isEmpty() && !videoformat_Same(extension.value(), format))
                    wrongExtensions.push_back(
                        {add(FindingKind::ExtensionMismatch, c.nameNo, dataPathOf(c.nameNo),
                             QStringLiteral("the extension row says \"%1\", the data is %2")
                                 .arg(QString::fromUtf8(extension.value()),
                                      QString::fromLatin1(format))),
                         format});
            }
            for (const BookRow &r : book.songs) {
                if (!songno_Valid(r.songNo))
                    add(FindingKind::RowOutOfRange, r.songNo,
                        QStringLiteral("KARAOKE/ZephraDevice.db"),
                        QStringLiteral("row numbered %1, outside 1..999999: no song files can "
                                       "belong to it")
                            .arg(r.songNo));
                else if (!songNumbers.contains(r.songNo) && !dataPaths.contains(r.songNo))
                    add(FindingKind::RowWithoutFiles, r.songNo, songPathOf(r.songNo),
                        QStringLiteral("row of the book without song files"));
            }
        }
    }

    if (options.fix && !report.summary.stopped) {
        for (const int i : leftovers)
            toMove.insert(report.findings[i].path);
        // Files that belong to no song go to the quarantine folder; every
        // finding about such a file is settled by the move.
        QHash<QString, QString> moved;
        QHash<QString, QString> failed;
        QStringList paths = toMove.values();
        paths.sort();
        for (const QString &rel : paths) {
            QString error;
            const QString to = songchange_Quarantine(root, rel, &error);
            if (to.isEmpty())
                failed.insert(rel, error);
            else
                moved.insert(rel, to);
        }
        for (Finding &f : report.findings) {
            if (moved.contains(f.path)) {
                f.fixed = true;
                f.movedTo = moved.value(f.path);
            } else if (failed.contains(f.path)) {
                f.detail += QStringLiteral(" (could not be moved to %1: %2)")
                                .arg(QLatin1String(kQuarantineFolder), failed.value(f.path));
                failed.remove(f.path); // said once
            }
        }
        if (db) {
            repairBook(db, root, containers, missingRows, missingExtensions, report.findings);
            repairRows(db, containers, mismatches, report.findings);
            repairExtensions(db, wrongExtensions, report.findings);
        }
    }

    pacer.finish(done);
    report.summary.stored = report.fixedCount();
    report.summary.failed = report.openCount();
    report.seconds = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

QString diskcheck_FindingLine(const Finding &finding) {
    QString line = diskproblem_Line(QLatin1String(diskcheck_KindName(finding.kind)), finding.songNo,
                                    finding.path, finding.detail);
    if (finding.fixed)
        line += QStringLiteral(" [fixed]");
    if (!finding.movedTo.isEmpty())
        line += QStringLiteral(" (moved to %1)").arg(finding.movedTo);
    return line;
}

QString diskcheck_SummaryLine(const CheckReport &report) {
    QStringList kinds;
    for (int k = 0; k < kFindingKindCount; ++k) {
        const int n = report.count(FindingKind(k));
        if (n > 0)
            kinds << QStringLiteral("%1 %2")
                         .arg(QLatin1String(diskcheck_KindName(FindingKind(k))))
                         .arg(n);
    }
    QString line = QStringLiteral("%1 songs, %2 data files, %3 rows: ")
                       .arg(report.songs)
                       .arg(report.dataFiles)
                       .arg(report.rows);
    if (report.findings.isEmpty())
        line += QStringLiteral("no problems");
    else
        line += QStringLiteral("%1 problems (%2)")
                    .arg(report.findings.size())
                    .arg(kinds.join(QStringLiteral(", ")));
    if (report.fixedCount() > 0)
        line += QStringLiteral(", %1 fixed").arg(report.fixedCount());
    if (report.summary.stopped)
        line += QStringLiteral(", stopped before the end");
    line += QStringLiteral(", %1 s").arg(report.seconds, 0, 'f', 2);
    return line;
}

QByteArray diskcheck_Json(const CheckReport &report, const QString &root) {
    QJsonArray problems;
    for (const Finding &f : report.findings) {
        QJsonObject problem{{QStringLiteral("kind"), QLatin1String(diskcheck_KindName(f.kind))},
                            {QStringLiteral("songNo"), f.songNo},
                            {QStringLiteral("path"), f.path},
                            {QStringLiteral("detail"), f.detail},
                            {QStringLiteral("fixed"), f.fixed}};
        if (!f.movedTo.isEmpty())
            problem.insert(QStringLiteral("movedTo"), f.movedTo);
        if (!f.reason.isEmpty())
            problem.insert(QStringLiteral("reason"), f.reason);
        problems.append(problem);
    }
    QJsonObject counts;
    for (int k = 0; k < kFindingKindCount; ++k)
        if (const int n = report.count(FindingKind(k)))
            counts.insert(QLatin1String(diskcheck_KindName(FindingKind(k))), n);
    QJsonObject doc{{QStringLiteral("disk"), root},
                    {QStringLiteral("songs"), double(report.songs)},
                    {QStringLiteral("dataFiles"), double(report.dataFiles)},
                    {QStringLiteral("rows"), double(report.rows)},
                    {QStringLiteral("problems"), problems},
                    {QStringLiteral("counts"), counts},
                    {QStringLiteral("fixed"), report.fixedCount()},
                    {QStringLiteral("stopped"), report.summary.stopped},
                    {QStringLiteral("seconds"), report.seconds}};
    if (report.mediaChecked)
        doc.insert(
            QStringLiteral("media"),
            QJsonObject{{QStringLiteral("read"), double(report.mediaRead)},
                        {QStringLiteral("fromCache"), double(report.mediaFromCache)},
                        {QStringLiteral("unplayable"), report.count(FindingKind::Unplayable)}});
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}
