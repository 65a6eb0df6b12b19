#include "rebuild.h"

#include "bookswap.h"

#include "db_store.h"
#include "diskwalk.h"
#include "headerreads.h"
#include "initials.h"
#include "pf_file.h"
#include "songdata.h"
#include "songfile_ops.h"

#include <QDebug>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <sqlite3.h>

namespace {

const pf_char *wide(const QString &path) {
    return reinterpret_cast<const pf_char *>(path.utf16());
}

// Joins a name to the disk root; a root that ends with a separator ("E:/")
// gets none added.
QString joinRoot(const QString &root, const QString &name) {
    if (root.isEmpty() || root.endsWith(QLatin1Char('/')) || root.endsWith(QLatin1Char('\\')))
        return root + name;
    return root + QLatin1Char('/') + name;
}

} // namespace

// ---- The walk ----------------------------------------------------------------

QString rebuild_SongFolder(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("SONG"));
}

QStringList rebuild_ListSongFiles(const QString &folder,
                                  const std::function<bool()> &stopRequested) {
    const DiskListing listing = diskwalk_List(
        folder, QString(),
        [](const QString &name) {
            return name.endsWith(QLatin1String(".ORV"), Qt::CaseInsensitive);
        },
        stopRequested);
    QStringList files;
    for (const DiskFile &file : listing.files)
        if (file.utf8)
            files << file.abs;
    return files;
}

// ---- The database ------------------------------------------------------------

// ---- The run -----------------------------------------------------------------

namespace {

// The book a rebuild replaces, read once into memory when it opens: each
// row of a song number packed into one byte string (per column a type byte,
// then the value), so that the rebuild asks nothing of it per song.
class PreviousBook {
public:
    // Reads the book at `path` (when given): its columns it shares with the
    // fresh book's `freshColumns`, and its extension rows.
    PreviousBook(const QString &path, const QList<QByteArray> &freshColumns) {
        if (path.isEmpty() || !QFile::exists(path))
            return;
        sqlite3 *db = nullptr;
        if (db_Connect(QFile::encodeName(path).constData(), &db) != 0) {
            if (db)
                db_Close(db);
            return;
        }
        load(db, freshColumns);
        db_Close(db);
    }

    // The columns of a book's song table.
    static QList<QByteArray> tableColumns(sqlite3 *db) {
        QList<QByteArray> columns;
        DbStatement info(db, "PRAGMA table_info(ORV_SongData);");
        while (info.next() == DbStep::Row)
            columns << QByteArray(info.utf8(1));
        return columns;
    }

    bool usable() const { return usable_; }
    const QList<QByteArray> &columns() const { return columns_; }

    // The packed row of the header's song when it describes the same song
    // (same kind, texts that agree), else null.
    const QByteArray *sameSong(std::int32_t songNo, const SongRowValues &mapped) const {
        if (!usable_)
            return nullptr;
        const auto it = rows_.constFind(songNo);
        if (it == rows_.constEnd())
            return nullptr;
        bool typeOk = false;
        const int type = fieldText(*it, typeColumn_).trimmed().toInt(&typeOk);
        if (!typeOk || type != mapped.songType)
            return nullptr;
        if (!songheader_TextAgrees(QString::fromUtf8(mapped.title), titleFull_,
                                   QString::fromUtf8(fieldText(*it, titleColumn_))) ||
            !songheader_TextAgrees(QString::fromUtf8(mapped.singer), singerFull_,
                                   QString::fromUtf8(fieldText(*it, singerColumn_))))
            return nullptr;
        return &*it;
    }
    void setFull(bool title, bool singer) {
        titleFull_ = title;
        singerFull_ = singer;
    }
    QByteArray extension(std::int32_t songNo) const { return extensions_.value(songNo); }

