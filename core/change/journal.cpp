// The records of changes in KARAOKE/Changes: their format, how they are
// written, read and named.
#include "change_private.h"

#include "durable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QUrl>

const char kChangesFolder[] = "KARAOKE/Changes";

namespace change {

QString changesFolder(const QString &root) {
    return withSlash(root) + QLatin1String(kChangesFolder);
}

QString recordName(int songNo, int secondNo) {
    QString name = digits(songNo);
    if (secondNo > 0)
        name += QLatin1Char('-') + digits(secondNo);
    return name + QStringLiteral(".chg");
}

QByteArray recordText(const Fields &fields) {
    QByteArray text;
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
        text += it.key().toUtf8() + '=' + QUrl::toPercentEncoding(it.value()) + '\n';
    return text;
}

Fields parseRecord(const QByteArray &text) {
    Fields fields;
    for (const QByteArray &line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(QString::fromUtf8(line.left(eq)),
                          QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(eq + 1))));
    }
    return fields;
}

// Writes the record and flushes it to the disk before the change's first move.
bool writeRecord(const QString &root, const QString &name, const Fields &fields, bool flushed) {
    const QString folder = changesFolder(root);
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray text = recordText(fields);
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok =
        file.write(text) == text.size() && file.flush() && (!flushed || durable_FlushFile(file));
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

bool readRecord(const QString &path, Fields *fields) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *fields = parseRecord(file.readAll());
    return fields->contains(QStringLiteral("op"));
}

void removeRecord(const QString &root, const QString &name) {
    QFile::remove(changesFolder(root) + QLatin1Char('/') + name);
}

// ---- The record of a group ------------------------------------------------------------
//
// "op=group", then one block per change, each a blank line and the change's
// own "key=value" lines.

const char kGroupRecord[] = "group.chg";

// Writes (or writes anew) a record of many changes: complete under a
// temporary name and flushed, then moved over the record's name, then the
// folder flushed. A kill leaves the old record or the new one, never a part.
bool writeWhole(const QString &root, const QString &name, const QByteArray &text) {
    const QString folder = changesFolder(root);
    if (!QDir().mkpath(folder))
        return false;
    const QString path = folder + QLatin1Char('/') + name;
    const QString temp = path + QStringLiteral(".new");
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(text) == text.size() && file.flush() && durable_FlushFile(file);
    file.close();
    if (!written || pf_replace(wide(temp), wide(path)) != 0) {
        QFile::remove(temp);
        return false;
    }
    return durable_FlushFolder(folder);
}

// The group's record.
bool writeGroupRecord(const QString &root, const QVector<Fields> &entries) {
    QByteArray text = "op=group\n";
    for (const Fields &entry : entries)
        text += '\n' + recordText(entry);
    return writeWhole(root, QLatin1String(kGroupRecord), text);
}

// The entries of a group's record; false when it cannot be read.
bool readGroupRecord(const QString &path, QVector<Fields> *entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    const int first = text.indexOf("\n\n");
    if (parseRecord(text.left(first < 0 ? text.size() : first)).value(QStringLiteral("op")) !=
        QLatin1String("group"))
        return false;
    if (first < 0)
        return true;
    int at = first + 2;
    while (at < text.size()) {
        int end = text.indexOf("\n\n", at);
        if (end < 0)
            end = text.size();
        const Fields entry = parseRecord(text.mid(at, end - at));
        if (!entry.contains(QStringLiteral("op")))
            return false;
        entries->append(entry);
        at = end + 2;
    }
    return true;
}

// ---- The log of many copies ----------------------------------------------------------
//
// "op=group", then per state of a copy a blank line, the copy's own
// "key=value" lines and "end=1": a block cut short (a power loss while it
// was written) has no end line and does not count.

const char kCopyLog[] = "copies.chg";

QByteArray copyLogBlock(const Fields &fields) {
    return '\n' + recordText(fields) + "end=1\n";
}

// The copies a log names, each by its last whole block, in the order of
// those blocks; false when it cannot be read.
bool readCopyLog(const QString &path, QVector<Fields> *entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.readAll();
    if (!text.startsWith("op=group\n"))
        return false;
    QVector<Fields> blocks;
    int at = 9;
    while (at < text.size()) {
        if (text.at(at) == '\n')
            ++at;
        int end = text.indexOf("\n\n", at);
        if (end < 0)
            end = text.size();
        const Fields entry = parseRecord(text.mid(at, end - at));
        if (entry.value(QStringLiteral("end")) == QLatin1String("1") &&
            entry.contains(QStringLiteral("op")))
            blocks << entry;
        at = end + 1;
    }
    const auto number = [](const Fields &f) { return f.value(QStringLiteral("no")).toInt(); };
    QHash<int, int> last;
    for (int i = 0; i < blocks.size(); ++i)
        last.insert(number(blocks[i]), i);
    for (int i = 0; i < blocks.size(); ++i)
        if (last.value(number(blocks[i])) == i)
            entries->append(blocks[i]);
    return true;
}

// Writes the log anew with the given copies (as writeWhole writes), or
// removes it when there are none.
bool writeCopyLog(const QString &root, const QVector<Fields> &entries) {
    const QString path = changesFolder(root) + QLatin1Char('/') + QLatin1String(kCopyLog);
    if (entries.isEmpty())
        return QFile::remove(path) || !QFile::exists(path);
    QByteArray text = "op=group\n";
    for (const Fields &entry : entries)
        text += copyLogBlock(entry);
    return writeWhole(root, QLatin1String(kCopyLog), text);
}

int field(const Fields &fields, const char *key) {
    return fields.value(QLatin1String(key)).toInt();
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
        // and this run's blocks follow them.
        const bool fresh = !open->file.exists();
        if (!open->file.open(QIODevice::WriteOnly | QIODevice::Append) ||
            (fresh && open->file.write("op=group\n") != 9)) {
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
