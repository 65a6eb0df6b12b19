#include "catalog.h"
#include "songnumber.h"

#include "csv.h"
#include "db_statement.h"
#include "durable.h"
#include "mediaextensions.h"
#include "pf_file.h"
#include "songbook.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songlistfile.h"
#include "songtext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <deque>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace catalog {

namespace {

// Header bytes of a title or singer: 64, two per UTF-16 code unit.
constexpr int kHeaderTextUnits = 32;
// The most changes made as one group: enough that the flushes of a group's
// record, journal and commit weigh little beside its rewrites, few enough
// that a stop request is answered within a second or so.
constexpr int kGroupSize = 250;

// The sheet's header: each known column's index, or the problems.
struct Columns {
    QHash<QString, int> index;
    int count = 0;
};

Columns readColumns(const CsvRecord &header, const QStringList &known, const QStringList &required,
                    QVector<Problem> &problems) {
    Columns columns;
    columns.count = header.fields.size();
    for (int i = 0; i < header.fields.size(); ++i) {
        const QString name = header.fields[i].trimmed().toLower();
        if (!known.contains(name)) {
            problems.push_back({Problem::Error, header.line,
                                QStringLiteral("unknown column '%1'; the columns are %2")
                                    .arg(header.fields[i], known.join(QStringLiteral(", ")))});
            continue;
        }
        if (columns.index.contains(name)) {
            problems.push_back({Problem::Error, header.line,
                                QStringLiteral("the column '%1' is there twice").arg(name)});
            continue;
        }
        columns.index.insert(name, i);
    }
    for (const QString &name : required)
        if (!columns.index.contains(name))
            problems.push_back({Problem::Error, header.line,
                                QStringLiteral("the column '%1' is missing").arg(name)});
    return columns;
}

// The records after the header, or nothing with the reading's problem.
bool readRecords(const QByteArray &bytes, CsvDocument *doc, QVector<Problem> &problems) {
    *doc = readCsv(bytes);
    if (!doc->ok) {
        problems.push_back({Problem::Error, doc->errorLine, doc->error});
        return false;
    }
    if (doc->records.isEmpty()) {
        problems.push_back({Problem::Error, 0, QStringLiteral("the sheet is empty")});
        return false;
    }
    return true;
}

bool fieldCountFits(const CsvRecord &record, const Columns &columns, QVector<Problem> &problems) {
    if (record.fields.size() == columns.count)
        return true;
    problems.push_back({Problem::Error, record.line,
                        QStringLiteral("%1 fields where the header has %2")
                            .arg(record.fields.size())
                            .arg(columns.count)});
    return false;
}

// A country name of the book's table, letter case ignored; -1 for another.
int countryOf(const QString &name) {
    static const QHash<QString, int> codes = [] {
        QHash<QString, int> byName;
        for (const QString &known : songbook::countryNames())
            byName.insert(known.toCaseFolded(), songbook::codeOfCountryName(known));
        return byName;
    }();
    return codes.value(name.trimmed().toCaseFolded(), -1);
}

bool readCountry(const QString &text, int line, int *code, QVector<Problem> &problems) {
    *code = countryOf(text);
    if (*code >= 0)
        return true;
    problems.push_back({Problem::Error, line,
                        QStringLiteral("unknown country '%1'; use one of %2")
                            .arg(text, songbook::countryNames().join(QStringLiteral(", ")))});
    return false;
}

QString songText(const QString &title, const QString &singer) {
    return QStringLiteral("%1 - %2").arg(title, singer);
}

// ---- The book ------------------------------------------------------------------

struct BookRow {
    QString title, singer;
    int nationalCode = 0;
    int songType = 0;
};

bool loadBook(sqlite3 *db, QHash<int, BookRow> *book) {
    DbStatement rows(db, "SELECT songNo, Index_Title, Index_Singer, National_Code, SongType FROM "
                         "ORV_SongData");
    if (!rows.prepared())
        return false;
    DbStep step;
    while ((step = rows.next()) == DbStep::Row) {
        BookRow row;
        row.title = rows.text(1);
        row.singer = rows.text(2);
        row.nationalCode = QByteArray(rows.utf8(3)).trimmed().toInt();
        row.songType = QByteArray(rows.utf8(4)).trimmed().toInt();
        book->insert(int(sqlite3_column_int64(rows.get(), 0)), row);
    }
    return step == DbStep::Done;
}

bool isMovable(int songType) {
    return songType == kSongTypeCdg || songType == kSongTypeVideo;
}

// ---- The journal -------------------------------------------------------------------

// Where the songs of the sheet's numbers are now: the moves made for this
// sheet, replayed.
class Positions {
public:
    int posOf(int original) const { return origToPos_.value(original, original); }
    // The song first numbered `original` is at `pos` (nothing else moved it).
    void place(int original, int pos) {
        posToOrig_.insert(pos, original);
        origToPos_.insert(original, pos);
    }
    void move(int from, int to) {
        int original = from;
        if (posToOrig_.contains(from))
            original = posToOrig_.take(from);
        posToOrig_.insert(to, original);
        origToPos_.insert(original, to);
    }

private:
    QHash<int, int> origToPos_, posToOrig_;
};

// The journal: a head naming the sheet, then for each group of changes its
// moves ("move FROM TO", written and flushed before the group starts) and
// how many of them were made ("done N", after the group). A journal is
// written anew at the start of each run, so only its last group can lack
// its "done" line.
QByteArray journalHead(const QByteArray &digest) {
    return "moves " + digest + '\n';
}

// The journal of an earlier version: a move at a time, no "done" lines.
QByteArray singleMovesHead(const QByteArray &digest) {
    return "sheet " + digest + '\n';
}

QVector<QPair<int, int>> journalMoves(const QString &path, const QByteArray &digest,
                                      const QHash<int, BookRow> &book) {
    QVector<QPair<int, int>> made, pending;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return made;
    const QList<QByteArray> lines = file.readAll().split('\n');
    const bool grouped = lines[0] + '\n' == journalHead(digest);
    if (!grouped && lines[0] + '\n' != singleMovesHead(digest))
        return made;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        if (parts.size() == 3 && parts[0] == "move") {
            pending.push_back({parts[1].toInt(), parts[2].toInt()});
        } else if (grouped && parts.size() == 2 && parts[0] == "done") {
            made += pending.mid(0, qBound(0, parts[1].toInt(), int(pending.size())));
            pending.clear();
        }
    }
    // The moves without a "done" line may have been cut short; each counts
    // when the book shows it made. In a group that is certain, as no number
    // is in two of its moves; one move at a time, only the last is in doubt.
    const auto madeInBook = [&](const QPair<int, int> &m) {
        return !book.contains(m.first) && book.contains(m.second);
    };
    for (int i = 0; i < pending.size(); ++i)
        if (grouped ? madeInBook(pending[i]) : i + 1 < pending.size() || madeInBook(pending[i]))
            made.push_back(pending[i]);
    return made;
}

