// The journal: the records of changes in KARAOKE/Changes. One format, one
// writer, one reader, one name parser, and the checks every record passes
// before anything acts on it.
//
// A record is "key=value" lines (values percent-encoded) ending in the line
// "end=1". A single record (NNNNNN.chg, NNNNNN-MMMMMM.chg) is one such
// block. A group's record (group.chg) and the copy log (copies.chg) are the
// line "op=group", then per entry a blank line and a block; a group's record
// ends in the line "end=group". A single record and a group's record are
// written whole under another name and renamed into place; the copy log is
// created that way and grows by appended blocks, of which a cut last one
// counts for nothing.
#include "change_private.h"

#include "db_store.h"
#include "durable.h"
#include "songfile_ops.h"
#include "trash_private.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

const char kChangesFolder[] = "KARAOKE/Changes";

namespace change {

const char kGroupRecord[] = "group.chg";
const char kCopyLog[] = "copies.chg";

namespace {

const char kLogHead[] = "op=group\n";
const char kGroupEnd[] = "end=group";

// The largest record of each kind that a change can write: one song's
// change, and a group of many (its texts, or a copied row per song).
constexpr qint64 kMaxSingleBytes = 64 * 1024;
constexpr qint64 kMaxManyBytes = 64 * 1024 * 1024;

// A number field as the writer writes it: decimal digits only.
bool numberField(const Fields &f, const char *key, int *out) {
    const QString text = f.value(QLatin1String(key));
    if (text.isEmpty() || text.size() > 7)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    *out = text.toInt();
    return true;
}

// The folder a path lies in, as far as it exists, resolved through its
// links, is the disk's own (the root resolved the same way).
bool insideDisk(const QString &root, const QString &path) {
    const QString disk = QDir(root).canonicalPath();
    if (disk.isEmpty())
        return false;
    QString at = QFileInfo(path).absolutePath();
    while (!QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            return false;
        at = up;
    }
    const QString real = QFileInfo(at).canonicalFilePath();
    return real == disk || real.startsWith(withSlash(disk));
}

// Why a song number's files would lead outside the disk; empty when not.
QString outsideDisk(const QString &root, int songNo) {
    for (const QString &file : {orvOf(root, songNo), bmvOf(root, songNo)})
        if (!insideDisk(root, file))
            return QStringLiteral("the folder of %1 leads outside the disk").arg(file);
    return QString();
}

QByteArray readLimited(const QString &path, qint64 limit, QString *why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("it cannot be read");
        return QByteArray();
    }
    if (file.size() > limit) {
        *why = QStringLiteral("it is %1 bytes, more than a record can be").arg(file.size());
        return QByteArray();
    }
    return file.read(limit + 1);
}

} // namespace

QString changesFolder(const QString &root) {
    return withSlash(root) + QLatin1String(kChangesFolder);
}

QString recordName(int songNo, int secondNo) {
    QString name = digits(songNo);
    if (secondNo > 0)
        name += QLatin1Char('-') + digits(secondNo);
    return name + QStringLiteral(".chg");
}

RecordKind parseRecordName(const QString &name, int *first, int *second) {
    *first = *second = 0;
    const QString lower = name.toLower();
    if (lower == QLatin1String(kGroupRecord))
        return RecordKind::Group;
    if (lower == QLatin1String(kCopyLog))
        return RecordKind::CopyLog;
    static const QRegularExpression single(QStringLiteral("^(\\d{6})(?:-(\\d{6}))?\\.chg$"));
    const QRegularExpressionMatch m = single.match(lower);
    if (!m.hasMatch())
        return RecordKind::Unknown;
    *first = m.captured(1).toInt();
    if (m.captured(2).isEmpty())
        return RecordKind::Single;
    *second = m.captured(2).toInt();
    return RecordKind::Pair;
}

QByteArray recordText(const Fields &fields) {
    QByteArray text;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        text += it.key().toUtf8() + '=' + QUrl::toPercentEncoding(it.value()) + '\n';
    return text;
}

QByteArray blockText(const Fields &fields) {
    return recordText(fields) + "end=1\n";
}

bool parseBlock(const QByteArray &text, Fields *out) {
    Fields fields;
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty() || lines.last() != "end=1")
        return false;
    lines.removeLast();
    for (const QByteArray &line : lines) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            return false;
        const QString key = QString::fromUtf8(line.left(eq));
        if (fields.contains(key) || key == QLatin1String("end"))
            return false;
        fields.insert(key, QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(eq + 1))));
    }
    *out = fields;
    return true;
}

