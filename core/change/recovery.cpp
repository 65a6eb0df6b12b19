// Recovery: what each record left in KARAOKE/Changes names is finished or
// undone when a disk is opened.
#include "change_private.h"

#include "db_store.h"
#include "songdata.h"
#include "songfile_ops.h"
#include "songtrash.h"
#include "trash_private.h"

#include <QDir>
#include <QFileInfo>
#include <sqlite3.h>

namespace {

using namespace change;

// A copy onto a free number (no files and no row when it began): its record
// was written once both temporaries were complete, so the song is finished
// when each file is in place or still under its temporary and the header
// names the number; the moves left are made (never replacing a file) and the
// row entered from the record, unless the copy's own row is in already.
// Otherwise the files of the number that are there go to the quarantine
// folder and the copy's own temporaries are removed.
Recovered recoverFreshCopy(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString orv = orvOf(root, n), bmv = bmvOf(root, n);
    const QString orvTemp = tempOf(orv), bmvTemp = tempOf(bmv);
    const auto there = [](const QString &file, const QString &temp) {
        return present(file) || pf_exists(wide(temp));
    };
    const BookRow row = readRow(db, n);
    if (row.failed)
        return Recovered::Failed;
    if (there(orv, orvTemp) && (cdg || there(bmv, bmvTemp))) {
        QDir().mkpath(QFileInfo(orv).path());
        if (!cdg && !present(bmv) && pf_rename(wide(bmvTemp), wide(bmv)) != 0)
            return Recovered::Failed;
        if (!present(orv) && pf_rename(wide(orvTemp), wide(orv)) != 0)
            return Recovered::Failed;
        if (headerNumber(orv) == n) {
            if (row.found)
                return Recovered::Finished;
            const QString ext = f.value(QStringLiteral("ext"));
            const bool entered = inTransaction(db, [&] {
                return enterCopiedRow(db, n, f.value(QStringLiteral("title")),
                                      f.value(QStringLiteral("singer")), field(f, "national"),
                                      cdg ? kSongTypeCdg : kSongTypeVideo) &&
                       (cdg || db_InsertExtension(db, n, ext.toUtf8().constData()) == 0);
            });
            return entered ? Recovered::Finished : Recovered::Failed;
        }
    }
    // Not a whole song of this number: nothing of it is removed but the
    // copy's own temporaries; a row of the number is left as it is.
    if (row.found)
        return Recovered::Failed;
    for (const QString &file : {bmv, orv})
        if (present(file) && !toQuarantine(root, file))
            return Recovered::Failed;
    pf_remove(wide(bmvTemp));
    pf_remove(wide(orvTemp));
    return Recovered::Undone;
}

Recovered recoverCopyAsIs(sqlite3 *db, const QString &root, const Fields &f) {
    const SongCopyAsIs copy = copyAsIsFromRecord(f);
    if (f.contains(QStringLiteral("staged"))) {
        // A kill while the temporaries were written: they go, the old song
        // was never touched.
        removeTemporaries(root, copy.songNo);
        return Recovered::Undone;
    }
    int moved = 0;
    QString problem;
    bool stopped = false;
    if (!placeAsIs(root, copy, &moved, &problem, &stopped))
        return Recovered::Failed;
    return inTransaction(db, [&] { return enterRowAsIs(db, copy); }) ? Recovered::Finished
                                                                     : Recovered::Failed;
}

Recovered recoverCopy(sqlite3 *db, const QString &root, const Fields &f) {
    if (f.contains(QStringLiteral("cells")))
        return recoverCopyAsIs(db, root, f);
    // Records of copies onto free numbers say so; older records were all
    // overwrites.
    if (f.value(QStringLiteral("overwrite"), QStringLiteral("1")) == QLatin1String("0"))
        return recoverFreshCopy(db, root, f);
    const int n = field(f, "no");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString orv = orvOf(root, n), bmv = bmvOf(root, n);
    // The record was written when both temporaries were complete: the moves
    // that did not happen are done now, in the copy's order.
    QDir().mkpath(QFileInfo(orv).path());
    if (!cdg && pf_exists(wide(tempOf(bmv))) &&
        pf_replace(wide(tempOf(bmv)), wide(actualName(bmv))) != 0)
        return Recovered::Failed;
    if (pf_exists(wide(tempOf(orv))) && pf_replace(wide(tempOf(orv)), wide(actualName(orv))) != 0)
        return Recovered::Failed;
    // A CDG song over a video song: the old video data goes.
    if (cdg && !removeOne(bmv, nullptr))
        return Recovered::Failed;
    const bool whole = present(orv) && (cdg || present(bmv));
    if (!whole)
        return Recovered::Failed;
    const int type = cdg ? kSongTypeCdg : kSongTypeVideo;
    const QString ext = f.value(QStringLiteral("ext"));
    const bool entered = inTransaction(db, [&] {
        return enterCopiedRow(db, n, f.value(QStringLiteral("title")),
                              f.value(QStringLiteral("singer")), field(f, "national"), type) &&
               (cdg ? deleteExtensionRow(db, n)
                    : db_InsertExtension(db, n, ext.toUtf8().constData()) == 0);
    });
    return entered ? Recovered::Finished : Recovered::Failed;
}

Recovered recoverRenumber(sqlite3 *db, const QString &root, const Fields &f) {
    const int oldNo = field(f, "no"), newNo = field(f, "new");
    const bool cdg = field(f, "type") == kSongTypeCdg;
    const QString oldOrv = orvOf(root, oldNo), newOrv = orvOf(root, newNo);
    const QString oldBmv = bmvOf(root, oldNo), newBmv = bmvOf(root, newNo);
    if (present(newOrv)) {
        // The new number's header is in place: the song lives there now.
        if (!cdg && !present(newBmv) && present(oldBmv) &&
            pf_rename(wide(actualName(oldBmv)), wide(newBmv)) != 0)
            return Recovered::Failed;
        if (!removeOne(oldOrv, nullptr))
            return Recovered::Failed;
        pf_remove(wide(tempOf(newOrv)));
        return moveRow(db, oldNo, newNo) ? Recovered::Finished : Recovered::Failed;
    }
    // Not yet: the data goes back and the new header's temporary goes.
    if (!cdg && present(newBmv) && !present(oldBmv) &&
        pf_rename(wide(actualName(newBmv)), wide(oldBmv)) != 0)
        return Recovered::Failed;
    pf_remove(wide(tempOf(newOrv)));
    return Recovered::Undone;
}

Recovered recoverHeader(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    const QString orv = orvOf(root, n);
    const QString target =
        QFileInfo(orv).dir().filePath(f.value(QStringLiteral("file"), QFileInfo(orv).fileName()));
    // The record was written when the temporary was complete.
    if (pf_exists(wide(tempOf(orv))) && pf_replace(wide(tempOf(orv)), wide(target)) != 0)
        return Recovered::Failed;
    return updateTexts(db, n, f.value(QStringLiteral("title")), f.value(QStringLiteral("singer")),
                       field(f, "national"))
               ? Recovered::Finished
               : Recovered::Failed;
}

// A move into the trash: finished when its entry's song.txt is whole (it is
// written before the first file moves), else undone (the song never moved;
// what the entry holds goes).
Recovered recoverTrash(const QString &root, const QString &id, int n, int type) {
    const QString entry = entryPath(root, id);
    if (!readSongText(root, id).problem.isEmpty()) {
        removeEntryLeftovers(entry);
        return Recovered::Undone;
    }
    if (!finishIntoTrash(root, id, n, type))
        return Recovered::Failed;
    return Recovered::Finished;
}

Recovered recoverDelete(sqlite3 *db, const QString &root, const Fields &f) {
    const int n = field(f, "no");
    if (f.contains(QStringLiteral("trash"))) {
        const Recovered moved =
            recoverTrash(root, f.value(QStringLiteral("trash")), n, field(f, "type"));
        if (moved != Recovered::Finished)
            return moved;
        return deleteRow(db, n) ? Recovered::Finished : Recovered::Failed;
    }
    if (!songchange_RemoveFiles(root, n, field(f, "type"), nullptr))
        return Recovered::Failed;
    return deleteRow(db, n) ? Recovered::Finished : Recovered::Failed;
}

// A range deletion: each song of first..last whose deletion had begun is
// finished. Into the trash (the record names its time): a song whose entry
// folder was made is moved on into it. A record without a trash time (an
// older program's, or one a hostile disk holds) marks a song begun when its
// header is gone; what is left of it moves into the trash as a deletion
// does, so nothing is removed for good on a record's word, and a song with
// no file left loses its row. A song whose header is still there was never
// touched and stays whole.
Recovered recoverRange(sqlite3 *db, const QString &root, const Fields &f) {
    const QString when = f.value(QStringLiteral("trash"));
    QVector<QPair<int, int>> begun; // number, type
    {
        DbStatement st(db, "select songNo, SongType from ORV_SongData where songNo between ?1 "
                           "and ?2 order by songNo;");
        if (!st.prepared() || !st.bind(1, field(f, "no")) || !st.bind(2, field(f, "last")))
            return Recovered::Failed;
        DbStep step;
        while ((step = st.next()) == DbStep::Row) {
            const int n = sqlite3_column_int(st.get(), 0);
            const int type = QByteArray(st.utf8(1)).trimmed().toInt();
            if (!when.isEmpty()) {
                // A move into the trash began once its entry's folder was made.
                if (QFileInfo(entryPath(root, entryId(when, n))).isDir())
                    begun.append({n, type});
                continue;
            }
            const QStringList files = songchange_FilesOf(root, n, type);
            if (files.isEmpty() || !present(files.last()))
                begun.append({n, type});
        }
        if (step == DbStep::Error)
            return Recovered::Failed;
    }
    QVector<int> gone;
    int failed = 0;
    for (const auto &song : begun) {
        if (!when.isEmpty()) {
            const Recovered moved =
                recoverTrash(root, entryId(when, song.first), song.first, song.second);
            if (moved == Recovered::Finished)
                gone << song.first;
            else if (moved == Recovered::Failed)
                ++failed;
        } else {
            // Any file under the number counts, whatever kind the row names.
            if (!songchange_NumberHasFiles(root, song.first)) {
                gone << song.first;
                continue;
            }
            const OverwriteTrash moved = songchange_TrashForOverwrite(db, root, song.first);
            if (moved.status != OverwriteTrash::Trashed && moved.status != OverwriteTrash::Free)
                ++failed;
        }
    }
    const bool deleted = inTransaction(db, [&] {
        for (int n : gone)
            if (!deleteRow(db, n))
                return false;
        return true;
    });
    if (failed > 0)
        return Recovered::Failed;
    return deleted ? Recovered::Finished : Recovered::Failed;
}

Recovered recoverEntry(sqlite3 *db, const QString &root, const Fields &f) {
    const QString op = f.value(QStringLiteral("op"));
    if (op == QLatin1String("copy"))
        return recoverCopy(db, root, f);
    if (op == QLatin1String("renumber"))
        return recoverRenumber(db, root, f);
    if (op == QLatin1String("header"))
        return recoverHeader(db, root, f);
    if (op == QLatin1String("delete"))
        return recoverDelete(db, root, f);
    if (op == QLatin1String("range"))
        return recoverRange(db, root, f);
    if (op == QLatin1String("restore"))
        return recoverRestore(db, root, f);
    return Recovered::Failed;
}

// What the book says against an entry that passed the journal's checks: a
// renumber whose two numbers both have a row never moved (the move checks
// the target's row first), so its target is another song's.
QString checkAgainstBook(sqlite3 *db, const Fields &f) {
    if (f.value(QStringLiteral("op")) != QLatin1String("renumber"))
        return QString();
    const BookRow from = readRow(db, field(f, "no")), to = readRow(db, field(f, "new"));
    if (from.failed || to.failed)
        return QStringLiteral("the book cannot be read");
    if (from.found && to.found)
        return QStringLiteral("song %1 is another song's number").arg(field(f, "new"));
    return QString();
}

void report(RecoveryReport &report, const QString &name, const Fields &entry, Recovered outcome) {
    const QString what = describeEntry(entry);
    switch (outcome) {
    case Recovered::Finished:
        ++report.finished;
        report.lines << QStringLiteral("Finished the interrupted %1 (%2)").arg(what, name);
        break;
    case Recovered::Undone:
        ++report.undone;
        report.lines << QStringLiteral("Undid the interrupted %1 (%2)").arg(what, name);
        break;
    case Recovered::Failed:
        ++report.failed;
        report.lines << QStringLiteral("Could not finish the interrupted %1 (%2); the record "
                                       "stays")
                            .arg(what, name);
        break;
    }
}

// A record that cannot be trusted is never acted on and never deleted: it
// goes to the quarantine folder under its own path.
void setAside(const QString &root, const QString &name, const QString &why, RecoveryReport &out) {
    ++out.setAside;
    const QString path = changesFolder(root) + QLatin1Char('/') + name;
    if (toQuarantine(root, path))
        out.lines << QStringLiteral("Set aside the change record %1: %2; it is in %3")
                         .arg(name, why, QLatin1String(kQuarantine));
    else
        out.lines << QStringLiteral("The change record %1 cannot be trusted (%2) and could "
                                    "not be moved to %3; nothing was done with it")
                         .arg(name, why, QLatin1String(kQuarantine));
}

// Each entry of a record as a record of its own; the entries that failed.
QVector<Fields> recoverEach(sqlite3 *db, const QString &root, const QString &name,
                            const QVector<Fields> &entries, RecoveryReport &out) {
    QVector<Fields> failed;
    for (const Fields &entry : entries) {
        const Recovered outcome = recoverEntry(db, root, entry);
        report(out, name, entry, outcome);
        if (outcome == Recovered::Failed)
            failed << entry;
    }
    return failed;
}

void recoverRecord(sqlite3 *db, const QString &root, const JournalRecord &r, RecoveryReport &out) {
    if (!r.refused.isEmpty()) {
        setAside(root, r.name, r.refused, out);
        return;
    }
    for (const Fields &entry : r.entries) {
        const QString wrong = checkAgainstBook(db, entry);
        if (!wrong.isEmpty()) {
            setAside(root, r.name, wrong, out);
            return;
        }
    }
    const QVector<Fields> failed = recoverEach(db, root, r.name, r.entries, out);
    switch (r.kind) {
    case RecordKind::CopyLog:
        // The copies that failed stay in the log.
        writeCopyLog(root, failed);
        break;
    case RecordKind::Group:
        // Those that failed are written back as the group's record; the
        // others are gone from it, so that a later change of their numbers
        // is never undone or redone by it.
        if (failed.isEmpty())
            removeRecord(root, r.name);
        else if (failed.size() < r.entries.size())
            writeGroupRecord(root, failed);
        break;
    default:
        if (failed.isEmpty())
            removeRecord(root, r.name);
        break;
    }
}

} // namespace