// Whether the journal at path is the one of the sheet with this digest.
bool journalOfSheet(const QString &path, const QByteArray &digest) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.readLine(256);
    return head == journalHead(digest) || head == singleMovesHead(digest);
}

// Without a journal of an unfinished run, whether the sheet's moves were all
// made already is read from the book: every target holds a song (with the
// line's title and singer where the sheet gives them), every number that
// only songs leave is free, and the book shows it made: a number left free,
// or a song at its target with its line's title while its old number holds
// another title. A swap of songs whose sheet gives no titles shows nothing
// either way: it is made again, as the sheet reads.
bool movesMadeInBook(const QVector<ChangeLine> &lines, const QHash<int, BookRow> &book) {
    QSet<int> targets;
    for (const ChangeLine &line : lines)
        if (line.newSongNo && line.newSongNo != line.songNo)
            targets.insert(line.newSongNo);
    if (targets.isEmpty())
        return false;
    bool shown = false;
    for (const ChangeLine &line : lines) {
        if (!line.newSongNo || line.newSongNo == line.songNo)
            continue;
        const auto at = book.constFind(line.newSongNo);
        if (at == book.constEnd() || (line.hasTitle && at->title != line.title) ||
            (line.hasSinger && at->singer != line.singer))
            return false;
        const auto from = book.constFind(line.songNo);
        if (!targets.contains(line.songNo)) {
            if (from != book.constEnd())
                return false;
            shown = true;
        }
        if (line.hasTitle && (from == book.constEnd() || from->title != line.title))
            shown = true;
    }
    return shown;
}

// The journal as a run writes it: as durable as the renumbers it tracks, so
// that after a crash a rerun finds every song that moved.
class MovesJournal {
public:
    MovesJournal(const QString &path, const QByteArray &digest,
                 const QVector<QPair<int, int>> &made)
        : path_(path), digest_(digest), made_(made) {}

    // Before a group: its moves written and flushed to the disk. The first
    // time, the journal is written anew with the moves made before.
    bool begin(const QVector<QPair<int, int>> &moves) {
        if (!file_.isOpen() && !start())
            return false;
        QByteArray text;
        for (const auto &m : moves)
            text +=
                "move " + QByteArray::number(m.first) + ' ' + QByteArray::number(m.second) + '\n';
        return write(text) && durable_FlushFile(file_);
    }

    // After the group: how many of its moves were made. Not flushed: the
    // next group's moves flush it, and without it the book decides.
    bool end(int done) { return write("done " + QByteArray::number(done) + '\n'); }