bool writeWhole(const QString &root, const QString &name, const QByteArray &text, bool flushed,
                bool flushFolder) {
    const QString folder = changesFolder(root);
    if (!QDir().mkpath(folder))
        return false;
    const QString path = folder + QLatin1Char('/') + name;
    const QString temp = path + QStringLiteral(".new");
    // A leftover of a killed write, or a link a disk brought under this
    // name, goes first; the record is then made new, never written through
    // a link.
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written =
        file.write(text) == text.size() && file.flush() && (!flushed || durable_FlushFile(file));
    file.close();
    if (!written || pf_replace(wide(temp), wide(path)) != 0) {
        QFile::remove(temp);
        return false;
    }
    return !flushFolder || durable_FlushFolder(folder);
}

bool writeRecord(const QString &root, const QString &name, const Fields &fields, bool flushed) {
    return writeWhole(root, name, blockText(fields), flushed, false);
}

void removeRecord(const QString &root, const QString &name) {
    QFile::remove(changesFolder(root) + QLatin1Char('/') + name);
}

bool writeGroupRecord(const QString &root, const QVector<Fields> &entries) {
    QByteArray text = kLogHead;
    for (const Fields &entry : entries)
        text += '\n' + blockText(entry);
    text += '\n' + QByteArray(kGroupEnd) + '\n';
    return writeWhole(root, QLatin1String(kGroupRecord), text, true, true);
}

QByteArray copyLogBlock(const Fields &fields) {
    return '\n' + blockText(fields);
}

bool writeCopyLog(const QString &root, const QVector<Fields> &entries) {
    const QString path = changesFolder(root) + QLatin1Char('/') + QLatin1String(kCopyLog);
    if (entries.isEmpty())
        return QFile::remove(path) || !QFile::exists(path);
    QByteArray text = kLogHead;
    for (const Fields &entry : entries)
        text += copyLogBlock(entry);
    return writeWhole(root, QLatin1String(kCopyLog), text, true, true);
}

int field(const Fields &fields, const char *key) {
    return fields.value(QLatin1String(key)).toInt();
}

QString checkEntry(const QString &root, const Fields &f) {
    const QString op = f.value(QStringLiteral("op"));
    int no = 0;
    if (!numberField(f, "no", &no) || !validNo(no))
        return QStringLiteral("its song number is not one of 1..999999");
    int value = 0;
    const auto flag = [&](const char *key) {
        return numberField(f, key, &value) && (value == 0 || value == 1);
    };
    const auto songType = [&] {
        return numberField(f, "type", &value) && (value == kSongTypeCdg || value == kSongTypeVideo);
    };
    if (op == QLatin1String("renumber")) {
        int to = 0;
        if (!numberField(f, "new", &to) || !validNo(to))
            return QStringLiteral("its new number is not one of 1..999999");
        if (to == no)
            return QStringLiteral("it renumbers song %1 onto itself").arg(no);
        if (!songType())
            return QStringLiteral("its song type is not a CDG or a video song");
        const QString out = outsideDisk(root, to);
        if (!out.isEmpty())
            return out;
    } else if (op == QLatin1String("range")) {
        int last = 0;
        if (!numberField(f, "last", &last) || !validNo(last) || last < no)
            return QStringLiteral("its range is not within 1..999999");
        if (f.contains(QStringLiteral("trash")) && !validStamp(f.value(QStringLiteral("trash"))))
            return QStringLiteral("its trash time is not a time");
    } else if (op == QLatin1String("header")) {
        // The one file a header rewrite names is the song's own header, in
        // any letter case: a bare name, nothing of a path.
        if (f.contains(QStringLiteral("file")) &&
            f.value(QStringLiteral("file"))
                    .compare(QFileInfo(orvOf(root, no)).fileName(), Qt::CaseInsensitive) != 0)
            return QStringLiteral("it names a file that is not song %1's header").arg(no);
    } else if (op == QLatin1String("delete")) {
        if (!numberField(f, "type", &value))
            return QStringLiteral("its song type is not a number");
        // A move into the trash names its entry: a time and this number.
        int entryNo = 0;
        if (f.contains(QStringLiteral("trash")) &&
            (!parseEntryId(f.value(QStringLiteral("trash")), nullptr, &entryNo) || entryNo != no))
            return QStringLiteral("its trash entry is not one of song %1").arg(no);
    } else if (op == QLatin1String("restore")) {
        if (!parseEntryId(f.value(QStringLiteral("entry")), nullptr, nullptr))
            return QStringLiteral("its trash entry is not a trash entry's name");
    } else if (op == QLatin1String("copy")) {
        if (f.contains(QStringLiteral("cells"))) {
            // A copy as another disk holds it: staged names only its
            // temporaries; placed has one of the two files and a whole row.
            if (!f.contains(QStringLiteral("staged"))) {
                int data = 0, header = 0;
                if (!numberField(f, "data", &data) || !numberField(f, "header", &header) ||
                    data > 1 || header > 1 || data + header == 0)
                    return QStringLiteral("it copies a song without files");
                if (f.value(QStringLiteral("cells")).split(QLatin1Char(',')).size() !=
                    kSongDataTable.columnCount)
                    return QStringLiteral("its row does not have the book's columns");
            }
        } else {
            if (!songType())
                return QStringLiteral("its song type is not a CDG or a video song");
            if (f.contains(QStringLiteral("overwrite")) && !flag("overwrite"))
                return QStringLiteral("its overwrite flag is not 0 or 1");
        }
    } else {
        return op.isEmpty() ? QStringLiteral("it names no change")
                            : QStringLiteral("'%1' is not a change").arg(op.left(40));
    }
    return outsideDisk(root, no);
}