    // Binds a packed row to the statement of BookWriter::keepColumns, the
    // national code given in its place.
    void bind(sqlite3_stmt *stmt, const QByteArray &row, const QByteArray &nationalCode) const {
        Reader r(row);
        for (int i = 0; r.more(); ++i) {
            const Field f = r.next();
            if (i == nationalColumn_)
                sqlite3_bind_text(stmt, i + 1, nationalCode.constData(), nationalCode.size(),
                                  SQLITE_TRANSIENT);
            else if (f.type == SQLITE_INTEGER)
                sqlite3_bind_int64(stmt, i + 1, f.integer);
            else if (f.type == SQLITE_FLOAT)
                sqlite3_bind_double(stmt, i + 1, f.real);
            else if (f.type == SQLITE_TEXT)
                sqlite3_bind_text(stmt, i + 1, f.bytes, f.size, SQLITE_STATIC);
            else if (f.type == SQLITE_BLOB)
                sqlite3_bind_blob(stmt, i + 1, f.bytes, f.size, SQLITE_STATIC);
            else
                sqlite3_bind_null(stmt, i + 1);
        }
    }

private:
    struct Field {
        int type = SQLITE_NULL;
        sqlite3_int64 integer = 0;
        double real = 0;
        const char *bytes = nullptr;
        int size = 0;
    };
    // Walks a packed row; the rows are packed here, so their layout holds.
    class Reader {
    public:
        explicit Reader(const QByteArray &row) : p_(row.constData()), end_(p_ + row.size()) {}
        bool more() const { return p_ < end_; }
        Field next() {
            Field f;
            f.type = static_cast<unsigned char>(*p_++);
            if (f.type == SQLITE_INTEGER) {
                std::memcpy(&f.integer, p_, sizeof f.integer);
                p_ += sizeof f.integer;
            } else if (f.type == SQLITE_FLOAT) {
                std::memcpy(&f.real, p_, sizeof f.real);
                p_ += sizeof f.real;
            } else if (f.type == SQLITE_TEXT || f.type == SQLITE_BLOB) {
                std::memcpy(&f.size, p_, sizeof f.size);
                f.bytes = p_ + sizeof f.size;
                p_ = f.bytes + f.size;
            }
            return f;
        }

    private:
        const char *p_, *end_;
    };

    // A column's value as text, as the database would give it.
    static QByteArray fieldText(const QByteArray &row, int column) {
        Reader r(row);
        for (int i = 0; r.more(); ++i) {
            const Field f = r.next();
            if (i != column)
                continue;
            if (f.type == SQLITE_INTEGER)
                return QByteArray::number(qlonglong(f.integer));
            if (f.type == SQLITE_FLOAT)
                return QByteArray::number(f.real, 'g', 15);
            if (f.type == SQLITE_TEXT || f.type == SQLITE_BLOB)
                return QByteArray(f.bytes, f.size);
            return QByteArray();
        }
        return QByteArray();
    }

    // The song number a row is found by: an integer value, as a lookup by
    // an integer number would match it (a whole real too); else none.
    static bool songNumber(sqlite3_stmt *stmt, int column, std::int32_t *n) {
        const int type = sqlite3_column_type(stmt, column);
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_column_int64(stmt, column);
            if (v < INT32_MIN || v > INT32_MAX)
                return false;
            *n = std::int32_t(v);
            return true;
        }
        if (type == SQLITE_FLOAT) {
            const double v = sqlite3_column_double(stmt, column);
            if (!(v >= INT32_MIN && v <= INT32_MAX) || double(std::int32_t(v)) != v)
                return false;
            *n = std::int32_t(v);
            return true;
        }
        return false;
    }

    void load(sqlite3 *db, const QList<QByteArray> &freshColumns) {
        const QList<QByteArray> oldColumns = tableColumns(db);
        QByteArray select;
        int numberColumn = -1;
        for (const QByteArray &column : freshColumns) {
            if (!oldColumns.contains(column))
                continue;
            if (column == "SongType")
                typeColumn_ = columns_.size();
            else if (column == "Index_Title")
                titleColumn_ = columns_.size();
            else if (column == "Index_Singer")
                singerColumn_ = columns_.size();
            else if (column == "National_Code")
                nationalColumn_ = columns_.size();
            else if (column == "songNo")
                numberColumn = columns_.size();
            select += (columns_.isEmpty() ? "\"" : ", \"") + column + '"';
            columns_ << column;
        }
        if (typeColumn_ < 0 || titleColumn_ < 0 || singerColumn_ < 0 || numberColumn < 0)
            return;
        DbStatement rows;
        if (!rows.prepare(db, "SELECT " + select + " FROM ORV_SongData;"))
            return;
        const int count = columns_.size();
        DbStep step;
        while ((step = rows.next()) == DbStep::Row) {
            std::int32_t n = 0;
            // A number given twice: the first row stands, as a lookup by
            // number would find it.
            if (!songNumber(rows.get(), numberColumn, &n) || rows_.contains(n))
                continue;
            QByteArray packed;
            packed.reserve(256);
            for (int i = 0; i < count; ++i)
                pack(&packed, sqlite3_column_value(rows.get(), i));
            rows_.insert(n, packed);
        }
        // A book that cannot be read to its end keeps nothing: the headers'
        // texts stand.
        if (step != DbStep::Done) {
            rows_.clear();
            return;
        }
        DbStatement ext;
        if (ext.prepare(db, "SELECT songNo, Extension FROM ORV_Extension;")) {
            while (ext.next() == DbStep::Row) {
                std::int32_t n = 0;
                if (songNumber(ext.get(), 0, &n) && !extensions_.contains(n))
                    extensions_.insert(n, QByteArray(ext.utf8(1)));
            }
        }
        usable_ = true;
    }