    QString error() const { return error_; }

private:
    bool start() {
        QByteArray text = journalHead(digest_);
        for (const auto &m : made_)
            text +=
                "move " + QByteArray::number(m.first) + ' ' + QByteArray::number(m.second) + '\n';
        text += "done " + QByteArray::number(made_.size()) + '\n';
        // Complete and flushed under another name, then moved over the old
        // journal: a kill leaves the old one or the new one.
        const QString temp = path_ + QStringLiteral(".new");
        QFile fresh(temp);
        const bool written = fresh.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                             fresh.write(text) == text.size() && fresh.flush() &&
                             durable_FlushFile(fresh);
        error_ = fresh.errorString();
        fresh.close();
        if (!written)
            return false;
        if (pf_replace(reinterpret_cast<const pf_char *>(temp.utf16()),
                       reinterpret_cast<const pf_char *>(path_.utf16())) != 0) {
            error_ = QString::fromLocal8Bit(pf_lastErrorText().c_str());
            return false;
        }
        if (!durable_FlushFolder(QFileInfo(path_).path())) {
            error_ = QStringLiteral("the folder of the journal cannot be flushed");
            return false;
        }
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
            error_ = file_.errorString();
            return false;
        }
        return true;
    }

    bool write(const QByteArray &text) {
        if (file_.write(text) == text.size() && file_.flush())
            return true;
        error_ = file_.errorString();
        return false;
    }

    QString path_;
    QByteArray digest_;
    QVector<QPair<int, int>> made_;
    QFile file_{path_};
    QString error_;
};

// ---- Files -------------------------------------------------------------------------

// The entry of `folder` named `name` in any letter case ("" when none).
QString entryAnyCase(const QDir &folder, const QString &name) {
    if (QFileInfo::exists(folder.filePath(name)))
        return name;
    for (const QString &entry :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    return QString();
}

// The file at `path` found whatever the letter case of its parts ("" when none).
QString findAnyCase(const QString &path) {
    if (QFileInfo::exists(path))
        return path;
    const QString clean = QDir::cleanPath(path);
    QStringList parts = clean.split(QLatin1Char('/'));
    QString found = clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    if (found == QLatin1String("/"))
        parts.removeFirst();
    for (int i = 0; i < parts.size(); ++i) {
        const QString base = found.isEmpty() ? QStringLiteral(".") : found;
        const QString entry = entryAnyCase(QDir(base), parts[i]);
        if (entry.isEmpty())
            return QString();
        found = found.isEmpty()                    ? entry
                : found.endsWith(QLatin1Char('/')) ? found + entry
                                                   : found + QLatin1Char('/') + entry;
    }
    return found;
}

// The song files of a disk by number (.ORV or .BMV, the name in any letter
// case), each folder read once: the check asks about thousands of numbers,
// and a folder holds the files of a thousand.
class SongFiles {
public:
    explicit SongFiles(const QString &diskRoot) : root_(diskRoot) {}

    bool exist(int songNo) {
        return inFolder(songpath_Header(root_, songNo)) || inFolder(songpath_Data(root_, songNo));
    }

private:
    // The file is in its folder under any letter case.
    bool inFolder(const QString &path) {
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash);
        const QString foldedName = path.mid(slash + 1).toCaseFolded();
        auto names = folders_.find(folder);
        if (names == folders_.end()) {
            QSet<QString> folded;
            for (const QString &entry : QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::System | QDir::NoDotAndDotDot))
                folded.insert(entry.toCaseFolded());
            names = folders_.insert(folder, folded);
        }
        return names->contains(foldedName);
    }

    QString root_;
    QHash<QString, QSet<QString>> folders_;
};

bool readable(const QString &path) {
    QFile file(path);
    return QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
}

} // namespace

// ---- Problems and texts -------------------------------------------------------------

int errorCount(const QVector<Problem> &problems) {
    int n = 0;
    for (const Problem &p : problems)
        n += p.severity == Problem::Error ? 1 : 0;
    return n;
}

QString problemText(const Problem &problem) {
    const QString kind =
        problem.severity == Problem::Error ? QStringLiteral("error") : QStringLiteral("warning");
    return problem.line > 0
               ? QStringLiteral("line %1: %2: %3").arg(problem.line).arg(kind, problem.message)
               : QStringLiteral("%1: %2").arg(kind, problem.message);
}

// A refused text in a problem's message: its first 40 characters, with
// control characters and the separators and bidirectional controls shown
// as \xNN or \uNNNN rather than sent to a terminal.
static QString textProblem(const QString &what, const QString &text, const QString &fault) {
    QString shown;
    for (const QChar c : text.left(40)) {
        const ushort u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
            shown += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
                 (u >= 0x2066 && u <= 0x2069))
            shown += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return QStringLiteral("the %1 '%2%3' %4")
        .arg(what, shown, text.size() > 40 ? QStringLiteral("...") : QString(), fault);
}

QString headerForm(const QString &text) {
    QString kept;
    const QVector<uint> codePoints = text.toUcs4();
    for (const uint c : codePoints) {
        if (kept.size() == kHeaderTextUnits)
            break;
        kept.append(QChar(c > 0xFFFF ? 0xFFFF : ushort(c)));
    }
    return kept;
}