RecoveryReport songchange_Recover(sqlite3 *db, const QString &root) {
    RecoveryReport out;
    QDir folder(changesFolder(root));
    if (!folder.exists())
        return out;
    // A record written anew is complete under <name>.new (older versions:
    // <name>.part) before it replaces the old one, and the change goes on
    // only after that: a kill in between leaves the old record in force and
    // the part of no use.
    for (const QString &name :
         folder.entryList({QStringLiteral("*.chg.part"), QStringLiteral("*.chg.new")}, QDir::Files))
        folder.remove(name);
    for (const JournalRecord &r : readJournal(root))
        recoverRecord(db, root, r, out);
    return out;
}

QStringList songchange_Waiting(const QString &root) {
    QStringList out;
    for (const JournalRecord &r : readJournal(root)) {
        if (!r.refused.isEmpty()) {
            out << QStringLiteral("The change record %1 cannot be trusted (%2); the next change "
                                  "or check --fix sets it aside in %3")
                       .arg(r.name, r.refused, QLatin1String(kQuarantine));
            continue;
        }
        for (const Fields &entry : r.entries)
            out << QStringLiteral("The interrupted %1 is waiting (%2); the next change or "
                                  "check --fix settles it")
                       .arg(describeEntry(entry), r.name);
    }
    // Records set aside before stay in the quarantine folder until someone
    // looks at them.
    const QDir aside(withSlash(root) + QLatin1String(kQuarantine) + QLatin1Char('/') +
                     QLatin1String(kChangesFolder));
    for (const QString &name : aside.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        out << QStringLiteral("The change record %1 was set aside in %2 and was never acted on")
                   .arg(name, aside.path().mid(withSlash(root).size()));
    return out;
}

bool songchange_RecordNames(const QString &root, int songNo) {
    for (const JournalRecord &r : readJournal(root)) {
        // A record that cannot be trusted is never acted on: it needs no
        // temporary.
        for (const Fields &entry : r.entries)
            if (field(entry, "no") == songNo || field(entry, "new") == songNo ||
                field(entry, "last") == songNo)
                return true;
    }
    return false;
}