    // Packs a column's value. The value is read through the sqlite3_value
    // of the column (one call into the connection per column, not three):
    // the connection is this thread's own, nothing else uses it meanwhile.
    static void pack(QByteArray *out, sqlite3_value *value) {
        const int type = sqlite3_value_type(value);
        out->append(char(type));
        if (type == SQLITE_INTEGER) {
            const sqlite3_int64 v = sqlite3_value_int64(value);
            out->append(reinterpret_cast<const char *>(&v), sizeof v);
        } else if (type == SQLITE_FLOAT) {
            const double v = sqlite3_value_double(value);
            out->append(reinterpret_cast<const char *>(&v), sizeof v);
        } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
            const void *bytes = type == SQLITE_TEXT
                                    ? static_cast<const void *>(sqlite3_value_text(value))
                                    : sqlite3_value_blob(value);
            const int size = sqlite3_value_bytes(value);
            out->append(reinterpret_cast<const char *>(&size), sizeof size);
            out->append(static_cast<const char *>(bytes), size);
        }
    }

    bool usable_ = false;
    QHash<std::int32_t, QByteArray> rows_;
    QHash<std::int32_t, QByteArray> extensions_;
    QList<QByteArray> columns_;
    int typeColumn_ = -1, titleColumn_ = -1, singerColumn_ = -1, nationalColumn_ = -1;
    bool titleFull_ = false, singerFull_ = false;
};