void checkText(const QString &what, const QString &text, int line, QVector<Problem> &problems,
               bool checkFault) {
    const QString fault = songtext_Fault(
        text, what == QLatin1String("title") ? SongTextField::Title : SongTextField::Singer);
    if (!fault.isEmpty()) {
        if (checkFault)
            problems.push_back({Problem::Error, line, textProblem(what, text, fault)});
        return;
    }
    const QString kept = headerForm(text);
    if (kept != text)
        problems.push_back(
            {Problem::Warning, line,
             QStringLiteral("the song header keeps the %1 as '%2' (the book keeps it whole)")
                 .arg(what, kept)});
}

bool parseNumber(const QString &text, int *number) {
    return songtext_ParseNumber(text, number);
}

// ---- Sheet of changes -----------------------------------------------------------------

QStringList changeColumns() {
    return {QStringLiteral("number"),    QStringLiteral("title"), QStringLiteral("singer"),
            QStringLiteral("country"),   QStringLiteral("type"),  QStringLiteral("extension"),
            QStringLiteral("new_number")};
}

ChangeSheet readChangeSheet(const QByteArray &bytes) {
    ChangeSheet sheet;
    CsvDocument doc;
    if (!readRecords(bytes, &doc, sheet.problems))
        return sheet;
    const Columns columns =
        readColumns(doc.records[0], changeColumns(), {QStringLiteral("number")}, sheet.problems);
    if (errorCount(sheet.problems) > 0)
        return sheet;
    const auto column = [&](const CsvRecord &r, const char *name) {
        return r.fields.value(columns.index.value(QLatin1String(name), -1));
    };
    const bool hasNew = columns.index.contains(QStringLiteral("new_number"));
    QHash<int, int> lineOfSong, lineOfTarget;
    for (int r = 1; r < doc.records.size(); ++r) {
        const CsvRecord &record = doc.records[r];
        if (!fieldCountFits(record, columns, sheet.problems))
            continue;
        ChangeLine line;
        line.line = record.line;
        bool ok = true;
        if (!parseNumber(column(record, "number"), &line.songNo)) {
            sheet.problems.push_back({Problem::Error, record.line,
                                      QStringLiteral("'%1' is not a song number (1..999999)")
                                          .arg(column(record, "number"))});
            ok = false;
        }
        if (hasNew && !column(record, "new_number").trimmed().isEmpty() &&
            !parseNumber(column(record, "new_number"), &line.newSongNo)) {
            sheet.problems.push_back(
                {Problem::Error, record.line,
                 QStringLiteral("the new number '%1' is not a song number (1..999999)")
                     .arg(column(record, "new_number"))});
            ok = false;
        }
        if (line.newSongNo == line.songNo)
            line.newSongNo = 0;
        line.hasTitle = columns.index.contains(QStringLiteral("title"));
        line.hasSinger = columns.index.contains(QStringLiteral("singer"));
        line.hasCountry = columns.index.contains(QStringLiteral("country"));
        line.title = column(record, "title");
        line.singer = column(record, "singer");
        line.type = column(record, "type").trimmed();
        // A text is held to the rule where it changes (the plan): a sheet
        // listed from the book is applied whatever texts it left alone.
        if (line.hasTitle)
            checkText(QStringLiteral("title"), line.title, record.line, sheet.problems, false);
        if (line.hasSinger)
            checkText(QStringLiteral("singer"), line.singer, record.line, sheet.problems, false);
        if (line.hasCountry && !readCountry(column(record, "country"), record.line,
                                            &line.nationalCode, sheet.problems))
            ok = false;
        if (!ok)
            continue;
        if (lineOfSong.contains(line.songNo)) {
            sheet.problems.push_back({Problem::Error, record.line,
                                      QStringLiteral("song %1 is on line %2 already")
                                          .arg(line.songNo)
                                          .arg(lineOfSong.value(line.songNo))});
            continue;
        }
        lineOfSong.insert(line.songNo, record.line);
        const int target = line.newSongNo ? line.newSongNo : line.songNo;
        if (lineOfTarget.contains(target))
            sheet.problems.push_back({Problem::Error, record.line,
                                      QStringLiteral("No. %1 is the number of line %2 too")
                                          .arg(target)
                                          .arg(lineOfTarget.value(target))});
        else
            lineOfTarget.insert(target, record.line);
        sheet.lines.push_back(line);
    }
    // The sheet's moves name its journal: saved again by a spreadsheet
    // program, or with other texts, it still finds the moves made for it.
    QByteArray moves;
    for (const ChangeLine &line : sheet.lines)
        if (line.newSongNo)
            moves +=
                QByteArray::number(line.songNo) + ' ' + QByteArray::number(line.newSongNo) + '\n';
    sheet.digest = QCryptographicHash::hash(moves, QCryptographicHash::Sha1).toHex();
    return sheet;
}

