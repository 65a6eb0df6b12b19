#include "diskcheck.h"

#include "core_api.h"
#include "db_store.h"
#include "rebuild.h"

#include "songdata.h"
#include "songfile_ops.h"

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
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

const QRegularExpression &containerName() {
    static const QRegularExpression re(QStringLiteral("^(\\d{6})\\.ORV$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &dataName() {
    static const QRegularExpression re(QStringLiteral("^(\\d{6})\\.BMV$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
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

// Where the container of song n lies, relative to the disk root.
QString songPathOf(std::int32_t n) {
    char path[kSongPathSize] = "SONG";
    path_NumberFolders(n, 6, path, sizeof path);
    return QStringLiteral("%1/%2.ORV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(n, 6)));
}

// Where the data file of video song n lies, relative to the disk root.
QString dataPathOf(std::int32_t n) {
    char path[kSongPathSize];
    std::snprintf(path, sizeof path, "MTV%d", n / 100000);
    path_NumberFolders(n, 5, path, sizeof path);
    return QStringLiteral("%1/%2.BMV")
        .arg(QString::fromUtf8(path), QLatin1String(num_Digits(n, 6)));
}

bool isLeftover(const QString &name) {
    return file_IsCopyLeftover(name.toUtf8().constData());
}

struct FileEntry {
    QString rel; // relative to the root, "/" separated
    QString abs;
};

// Every file below `folder` (hidden ones too; links not followed), sorted by path.
QVector<FileEntry> listFiles(const QString &root, const QString &folder) {
    QVector<FileEntry> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const int prefix = root.endsWith(QLatin1Char('/')) ? root.size() : root.size() + 1;
    while (it.hasNext()) {
        it.next();
        // The path only: a stat per file would cost as much again as the
        // header read on a large disk.
        const QString path = it.filePath();
        files.push_back({path.mid(prefix), path});
    }
    return files;
}

// A container found in the folder of its number.
struct Container {
    QString rel;
    QString abs;
    std::int32_t nameNo;
    std::int32_t claimedNo; // the header's number when readable, else the name's
    bool readable = false;
    bool sound = false; // readable, undamaged, number as named
    int kind = -1;
};

enum class HeaderVerdict { Sound, Unreadable, Damaged, Truncated };

struct HeaderCheck {
    HeaderVerdict verdict = HeaderVerdict::Sound;
    QString detail;
    std::int32_t headerNo = 0;
    int kind = -1;
};

QString sizeText(std::int64_t bytes) {
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Reads the first 2048 bytes of the container and checks what its header
// says against the file.
HeaderCheck checkHeader(const QString &abs) {
    HeaderCheck check;
    unsigned char image[kSongHeaderSize];
    std::FILE *f = std::fopen(QFile::encodeName(abs).constData(), "rb");
    if (!f) {
        check.verdict = HeaderVerdict::Unreadable;
        check.detail = QStringLiteral("header cannot be read (%1)")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return check;
    }
    struct stat info;
    const std::int64_t fileSize = ::fstat(fileno(f), &info) == 0 ? std::int64_t(info.st_size) : -1;
    const std::size_t got = std::fread(image, 1, sizeof image, f);
    std::fclose(f);
    if (got < sizeof image) {
        check.verdict = HeaderVerdict::Unreadable;
        check.detail = QStringLiteral("header cannot be read: the file holds only %1")
                           .arg(sizeText(std::int64_t(got)));
        return check;
    }
    songdata_SwapHeader(image);
    SongHeader h;
    std::memcpy(&h, image, sizeof h);
    check.headerNo = h.songNumber;
    check.kind = h.songKind;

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

struct BookRows {
    bool ok = false;
    QString error;
    QVector<std::int32_t> songs; // ORV_SongData numbers, ascending
    QSet<std::int32_t> extensions;
};

BookRows readBook(sqlite3 *db) {
    BookRows book;
    if (!db) {
        book.error = QStringLiteral("no database open");
        return book;
    }
    const char *queries[2] = {"SELECT songNo FROM ORV_SongData ORDER BY songNo",
                              "SELECT songNo FROM ORV_Extension"};
    for (int q = 0; q < 2; ++q) {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, queries[q], -1, &stmt, nullptr) != SQLITE_OK) {
            book.error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            return book;
        }
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const std::int32_t n = sqlite3_column_int(stmt, 0);
            if (q == 0)
                book.songs.push_back(n);
            else
                book.extensions.insert(n);
        }
        if (rc != SQLITE_DONE) {
            book.error = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            return book;
        }
        sqlite3_finalize(stmt);
    }
    book.ok = true;
    return book;
}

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
        RebuildWriter writer(db);
        for (const auto &missing : missingRows) {
            const Container &c = containers[missing.second];
            if (!c.sound || !writer.ready())
                continue;
            SongInfo info;
            if (ORV_Karaoke_ReadSongHeader(QFile::encodeName(c.abs).left(1023).constData(),
                                           &info) != 0)
                continue;
            const RebuildRow row = rebuild_MapRow(info);
            const int extensionFinding = missingExtensions.value(c.nameNo, -1);
            QByteArray extension;
            if (row.songType == kSongTypeVideo && extensionFinding >= 0)
                extension = rebuild_VideoExtension(root, c.nameNo);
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
        const QByteArray extension = rebuild_VideoExtension(root, it.key());
        if (db_InsertExtension(db, it.key(), extension.constData()) == 0)
            findings[it.value()].fixed = true;
    }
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
    case FindingKind::BookUnreadable:
        return "book-unreadable";
    }
    return "unknown";
}

CheckReport diskcheck_Run(sqlite3 *db, const QString &root, const CheckOptions &options) {
    QElapsedTimer clock;
    clock.start();
    CheckReport report;
    auto add = [&report](FindingKind kind, std::int32_t n, const QString &path,
                         const QString &detail) {
        report.findings.push_back({kind, n, path, detail, false});
        return report.findings.size() - 1;
    };

    // The SONG folder and the MTV folders, in whatever letter case the disk has.
    QVector<FileEntry> songFiles, dataFiles;
    const QFileInfoList top =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    static const QRegularExpression mtvFolder(QStringLiteral("^MTV\\d+$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QFileInfo &dir : top) {
        if (dir.fileName().compare(QLatin1String("SONG"), Qt::CaseInsensitive) == 0)
            songFiles += listFiles(root, dir.filePath());
        else if (mtvFolder.match(dir.fileName()).hasMatch())
            dataFiles += listFiles(root, dir.filePath());
    }
    auto byPath = [](const FileEntry &a, const FileEntry &b) { return a.rel < b.rel; };
    std::sort(songFiles.begin(), songFiles.end(), byPath);
    std::sort(dataFiles.begin(), dataFiles.end(), byPath);

    const std::int64_t total = songFiles.size() + dataFiles.size();
    std::int64_t done = 0;
    auto step = [&]() {
        ++done;
        if (options.progress && (done % 256 == 0 || done == total))
            options.progress(done, total);
        if (options.stopRequested && options.stopRequested())
            report.stopped = true;
        return !report.stopped;
    };
    QVector<int> leftovers; // indices of LeftoverTemp findings, for the repair

    // The number of a song file that lies in the folder of its number;
    // 0 after the file was reported as a leftover, a stray or misplaced.
    auto placedNumber = [&](const FileEntry &file, const QRegularExpression &songName,
                            QString (*pathOf)(std::int32_t)) -> std::int32_t {
        const QString name = file.rel.section(QLatin1Char('/'), -1);
        const QRegularExpressionMatch m = songName.match(name);
        if (!m.hasMatch()) {
            if (isLeftover(name))
                leftovers.push_back(add(FindingKind::LeftoverTemp, numberInName(name), file.rel,
                                        QStringLiteral("temporary file of an interrupted copy")));
            else
                add(FindingKind::StrayFile, numberInName(name), file.rel,
                    QStringLiteral("neither a container nor a data file (%1)")
                        .arg(sizeText(QFileInfo(file.abs).size())));
            return 0;
        }
        const std::int32_t n = m.captured(1).toInt();
        const QString expected = pathOf(n);
        if (n == 0 || file.rel.compare(expected, Qt::CaseInsensitive) != 0) {
            add(FindingKind::Misplaced, n, file.rel,
                n == 0 ? QStringLiteral("song number 0 does not exist")
                       : QStringLiteral("not in the folder of its number (%1)").arg(expected));
            return 0;
        }
        return n;
    };

    // Containers.
    QVector<Container> containers;
    for (const FileEntry &file : songFiles) {
        if (!step())
            break;
        const std::int32_t n = placedNumber(file, containerName(), songPathOf);
        if (n <= 0)
            continue;
        ++report.songs;
        Container c{file.rel, file.abs, n, n};
        const HeaderCheck h = checkHeader(file.abs);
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
            break;
        case HeaderVerdict::Sound:
            break;
        }
        if (c.readable && h.headerNo != n)
            add(FindingKind::NumberMismatch, n, file.rel,
                QStringLiteral("the header says song %1").arg(h.headerNo));
        c.sound = h.verdict == HeaderVerdict::Sound && h.headerNo == n;
        containers.push_back(c);
    }

    // Data files.
    QSet<std::int32_t> dataNumbers;
    QVector<std::pair<std::int32_t, QString>> placedData;
    for (const FileEntry &file : dataFiles) {
        if (report.stopped || !step())
            break;
        const std::int32_t n = placedNumber(file, dataName(), dataPathOf);
        if (n <= 0)
            continue;
        ++report.dataFiles;
        dataNumbers.insert(n);
        placedData.push_back({n, file.rel});
    }

    // Numbers claimed twice: by two letter cases of one name, or by a header
    // that carries another container's number.
    QHash<std::int32_t, QString> firstClaim;
    QSet<std::int32_t> songNumbers, videoNumbers;
    for (Container &c : containers) {
        auto it = firstClaim.constFind(c.claimedNo);
        if (it != firstClaim.constEnd()) {
            add(FindingKind::DuplicateNumber, c.claimedNo, c.rel,
                QStringLiteral("song %1 is claimed by %2 too").arg(c.claimedNo).arg(it.value()));
            c.sound = false;
        } else {
            firstClaim.insert(c.claimedNo, c.rel);
        }
        songNumbers.insert(c.nameNo);
        if (isVideoKind(c.kind))
            videoNumbers.insert(c.nameNo);
    }
    // Pairs of video header and data file.
    for (const Container &c : containers)
        if (isVideoKind(c.kind) && !dataNumbers.contains(c.nameNo))
            add(FindingKind::MissingData, c.nameNo, c.rel,
                QStringLiteral("video header without its data file %1").arg(dataPathOf(c.nameNo)));
    for (const auto &data : placedData)
        if (!videoNumbers.contains(data.first))
            add(FindingKind::OrphanData, data.first, data.second,
                songNumbers.contains(data.first)
                    ? QStringLiteral("data file whose container %1 is not a video header")
                          .arg(songPathOf(data.first))
                    : QStringLiteral("data file without its header %1")
                          .arg(songPathOf(data.first)));

    // The book. Missing rows and extension rows are kept with what repairs them.
    QVector<std::pair<int, int>> missingRows;   // finding, container
    QHash<std::int32_t, int> missingExtensions; // song number, finding
    if (!report.stopped) {
        const BookRows book = readBook(db);
        if (!book.ok) {
            add(FindingKind::BookUnreadable, 0, QStringLiteral("KARAOKE/ZephraDevice.db"),
                QStringLiteral("the song book cannot be read: %1").arg(book.error));
        } else {
            report.rows = book.songs.size();
            const QSet<std::int32_t> rowNumbers(book.songs.begin(), book.songs.end());
            for (int i = 0; i < containers.size(); ++i)
                if (!rowNumbers.contains(containers[i].nameNo))
                    missingRows.push_back(
                        {add(FindingKind::MissingRow, containers[i].nameNo, containers[i].rel,
                             QStringLiteral("song files without a row in the book")),
                         i});
            for (int i = 0; i < containers.size(); ++i)
                if (isVideoKind(containers[i].kind) &&
                    !book.extensions.contains(containers[i].nameNo))
                    missingExtensions.insert(
                        containers[i].nameNo,
                        add(FindingKind::MissingExtension, containers[i].nameNo, containers[i].rel,
                            QStringLiteral("video song without an extension row")));
            for (const std::int32_t n : book.songs)
                if (!songNumbers.contains(n) && !dataNumbers.contains(n))
                    add(FindingKind::RowWithoutFiles, n, songPathOf(n),
                        QStringLiteral("row of the book without song files"));
        }
    }

    if (options.fix && !report.stopped) {
        const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
        for (const int i : leftovers) {
            Finding &f = report.findings[i];
            if (QFile::remove(base + f.path))
                f.fixed = true;
            else
                f.detail += QStringLiteral(" (could not be removed)");
        }
        if (db)
            repairBook(db, root, containers, missingRows, missingExtensions, report.findings);
    }

    report.seconds = double(clock.nsecsElapsed()) / 1e9;
    return report;
}

QString diskcheck_FindingLine(const Finding &finding) {
    QString line = QStringLiteral("%1 %2 %3: %4")
                       .arg(QLatin1String(diskcheck_KindName(finding.kind)))
                       .arg(finding.songNo, 6, 10, QLatin1Char('0'))
                       .arg(finding.path, finding.detail);
    if (finding.fixed)
        line += QStringLiteral(" [fixed]");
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
    if (report.stopped)
        line += QStringLiteral(", stopped before the end");
    line += QStringLiteral(", %1 s").arg(report.seconds, 0, 'f', 2);
    return line;
}

QByteArray diskcheck_Json(const CheckReport &report, const QString &root) {
    QJsonArray problems;
    for (const Finding &f : report.findings)
        problems.append(
            QJsonObject{{QStringLiteral("kind"), QLatin1String(diskcheck_KindName(f.kind))},
                        {QStringLiteral("songNo"), f.songNo},
                        {QStringLiteral("path"), f.path},
                        {QStringLiteral("detail"), f.detail},
                        {QStringLiteral("fixed"), f.fixed}});
    QJsonObject counts;
    for (int k = 0; k < kFindingKindCount; ++k)
        if (const int n = report.count(FindingKind(k)))
            counts.insert(QLatin1String(diskcheck_KindName(FindingKind(k))), n);
    const QJsonObject doc{{QStringLiteral("disk"), root},
                          {QStringLiteral("songs"), double(report.songs)},
                          {QStringLiteral("dataFiles"), double(report.dataFiles)},
                          {QStringLiteral("rows"), double(report.rows)},
                          {QStringLiteral("problems"), problems},
                          {QStringLiteral("counts"), counts},
                          {QStringLiteral("fixed"), report.fixedCount()},
                          {QStringLiteral("stopped"), report.stopped},
                          {QStringLiteral("seconds"), report.seconds}};
    return QJsonDocument(doc).toJson(QJsonDocument::Indented);
}