JournalRecord readJournalRecord(const QString &root, const QString &name) {
    JournalRecord r;
    r.name = name;
    int first = 0, second = 0;
    r.kind = parseRecordName(name, &first, &second);
    const auto refuse = [&](const QString &why) {
        r.refused = why;
        r.entries.clear();
        return r;
    };
    if (r.kind == RecordKind::Unknown)
        return refuse(QStringLiteral("its name is not a change record's"));
    const bool many = r.kind == RecordKind::Group || r.kind == RecordKind::CopyLog;
    QString why;
    const QByteArray text = readLimited(changesFolder(root) + QLatin1Char('/') + name,
                                        many ? kMaxManyBytes : kMaxSingleBytes, &why);
    if (!why.isEmpty())
        return refuse(why);
    if (!many) {
        Fields f;
        if (!parseBlock(text, &f))
            return refuse(text.isEmpty() ? QStringLiteral("it is empty")
                                         : QStringLiteral("it was cut short (no end line)"));
        const QString op = f.value(QStringLiteral("op"));
        const bool agrees =
            r.kind == RecordKind::Single
                ? (op == QLatin1String("copy") || op == QLatin1String("header") ||
                   op == QLatin1String("delete") || op == QLatin1String("restore")) &&
                      f.value(QStringLiteral("no")) == QString::number(first)
                : f.value(QStringLiteral("no")) == QString::number(first) &&
                      ((op == QLatin1String("renumber") &&
                        f.value(QStringLiteral("new")) == QString::number(second)) ||
                       (op == QLatin1String("range") &&
                        f.value(QStringLiteral("last")) == QString::number(second)));
        const QString wrong = checkEntry(root, f);
        if (!wrong.isEmpty())
            return refuse(wrong);
        if (!agrees)
            return refuse(QStringLiteral("its contents do not match its name"));
        r.entries << f;
        return r;
    }
    if (!text.startsWith(kLogHead))
        return refuse(text.isEmpty() ? QStringLiteral("it is empty")
                                     : QStringLiteral("it does not begin as a change log"));
    // The blocks after the head, each after a blank line (values are
    // percent-encoded: no block holds a blank line of its own).
    QByteArray body = text.mid(int(sizeof kLogHead) - 1);
    if (body.startsWith('\n'))
        body.remove(0, 1);
    QVector<QByteArray> blocks;
    for (int at = 0; at < body.size();) {
        const int end = body.indexOf("\n\n", at);
        if (end < 0) {
            blocks << body.mid(at);
            break;
        }
        blocks << body.mid(at, end + 1 - at);
        at = end + 2;
    }
    QVector<Fields> whole;
    bool ended = false;
    for (int i = 0; i < blocks.size(); ++i) {
        if (r.kind == RecordKind::Group && blocks[i] == QByteArray(kGroupEnd) + '\n' &&
            i + 1 == blocks.size()) {
            ended = true;
            break;
        }
        Fields f;
        if (!parseBlock(blocks[i], &f)) {
            // In a log, a block cut by a kill while it was appended counts
            // for nothing; a group's record is written whole.
            if (r.kind == RecordKind::Group)
                return refuse(QStringLiteral("entry %1 was cut short (no end line)").arg(i + 1));
            continue;
        }
        const QString wrong = checkEntry(root, f);
        if (!wrong.isEmpty())
            return refuse(QStringLiteral("entry %1: %2").arg(i + 1).arg(wrong));
        if (r.kind == RecordKind::CopyLog && f.value(QStringLiteral("op")) != QLatin1String("copy"))
            return refuse(QStringLiteral("entry %1 is not a copy").arg(i + 1));
        whole << f;
    }
    if (r.kind == RecordKind::Group) {
        if (!ended)
            return refuse(QStringLiteral("it was cut short (no end line)"));
        r.entries = whole;
        return r;
    }
    // The copy log: each copy by its last whole block, in the order of
    // those blocks.
    QHash<int, int> last;
    for (int i = 0; i < whole.size(); ++i)
        last.insert(field(whole[i], "no"), i);
    for (int i = 0; i < whole.size(); ++i)
        if (last.value(field(whole[i], "no")) == i)
            r.entries << whole[i];
    return r;
}