// ---- Plan --------------------------------------------------------------------------------

QString ChangePlan::summary() const {
    return QStringLiteral("%1 retitled, %2 renumbered, %3 unchanged")
        .arg(retitled)
        .arg(renumbered)
        .arg(unchanged);
}

QString journalPath(const QString &diskRoot) {
    return diskRoot + QStringLiteral("/KARAOKE/ZephraCatalog.moves");
}

ChangePlan planChanges(sqlite3 *db, const QString &diskRoot, const ChangeSheet &sheet) {
    ChangePlan plan;
    plan.problems = sheet.problems;
    QHash<int, BookRow> book;
    if (!loadBook(db, &book)) {
        plan.problems.push_back(
            {Problem::Error, 0, QStringLiteral("the song book cannot be read")});
        return plan;
    }
    SongFiles files(diskRoot);
    // An unfinished run of this sheet left its journal: the moves it made
    // are replayed. Without one, the book tells whether the sheet was made.
    const QString journal = journalPath(diskRoot);
    Positions positions;
    if (journalOfSheet(journal, sheet.digest)) {
        plan.madeMoves = journalMoves(journal, sheet.digest, book);
        for (const auto &m : plan.madeMoves)
            positions.move(m.first, m.second);
    } else if (movesMadeInBook(sheet.lines, book)) {
        for (const ChangeLine &line : sheet.lines)
            if (line.newSongNo)
                positions.place(line.songNo, line.newSongNo);
    }

    struct Move {
        int from, to, line;
    };
    QVector<Move> moves;
    QSet<int> movingFrom, stayingAt;
    for (const ChangeLine &line : sheet.lines) {
        const int pos = positions.posOf(line.songNo);
        const auto found = book.constFind(pos);
        if (found == book.constEnd()) {
            plan.problems.push_back(
                {Problem::Error, line.line,
                 files.exist(pos)
                     ? QStringLiteral("song %1 has song files but no row in the book; run "
                                      "'zephra-hdd-cli check' on the disk")
                           .arg(line.songNo)
                     : QStringLiteral("song %1 is not on the disk").arg(line.songNo)});
            continue;
        }
        const BookRow &row = *found;
        if (isMovable(row.songType) && !files.exist(pos)) {
            plan.problems.push_back({Problem::Error, line.line,
                                     QStringLiteral("song %1 is in the book but its song files "
                                                    "are not on the disk; run 'zephra-hdd-cli "
                                                    "check' on the disk")
                                         .arg(line.songNo)});
            continue;
        }
        if (!line.type.isEmpty() &&
            line.type.compare(songlistfile_TypeName(row.songType), Qt::CaseInsensitive) != 0 &&
            line.type.compare(songbook::typeName(row.songType), Qt::CaseInsensitive) != 0)
            plan.problems.push_back({Problem::Warning, line.line,
                                     QStringLiteral("song %1 is a %2 song, not %3 (the type is "
                                                    "not changed)")
                                         .arg(line.songNo)
                                         .arg(songlistfile_TypeName(row.songType), line.type)});

        const int target = line.newSongNo ? line.newSongNo : line.songNo;
        const QString title = line.hasTitle ? line.title : row.title;
        const QString singer = line.hasSinger ? line.singer : row.singer;
        const int country = line.hasCountry ? line.nationalCode : row.nationalCode;
        const bool retitle =
            title != row.title || singer != row.singer || country != row.nationalCode;
        const bool renumber = pos != target;
        if ((retitle || renumber) && !isMovable(row.songType)) {
            plan.problems.push_back(
                {Problem::Error, line.line,
                 QStringLiteral("song %1 is neither a CDG nor a video song; only those are "
                                "changed")
                     .arg(line.songNo)});
            continue;
        }
        const int textErrors = errorCount(plan.problems);
        if (title != row.title)
            if (const QString fault = songtext_Fault(title, SongTextField::Title); !fault.isEmpty())
                plan.problems.push_back({Problem::Error, line.line,
                                         textProblem(QStringLiteral("title"), title, fault)});
        if (singer != row.singer)
            if (const QString fault = songtext_Fault(singer, SongTextField::Singer);
                !fault.isEmpty())
                plan.problems.push_back({Problem::Error, line.line,
                                         textProblem(QStringLiteral("singer"), singer, fault)});
        if (errorCount(plan.problems) > textErrors)
            continue;
        if (renumber && target > (kFirstMidiSongNo - 1) && row.songType == kSongTypeVideo) {
            plan.problems.push_back(
                {Problem::Error, line.line,
                 QStringLiteral("No. %1 is above %2, the last number a video song takes")
                     .arg(target)
                     .arg((kFirstMidiSongNo - 1))});
            continue;
        }
        if (retitle) {
            ++plan.retitled;
            Step step;
            step.kind = Step::Rewrite;
            step.line = line.line;
            step.songNo = pos;
            step.title = title;
            step.singer = singer;
            step.nationalCode = country;
            plan.steps.push_back(step);
        }
        if (renumber) {
            ++plan.renumbered;
            moves.push_back({pos, target, line.line});
            movingFrom.insert(pos);
        } else {
            stayingAt.insert(pos);
        }
        if (!retitle && !renumber)
            ++plan.unchanged;
    }

    // A target must be free, or be left by a song that moves on.
    QSet<int> targets;
    for (const Move &m : moves) {
        targets.insert(m.to);
        if (movingFrom.contains(m.to))
            continue;
        const auto occupant = book.constFind(m.to);
        if (occupant != book.constEnd())
            plan.problems.push_back(
                {Problem::Error, m.line,
                 QStringLiteral("No. %1 is taken by %2, which is not renumbered away")
                     .arg(m.to)
                     .arg(songText(occupant->title, occupant->singer))});
        else if (files.exist(m.to))
            plan.problems.push_back({Problem::Error, m.line,
                                     QStringLiteral("No. %1 is taken by song files that the "
                                                    "book does not list; run 'zephra-hdd-cli "
                                                    "check' on the disk")
                                         .arg(m.to)});
    }
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const Problem &a, const Problem &b) { return a.line < b.line; });
    if (errorCount(plan.problems) > 0) {
        plan.steps.clear();
        return plan;
    }

    // The moves: each one whose target is free, then the one that its
    // departure frees; a cycle is opened by parking one song on a free number.
    QHash<int, int> pendingBySource, pendingByTarget;
    std::deque<int> ready;
    for (int i = 0; i < moves.size(); ++i) {
        pendingBySource.insert(moves[i].from, i);
        pendingByTarget.insert(moves[i].to, i);
    }
    for (int i = 0; i < moves.size(); ++i)
        if (!pendingBySource.contains(moves[i].to))
            ready.push_back(i);
    const auto addMove = [&](int from, int to, int line, bool parking) {
        Step step;
        step.kind = Step::Move;
        step.line = line;
        step.songNo = from;
        step.newSongNo = to;
        step.parking = parking;
        plan.steps.push_back(step);
    };
    const auto leave = [&](int from) {
        pendingBySource.remove(from);
        const auto waiting = pendingByTarget.constFind(from);
        if (waiting != pendingByTarget.constEnd())
            ready.push_back(*waiting);
    };
    int next = 0; // the first move that may still be pending
    QVector<bool> done(moves.size(), false), parked(moves.size(), false);
    int left = moves.size();
    while (left > 0) {
        if (ready.empty()) {
            if (plan.parkingNo == 0) {
                for (int n = kFirstMidiSongNo - 1; n >= kFirstSongNo && plan.parkingNo == 0; --n)
                    if (!book.contains(n) && !targets.contains(n) && !movingFrom.contains(n) &&
                        !files.exist(n))
                        plan.parkingNo = n;
                if (plan.parkingNo == 0) {
                    plan.problems.push_back({Problem::Error, 0,
                                             QStringLiteral("no free number below 800000 "
                                                            "through which to swap songs")});
                    plan.steps.clear();
                    return plan;
                }
            }
            while (done[next] || parked[next])
                ++next;
            parked[next] = true;
            Move &m = moves[next];
            const int from = m.from;
            addMove(from, plan.parkingNo, m.line, true);
            m.from = plan.parkingNo;
            leave(from);
            pendingBySource.insert(plan.parkingNo, next);
            continue;
        }
        const int i = ready.front();
        ready.pop_front();
        if (done[i])
            continue;
        addMove(moves[i].from, moves[i].to, moves[i].line, false);
        done[i] = true;
        --left;
        pendingByTarget.remove(moves[i].to);
        leave(moves[i].from);
    }
    return plan;
}

