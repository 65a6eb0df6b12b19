// restore DISK --book SNAPSHOT: puts a snapshot of the book back as the
// disk's book. The `restore` command calls restoreBook for --book.
#include "clicommon.h"

#include "bookrestore.h"
#include "booksnapshot.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// The snapshot the operator named: a file name in KARAOKE/Snapshots (any
// letter case), else a path. Empty when there is none.
QString findSnapshot(const QString &root, const QString &given) {
    // A bare name without any '/' or '\' is matched, ignoring case, against the file names of the
    // disk's snapshots: "book.db" matches "BOOK.DB". A name not found there falls through and is
    // tried as a path.
    if (!given.contains(QLatin1Char('/')) && !given.contains(QLatin1Char('\\')))
        for (const QString &path : booksnapshot_List(root))
            if (QFileInfo(path).fileName().compare(given, Qt::CaseInsensitive) == 0)
                return path;
    const QFileInfo info(given);
    // Only an existing file counts, and it is returned as an absolute path; anything else gives an
    // empty string.
    return info.isFile() ? info.absoluteFilePath() : QString();
}

// Joins the numbers with ", ": {3, 17} becomes "3, 17".
QString numbers(const QVector<int> &list) {
    QStringList texts;
    for (int n : list)
        texts << QString::number(n);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// Opens the disk and finds the snapshot, then lets songchange_RestoreBook replace the book and
// reports what was skipped or rewritten. It returns the open failure's status, kCliUsage for a
// missing snapshot, a non-snapshot or a book not reopened, and kCliProblems for other failures or
// skipped rows.
int restoreBook(const QString &name, const QString &disk, const QString &snapshotName, CliIo &io) {
    DeviceSession device;
    QString message;
    const int rc = device.open(disk, true, &message);
    // The failure line and the recovery lines are reported before rc is checked, so they also
    // appear when the open fails.
    if (!device.failureLogLine().isEmpty())
        logLine(io, device.failureLogLine());
    for (const QString &line : device.recovery().lines) {
        logLine(io, line);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
    }
    if (rc != kCliOk)
        return fail(io, name, message, rc);

    const QString snapshot = findSnapshot(device.root(), snapshotName);
    // When the snapshot is not found, the disk's snapshot names are listed to help choose one.
    if (snapshot.isEmpty()) {
        QStringList names;
        for (const QString &path : booksnapshot_List(device.root()))
            names << QFileInfo(path).fileName();
        return fail(io, name,
                    names.isEmpty()
                        ? QStringLiteral("no snapshot '%1'; the disk has no snapshots in %2")
                              .arg(snapshotName, QLatin1String(kSnapshotsFolder))
                        : QStringLiteral("no snapshot '%1'; the disk's snapshots (%2): %3")
                              .arg(snapshotName, QLatin1String(kSnapshotsFolder),
                                   names.join(QStringLiteral(", "))),
                    kCliUsage);
    }

    const BookRestore result = songchange_RestoreBook(device.dbHandle(), device.root(), snapshot);
    // These per-song lines are printed before the status is checked, so they appear even when the
    // restore then fails.
    for (int n : result.filesGone)
        print(io.out,
              QStringLiteral("No. %1: its song files are gone; its row is not restored\n").arg(n));
    for (int n : result.otherSong)
        print(io.out, QStringLiteral("No. %1: the number holds another kind of song now; its "
                                     "current row is kept\n")
                          .arg(n));
    if (!result.headersRewritten.isEmpty())
        print(io.out, QStringLiteral("headers given the snapshot's texts again: %1\n")
                          .arg(numbers(result.headersRewritten)));
    if (!result.keptFromBook.isEmpty())
        print(io.out, QStringLiteral("not in the snapshot, kept as the book has them: %1\n")
                          .arg(numbers(result.keptFromBook)));
    // NotReopened is left out here: the book was restored, so its summary is printed before the
    // failure is reported.
    if (result.status != BookRestore::Restored && result.status != BookRestore::NotReopened) {
        logLine(io, QStringLiteral("Restore of the book failed: %1").arg(result.error));
        return fail(io, name, QStringLiteral("%1; the book was not restored").arg(result.error),
                    result.status == BookRestore::NotASnapshot ? kCliUsage : kCliProblems);
    }
    const QDir root(device.root());
    // The count of rows not restored is filesGone plus otherSong: 2 gone and 1 changed gives 3.
    print(io.out, QStringLiteral("restored %1 rows from %2; %3 not restored; the book before "
                                 "the restore is kept as %4\n")
                      .arg(result.rows)
                      .arg(QFileInfo(snapshot).fileName())
                      .arg(result.filesGone.size() + result.otherSong.size())
                      .arg(root.relativeFilePath(result.backupPath)));
    if (result.status == BookRestore::NotReopened)
        return fail(io, name, result.error, kCliUsage);
    // kCliOk only when no row was skipped; any skipped row gives kCliProblems.
    return result.filesGone.isEmpty() && result.otherSong.isEmpty() ? kCliOk : kCliProblems;
}

// A restore that knows only --book; the trash's restore of songs takes the
// same command.
} // namespace cli