QVector<JournalRecord> readJournal(const QString &root) {
    QVector<JournalRecord> out;
    const QDir folder(changesFolder(root));
    if (!folder.exists())
        return out;
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        if (name.endsWith(QLatin1String(".chg"), Qt::CaseInsensitive))
            out << readJournalRecord(root, name);
    return out;
}

QString describeEntry(const Fields &f) {
    const QString op = f.value(QStringLiteral("op"));
    const QString no = QString::number(field(f, "no"));
    if (op == QLatin1String("copy"))
        return (f.value(QStringLiteral("overwrite")) == QLatin1String("1")
                    ? QStringLiteral("overwrite of song %1")
                    : QStringLiteral("copy of song %1"))
            .arg(no);
    if (op == QLatin1String("renumber"))
        return QStringLiteral("renumber of song %1 to %2").arg(no).arg(field(f, "new"));
    if (op == QLatin1String("header"))
        return QStringLiteral("edit of song %1").arg(no);
    if (op == QLatin1String("delete"))
        return QStringLiteral("deletion of song %1").arg(no);
    if (op == QLatin1String("restore"))
        return QStringLiteral("restore of song %1 from the trash").arg(no);
    if (op == QLatin1String("range"))
        return QStringLiteral("deletion of songs %1 to %2").arg(no).arg(field(f, "last"));
    return op;
}

} // namespace change

using namespace change;

// ---- The log of many copies ------------------------------------------------------------------

struct SongCopyLog::Open {
    QFile file;
    bool folderFlushed = false;
};

SongCopyLog::SongCopyLog(QString root) : root_(std::move(root)) {}

SongCopyLog::~SongCopyLog() {
    delete open_;
}

bool SongCopyLog::append(const QByteArray &block, bool flushed) {
    if (!open_) {
        const QString folder = changesFolder(root_);
        if (!QDir().mkpath(folder))
            return false;
        auto *open = new Open;
        open->file.setFileName(folder + QLatin1Char('/') + QLatin1String(kCopyLog));
        // A log left by an earlier run was recovered when the disk was
        // opened; one still there holds copies that could not be settled,
        // and this run's blocks follow them. A new log's head is written
        // whole, as every record is; an old log whose last block was cut
        // gets the end of its line first, so that the cut block stays apart.
        const QString path = open->file.fileName();
        QByteArray tail;
        if (QFileInfo(path).size() > 0) {
            QFile old(path);
            if (old.open(QIODevice::ReadOnly) && old.seek(old.size() - 1))
                tail = old.read(1);
        } else if (!writeWhole(root_, QLatin1String(kCopyLog), kLogHead, false, false)) {
            delete open;
            return false;
        } else {
            tail = "\n";
        }
        if (!open->file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            (tail != "\n" && open->file.write("\n") != 1)) {
            delete open;
            return false;
        }
        open_ = open;
    }
    if (open_->file.write(block) != block.size() || !open_->file.flush())
        return false;
    if (!flushed)
        return true;
    if (!durable_FlushFile(open_->file))
        return false;
    if (!open_->folderFlushed)
        open_->folderFlushed = durable_FlushFolder(changesFolder(root_));
    return open_->folderFlushed;
}

void SongCopyLog::end() {
    // The test seam may end the run here as a kill would: rows committed,
    // the log still there.
    if (!open_ || stopHere())
        return;
    open_->file.close();
    open_->file.remove();
    delete open_;
    open_ = nullptr;
}