// ---- Run ---------------------------------------------------------------------------------

QString changeResultText(ChangeResult result) {
    switch (result) {
    case ChangeResult::Done:
        return QStringLiteral("done");
    case ChangeResult::Taken:
        return QStringLiteral("the number is taken");
    case ChangeResult::FilesInUse:
        return QStringLiteral("song files of the new number are on the disk although the book "
                              "does not list it; run 'zephra-hdd-cli check' on the disk");
    case ChangeResult::MoveFailed:
        return QStringLiteral("the song files could not be moved; the song stays as it was");
    case ChangeResult::RowNotMoved:
        return QStringLiteral("the song files moved but the row did not follow; run "
                              "'zephra-hdd-cli check --fix' on the disk");
    case ChangeResult::RowNotWritten:
        return QStringLiteral("the header has the new texts but the row does not; the next "
                              "opening of the disk finishes it");
    case ChangeResult::Failed:
        return QStringLiteral("the change failed; the song stays as it was");
    }
    return QString();
}

RunOutcome runChanges(const ChangeOptions &options, const ChangeHooks &hooks) {
    const ChangePlan &plan = options.plan;
    const ChangeSheet &sheet = options.sheet;
    const QString &diskRoot = options.diskRoot;
    RunOutcome outcome;
    outcome.total = plan.steps.size();
    MovesJournal journal(journalPath(diskRoot), sheet.digest, plan.madeMoves);
    const int limit = hooks.applyGroup ? kGroupSize : 1;
    for (int first = 0; first < plan.steps.size();) {
        if (hooks.stopRequested && hooks.stopRequested()) {
            outcome.status = RunOutcome::Stopped;
            outcome.summary.stopped = true;
            return outcome;
        }
        // The next group: no number in two of its steps.
        QVector<Step> group;
        QVector<QPair<int, int>> moves;
        QSet<int> named;
        for (int i = first; i < plan.steps.size() && group.size() < limit; ++i) {
            const Step &step = plan.steps[i];
            const bool move = step.kind == Step::Move;
            if (named.contains(step.songNo) || (move && named.contains(step.newSongNo)))
                break;
            named.insert(step.songNo);
            if (move) {
                named.insert(step.newSongNo);
                moves.push_back({step.songNo, step.newSongNo});
            }
            group.push_back(step);
        }
        first += group.size();

        // The moves are written down before they start: a rerun of the sheet
        // finds the songs where they went.
        if (!moves.isEmpty() && !journal.begin(moves)) {
            outcome.status = RunOutcome::Failed;
            outcome.failedStep = group.first();
            outcome.journalError = journal.error();
            outcome.summary.failed = 1;
            ++outcome.summary.done;
            return outcome;
        }
        GroupResult made;
        if (hooks.applyGroup) {
            made = hooks.applyGroup(group);
        } else {
            const Step &step = group.first();
            made.result = ChangeResult::Failed;
            if (step.kind == Step::Rewrite && hooks.rewriteHeader)
                made.result =
                    hooks.rewriteHeader(step.songNo, step.title, step.singer, step.nationalCode);
            else if (step.kind == Step::Move && hooks.renumber)
                made.result = hooks.renumber(step.songNo, step.newSongNo);
            made.done = made.result == ChangeResult::Done ? 1 : 0;
        }
        made.done = qBound(0, made.done, int(group.size()));
        // Files moved whose rows were not written are finished by the next
        // open: the book, not a count, then says which moves were made.
        const bool settledLater =
            made.result == ChangeResult::RowNotMoved || made.result == ChangeResult::RowNotWritten;
        if (!moves.isEmpty() && !settledLater) {
            int movesDone = 0;
            for (int i = 0; i < made.done; ++i)
                movesDone += group[i].kind == Step::Move ? 1 : 0;
            journal.end(movesDone);
        }
        outcome.summary.stored += made.done;
        outcome.summary.done += made.done;
        if (made.done > 0 && hooks.progress)
            hooks.progress(outcome.summary.stored, outcome.total);
        if (made.done < group.size()) {
            outcome.status = RunOutcome::Failed;
            outcome.summary.failed = 1;
            ++outcome.summary.done;
            outcome.failedStep = group[made.done];
            outcome.result = made.result == ChangeResult::Done ? ChangeResult::Failed : made.result;
            return outcome;
        }
    }
    // The sheet is done: its journal ends with it, so that a later sheet
    // with the same moves is planned from the disk alone. A kill before this
    // leaves a journal whose every move is made, which a rerun of the sheet
    // replays and then removes.
    const QString path = journalPath(diskRoot);
    if (journalOfSheet(path, sheet.digest) && !QFile::remove(path))
        outcome.journalError = QStringLiteral("%1 could not be removed").arg(path);
    return outcome;
}