const QRegularExpression &songFileName() {
    static const QRegularExpression re(QStringLiteral("^(\\d{6})\\.ORV$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The number in the first six characters of a name when they are digits, else 0.
std::int32_t leadingNumber(const QString &name) {
    if (name.size() < 6)
        return 0;
    for (int i = 0; i < 6; ++i)
        if (name.at(i) < QLatin1Char('0') || name.at(i) > QLatin1Char('9'))
            return 0;
    return name.left(6).toInt();
}

// Where a listed file lies: at its own path (its number, > 0), or the
// kind and words of the problem that keeps it from giving a row.
struct Placed {
    std::int32_t n = 0;
    const char *problem = nullptr;
    QString detail;
};

Placed placeOf(const DiskFile &file) {
    const QString name = file.name();
    if (!file.utf8)
        return {leadingNumber(name), "invalid-name", QStringLiteral("the name is not valid UTF-8")};
    const QRegularExpressionMatch m = songFileName().match(name);
    if (!m.hasMatch())
        return {leadingNumber(name), "stray-file",
                QStringLiteral("not a song file name (six digits and .ORV)")};
    const std::int32_t n = m.captured(1).toInt();
    const QString expected = songpath_HeaderRel(n);
    if (n == 0 || file.rel.compare(expected, Qt::CaseInsensitive) != 0)
        return {n, "misplaced-file",
                n == 0 ? QStringLiteral("song number 0 does not exist")
                       : QStringLiteral("not in the folder of its number (%1)").arg(expected)};
    return {n, nullptr, QString()};
}

// The song kind and number a header's first bytes give (-1 when too short).
int headerKind(const QByteArray &head) {
    return head.size() >= kSongHeaderSize ? static_cast<unsigned char>(head.at(9)) : -1;
}
std::int32_t headerNumber(const QByteArray &head) {
    return head.size() >= 4 ? qFromBigEndian<qint32>(head.constData()) : 0;
}

} // namespace

RebuildResult rebuild_Run(sqlite3 *db, const RebuildOptions &options, const RunHooks &hooks) {
    const QString &rootPath = options.rootPath;
    const QString &previousBook = options.previousBook;
    RebuildResult result;
    RunSummary &summary = result.summary;
    RunPacer pacer(hooks);
    const auto stop = [&pacer]() { return pacer.stop(); };
    // The old book is read while the song folders are listed; it is not
    // needed before the first header.
    const QList<QByteArray> freshColumns =
        previousBook.isEmpty() ? QList<QByteArray>() : PreviousBook::tableColumns(db);
    std::atomic<bool> bookRead{false};
    std::future<std::unique_ptr<PreviousBook>> reading =
        std::async(std::launch::async, [&previousBook, &freshColumns, &bookRead] {
            auto book = std::make_unique<PreviousBook>(previousBook, freshColumns);
            bookRead = true;
            return book;
        });
    const DiskListing listing = diskwalk_List(
        rootPath, QStringLiteral("SONG"),
        [](const QString &name) {
            return name.endsWith(QLatin1String(".ORV"), Qt::CaseInsensitive);
        },
        stop);
    result.total = listing.files.size();
    pacer.setTotal(result.total);
    summary.stopped = listing.stopped;
    const bool dump = QLoggingCategory::defaultCategory()->isDebugEnabled();
    auto report = [&result](const char *kind, std::int32_t n, const QString &path,
                            const QString &detail) {
        result.problems.push_back({QLatin1String(kind), n, path, detail});
    };

    // The whole book in one transaction: a stop or a failure is settled by
    // the one commit at the end (a rebuild into the disk's open book keeps
    // what was entered; the new book of rebuild_Book is given up if killed).
    BookWriter writer(db, 0);
    // The old book is taken once it is read; until then the songs whose
    // headers are read wait, in the order of the walk, for their rows.
    std::unique_ptr<PreviousBook> read;
    const auto takeBook = [&read, &reading, &writer] {
        read = reading.get();
        if (read->usable())
            writer.keepColumns(read->columns());
    };
    struct Pending {
        std::int32_t n;
        SongRowValues row;
        bool titleFull, singerFull; // the header's text fills its field (may be cut)
        QByteArray sniffed;         // a video's data format when certain
    };
    std::deque<Pending> waiting;
    const auto enter = [&](const Pending &song) {
        const std::int32_t n = song.n;
        const SongRowValues &row = song.row;
        PreviousBook &previous = *read;
        const QByteArray *kept = nullptr;
        if (previous.usable()) {
            previous.setFull(song.titleFull, song.singerFull);
            kept = previous.sameSong(n, row);
        }
        QByteArray extension;
        if (row.songType == kSongTypeVideo) {
            // The data's format when it is certain; else what the replaced
            // book said; else the default.
            const QByteArray &sniffed = song.sniffed;
            const QByteArray before = kept ? previous.extension(n) : QByteArray();
            if (!before.isEmpty() && (sniffed.isEmpty() || videoformat_Same(before, sniffed)))
                extension = before;
            else
                extension = sniffed.isEmpty() ? QByteArray(kDefaultVideoExtension) : sniffed;
        }
        const char *ext = row.songType == kSongTypeVideo ? extension.constData() : nullptr;
        if (kept) {
            const auto bindKept = [&](sqlite3_stmt *stmt) {
                previous.bind(stmt, *kept, row.nationalCode);
            };
            if (writer.insertKept(bindKept, n, ext))
                ++result.keptRows;
        } else {
            writer.insert(row, ext);
        }
    };
    // The headers of the files at their own path are read by a few readers
    // at once, a window ahead of this loop, and taken in the order of the
    // walk; a video header's data file is read with it (its format gives the
    // extension row).
    QVector<Placed> placed;
    QVector<QString> headerPaths;
    QVector<std::int32_t> headerNumbers;
    placed.reserve(listing.files.size());
    for (const DiskFile &file : listing.files) {
        placed.push_back(placeOf(file));
        if (!placed.back().problem) {
            headerPaths.push_back(file.abs);
            headerNumbers.push_back(placed.back().n);
        }
    }
    HeaderStream headers(
        headerPaths, kSongHeaderSize, kHeaderReaders,
        [&rootPath, &headerNumbers](int i, const HeaderRead &read) {
            const std::int32_t n = headerNumbers[i];
            return songheader_SongType(headerKind(read.head)) == kSongTypeVideo &&
                           headerNumber(read.head) == n
                       ? songpath_Data(rootPath, n)
                       : QString();
        },
        kShuffleBlockSize);
    QHash<std::int32_t, QString> taken; // number -> the file that gave its row
    for (int i = 0; i < listing.files.size(); ++i) {
        pacer.step(summary.done);
        if (stop()) {
            summary.stopped = true;
            break;
        }
        ++summary.done;

        // Only a header at its own path gives a row: the name's number, the
        // folders of that number and the header's number agree.
        const DiskFile &file = listing.files[i];
        if (placed[i].problem) {
            ++result.notTaken;
            report(placed[i].problem, placed[i].n, file.rel, placed[i].detail);
            continue;
        }
        const std::int32_t n = placed[i].n;
        HeaderRead data;
        const HeaderRead head = headers.take(&data);
        if (!head.readable || head.head.size() < kSongHeaderSize) {
            ++result.unreadable;
            report("unreadable-header", n, file.rel, QStringLiteral("header cannot be read"));
            continue;
        }
        SongInfo info;
        const SongRowValues row =
            songheader_Row(reinterpret_cast<const unsigned char *>(head.head.constData()), &info);
        if (info.songNo != n) {
            ++result.notTaken;
            report("number-mismatch", n, file.rel,
                   QStringLiteral("the header says song %1").arg(info.songNo));
            continue;
        }
        if (taken.contains(n)) {
            ++result.notTaken;
            report("duplicate-number", n, file.rel,
                   QStringLiteral("song %1 is claimed by %2 too").arg(n).arg(taken.value(n)));
            continue;
        }
        taken.insert(n, file.rel);

        if (dump) {
            qDebug() << " ========================================================";
            qDebug() << "file : " << file.abs;
            qDebug() << "no. : " << row.songNo;
            qDebug() << "title : " << QString::fromUtf8(row.title);
            qDebug() << "singer : " << QString::fromUtf8(row.singer);
            qDebug() << "Nation : " << info.nationalCode;
            qDebug() << "Type : " << row.songType;
        }
        Pending song{n,
                     row,
                     static_cast<unsigned char>(head.head.at(10)) >= kHeaderTextBytes,
                     static_cast<unsigned char>(head.head.at(11)) >= kHeaderTextBytes,
                     {}};
        if (row.songType == kSongTypeVideo && data.readable)
            song.sniffed = videoformat_OfStoredHead(
                reinterpret_cast<const unsigned char *>(data.head.constData()),
                std::size_t(data.head.size()));
        if (!read && bookRead)
            takeBook();
        if (!read) {
            waiting.push_back(std::move(song));
            continue;
        }
        for (; !waiting.empty(); waiting.pop_front())
            enter(waiting.front());
        enter(song);
    }
    if (!read)
        takeBook();
    for (; !waiting.empty(); waiting.pop_front())
        enter(waiting.front());
    writer.commit();
    for (const DiskFolderError &folder : listing.unreadable) {
        ++result.unreadableFolders;
        report("unreadable-folder", 0, folder.rel,
               QStringLiteral("the folder cannot be read (%1): its song files are not in the book")
                   .arg(folder.reason));
    }
    result.failedRows = writer.failedRows();
    // Rows of a group whose commit failed count as failed, not as entered.
    summary.stored = summary.done - result.unreadable - result.notTaken - result.failedRows;
    summary.skipped = result.notTaken;
    summary.failed = result.unreadable + result.failedRows;
    pacer.finish(summary.done);
    return result;
}

// ---- Backup and reopen -------------------------------------------------------

QString rebuild_DatabasePath(const QString &rootPath) {
    return joinRoot(rootPath, QStringLiteral("KARAOKE/ZephraDevice.db"));
}

QString rebuild_BackupPath(const QString &rootPath) {
    return rebuild_BackupPath(rootPath, 1);
}

QString rebuild_BackupPath(const QString &rootPath, int k) {
    return bookswap_BackupPath(rebuild_DatabasePath(rootPath), k);
}

namespace {

// Moves the book to the first backup name that is free; the move never
// replaces a file, so a name taken meanwhile is passed over.
bool moveToBackup(const QString &rootPath, ReopenResult &result) {
    if (!bookswap_MoveToBackup(rebuild_DatabasePath(rootPath), &result.backupPath, &result.error))
        return false;
    result.backedUp = true;
    return true;
}

// The disk's book opened again and attached (core_OpenAttachedBook).
std::int32_t openBook(const QString &rootPath, sqlite3 *&database) {
    return core_OpenAttachedBook(rootPath.toUtf8().left(1023).constData(), database);
}

// Closes and detaches the open book, if any. False (CloseFailed in
// *result) when it cannot be closed: then nothing else may happen to it.
bool closeBook(sqlite3 *&database, ReopenResult *result) {
    if (!database)
        return true;
    const std::int32_t closed = ORV_Karaoke_CloseDB(database);
    if (closed != 0) {
        result->status = ReopenStatus::CloseFailed;
        result->code = closed;
        return false;
    }
    database = nullptr;
    ORV_Karaoke_AttachDB(nullptr);
    return true;
}

ReopenResult reopen(const QString &rootPath, sqlite3 *&database, bool backUp) {
    ReopenResult result;
    if (!closeBook(database, &result))
        return result;
    // What a killed rebuild left is settled first: the book moved aside is
    // the whole one.
    bookswap_Settle(rebuild_DatabasePath(rootPath));
    if (backUp && pf_exists(wide(rebuild_DatabasePath(rootPath))) &&
        !moveToBackup(rootPath, result)) {
        // Nothing may be rebuilt over a book that is not kept: the old book
        // is opened again as it was.
        result.status = ReopenStatus::BackupFailed;
        openBook(rootPath, database);
        return result;
    }
    result.code = openBook(rootPath, database);
    result.status = result.code == 0 ? ReopenStatus::Opened : ReopenStatus::OpenFailed;
    return result;
}

} // namespace

ReopenResult rebuild_ReopenDatabase(const QString &rootPath, sqlite3 *&database) {
    return reopen(rootPath, database, database != nullptr);
}

RebuildOutcome rebuild_Book(sqlite3 *&database, const RebuildBookOptions &options,
                            const RunHooks &hooks) {
    const QString &rootPath = options.rootPath;
    const bool keepOldBook = options.keepOldBook;
    RebuildOutcome outcome;
    ReopenResult &result = outcome.reopen;
    if (!closeBook(database, &result))
        return outcome;
    // The new book is built under a name of its own; the disk's book stays
    // the book until the new one is whole (see bookswap.h). A leftover of an
    // earlier kill goes first.
    const QString book = rebuild_DatabasePath(rootPath);
    bookswap_Settle(book);
    const QString building = bookswap_BuildingPath(book);
    std::FILE *made = pf_fopen(wide(building), "wb");
    if (!made) {
        // A disk that takes no new file (read-only) cannot keep the old book
        // either: nothing is rebuilt, the old book is opened again. Without
        // a KARAOKE folder there is no book to open.
        result.error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        result.code = openBook(rootPath, database);
        result.status = result.code == 0 ? ReopenStatus::BackupFailed : ReopenStatus::OpenFailed;
        return outcome;
    }
    pf_fclose(made);
    sqlite3 *fresh = nullptr;
    result.code = db_Open(QFile::encodeName(building).constData(), &fresh);
    if (result.code != 0) {
        if (fresh)
            db_Close(fresh);
        pf_remove(wide(building));
        result.status = ReopenStatus::OpenFailed;
        openBook(rootPath, database);
        return outcome;
    }
    // No one else opens the new book while it is built: its lock is taken
    // once and held, not checked again with each write.
    sqlite3_exec(fresh, "PRAGMA locking_mode = EXCLUSIVE;", nullptr, nullptr, nullptr);
    outcome.run = rebuild_Run(
        fresh, {rootPath, keepOldBook && pf_exists(wide(book)) ? book : QString()}, hooks);
    const std::int32_t closed = db_Close(fresh);
    // Whole and closed: the new book is named ready, then put in place.
    QString error;
    if (closed != 0 || pf_rename(wide(building), wide(bookswap_ReadyPath(book))) != 0 ||
        !bookswap_PutInPlace(book, &result.backupPath, &error)) {
        if (closed != 0)
            error =
                QStringLiteral("the new book could not be closed (status 0x%1)").arg(closed, 0, 16);
        else if (error.isEmpty())
            error = QString::fromLocal8Bit(pf_lastErrorText().c_str());
        // The old book stays the book; the new one is given up.
        pf_remove(wide(building));
        pf_remove(wide(bookswap_ReadyPath(book)));
        result.status = ReopenStatus::BackupFailed;
        result.error = error;
        result.backupPath.clear();
        outcome.run = RebuildResult();
        openBook(rootPath, database);
        return outcome;
    }
    // A book the caller created empty just now is no earlier book: its
    // backup goes once the new book is in place (a failed swap above moves
    // it back as the book).
    if (!keepOldBook && !result.backupPath.isEmpty() && pf_remove(wide(result.backupPath)) == 0)
        result.backupPath.clear();
    result.backedUp = !result.backupPath.isEmpty();
    result.code = openBook(rootPath, database);
    result.status = result.code == 0 ? ReopenStatus::Opened : ReopenStatus::OpenFailed;
    return outcome;
}