// ---- Sheet of imports ----------------------------------------------------------------------

QStringList importColumns() {
    return {QStringLiteral("number"), QStringLiteral("title"), QStringLiteral("singer"),
            QStringLiteral("country"), QStringLiteral("file")};
}

ImportSheet readImportSheet(const QByteArray &bytes, const QString &baseFolder,
                            int defaultNationalCode) {
    ImportSheet sheet;
    CsvDocument doc;
    if (!readRecords(bytes, &doc, sheet.problems))
        return sheet;
    const Columns columns =
        readColumns(doc.records[0], importColumns(),
                    {QStringLiteral("number"), QStringLiteral("title"), QStringLiteral("file")},
                    sheet.problems);
    if (errorCount(sheet.problems) > 0)
        return sheet;
    const auto column = [&](const CsvRecord &r, const char *name) {
        return r.fields.value(columns.index.value(QLatin1String(name), -1));
    };
    QHash<int, int> lineOfNo;
    for (int r = 1; r < doc.records.size(); ++r) {
        const CsvRecord &record = doc.records[r];
        if (!fieldCountFits(record, columns, sheet.problems))
            continue;
        ImportLine line;
        line.line = record.line;
        line.nationalCode = defaultNationalCode;
        bool ok = true;
        const QString number = column(record, "number");
        if (!parseNumber(number, &line.songNo) || line.songNo >= kFirstMidiSongNo) {
            sheet.problems.push_back({Problem::Error, record.line,
                                      QStringLiteral("'%1' is not a song number of 1..%2")
                                          .arg(number)
                                          .arg(kFirstMidiSongNo - 1)});
            ok = false;
        }
        line.title = column(record, "title");
        line.singer = column(record, "singer");
        const int before = errorCount(sheet.problems);
        checkText(QStringLiteral("title"), line.title, record.line, sheet.problems);
        checkText(QStringLiteral("singer"), line.singer, record.line, sheet.problems);
        ok = ok && errorCount(sheet.problems) == before;
        if (columns.index.contains(QStringLiteral("country")) &&
            !column(record, "country").trimmed().isEmpty() &&
            !readCountry(column(record, "country"), record.line, &line.nationalCode,
                         sheet.problems))
            ok = false;

        // The file: a backslash separates folders as on the player's system.
        line.file = column(record, "file");
        QString path = line.file.trimmed();
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (path.isEmpty()) {
            sheet.problems.push_back({Problem::Error, record.line, QStringLiteral("no file")});
            ok = false;
        } else {
            if (QFileInfo(path).isRelative())
                path = QDir(baseFolder).filePath(path);
            const QString found = findAnyCase(QDir::cleanPath(path));
            const QString name = QFileInfo(found.isEmpty() ? path : found).fileName();
            const int type = matchMediaExtension(name.toLower());
            if (found.isEmpty()) {
                sheet.problems.push_back(
                    {Problem::Error, record.line, QStringLiteral("%1 is not there").arg(path)});
                ok = false;
            } else if (!readable(found)) {
                sheet.problems.push_back(
                    {Problem::Error, record.line, QStringLiteral("%1 cannot be read").arg(found)});
                ok = false;
            } else if (type < 0) {
                sheet.problems.push_back(
                    {Problem::Error, record.line,
                     QStringLiteral("%1 is not a video or CDG file the player plays").arg(found)});
                ok = false;
            } else {
                line.sourcePath = found;
                line.cdg = type == MediaExtensionCdg;
                if (line.cdg) {
                    const QFileInfo cdg(found);
                    const QString mp3 =
                        entryAnyCase(cdg.dir(), cdg.completeBaseName() + QStringLiteral(".mp3"));
                    if (mp3.isEmpty() || !readable(cdg.dir().filePath(mp3))) {
                        sheet.problems.push_back(
                            {Problem::Error, record.line,
                             QStringLiteral("%1 has no readable MP3 of the same name beside it")
                                 .arg(found)});
                        ok = false;
                    }
                }
            }
        }
        if (!ok)
            continue;
        if (lineOfNo.contains(line.songNo)) {
            sheet.problems.push_back({Problem::Error, record.line,
                                      QStringLiteral("No. %1 is the number of line %2 too")
                                          .arg(line.songNo)
                                          .arg(lineOfNo.value(line.songNo))});
            continue;
        }
        lineOfNo.insert(line.songNo, record.line);
        sheet.lines.push_back(line);
    }
    return sheet;
}

QVector<TakenNumber> takenImportNumbers(sqlite3 *db, const QString &diskRoot,
                                        const ImportSheet &sheet) {
    QVector<TakenNumber> taken;
    DbStatement find(db, "SELECT Index_Title, Index_Singer FROM ORV_SongData WHERE songNo = ?");
    for (const ImportLine &line : sheet.lines) {
        QString occupant;
        find.reset();
        find.bind(1, line.songNo);
        switch (find.next()) {
        case DbStep::Row:
            occupant = songText(find.text(0), find.text(1));
            break;
        case DbStep::Done:
            break;
        case DbStep::Error:
            // A lookup that fails is no free number.
            occupant = QStringLiteral("a song the book could not be read for");
            break;
        }
        if (!occupant.isEmpty())
            taken.push_back({line.line, line.songNo, occupant, true});
        else if (songFilesExist(diskRoot, line.songNo))
            taken.push_back({line.line, line.songNo,
                             QStringLiteral("song files that the book does not list"), false});
    }
    return taken;
}

// ---- Disk --------------------------------------------------------------------------------------

bool songFilesExist(const QString &diskRoot, int songNo) {
    return songchange_NumberHasFiles(diskRoot, songNo);
}

QHash<int, QString> videoExtensions(sqlite3 *db) {
    QHash<int, QString> extensions;
    DbStatement rows(db, "SELECT songNo, Extension FROM ORV_Extension");
    while (rows.next() == DbStep::Row)
        extensions.insert(int(sqlite3_column_int64(rows.get(), 0)), rows.text(1));
    return extensions;
}

} // namespace catalog
