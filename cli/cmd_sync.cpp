// The sync command: a master disk or a song pack copied to player's disks.
#include "clicommon.h"

#include "booksnapshot.h"
#include "bookswap.h"
#include "db_store.h"
#include "devicetree.h"
#include "disksession.h"
#include "songchange.h"
#include "sync.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <memory>

namespace cli {

namespace {

// A disk of the run: its session (the lock of a target, the open book).
struct SyncSide {
    // The disk as typed on the command line; every message about this disk names it this way.
    QString given;
    // root is set when the disk is resolved, and db is set only once openSide has opened the book.
    SyncDisk disk;
    // The db copied into disk stays in this session. The sides are held through unique_ptr, so
    // growing the vector never moves a session.
    DiskSession session;
    QString failure; // why it takes no part
};

// Opens the disk's session and its book: a target is locked (one without a
// folder tree is prepared first, as the prepare command does) and its
// interrupted changes settled once; the source and a dry run's targets are
// only read (no lock file, nothing settled). An empty text, or why not; the
// lines the open has to say (what it settled, or what waits) in *said.
enum class OpenMode {
    Source, // must hold a book
    Target, // prepared and its book created when missing
    Look,   // a dry run: a disk without a folder tree stays as it is
};

// It returns an empty string on success. It also returns one for a Look disk without a KARAOKE
// folder or a book, and then no session is opened and disk.db is not set. On those early returns
// *said is untouched, so the caller clears it before each call.
QString openSide(SyncSide &side, OpenMode mode, QStringList *said) {
    const QString karaoke = deviceTree_Join(side.disk.root, QStringLiteral("KARAOKE"));
    const DiskSession::Access access =
        mode == OpenMode::Target ? DiskSession::Change : DiskSession::ReadOnly;
    QString message;
    // With no KARAOKE folder, a Source fails, a Look stops here with nothing to read, and only a
    // Target goes on to create it.
    if (!QFileInfo(karaoke).isDir()) {
        if (mode == OpenMode::Source)
            return QStringLiteral("'%1' holds no KARAOKE folder").arg(side.given);
        if (mode == OpenMode::Look)
            return QString(); // planned against an empty book, nothing written
        FolderTreeReport report;
        // The KARAOKE folder is made before the session is opened. The rest of the tree is then
        // built while the session is held.
        if (!ensureFolder(karaoke, report))
            return QStringLiteral("the folder %1 could not be created").arg(karaoke);
        if (!side.session.open(side.disk.root, access, QLatin1String(kProgram), nullptr, &message))
            return message;
        // report is replaced by the full build, and only its first failed folder is named.
        report = buildFolderTree(side.disk.root);
        if (!report.failed.isEmpty())
            return QStringLiteral("the folder %1 could not be created").arg(report.failed.first());
    } else if (!side.session.open(side.disk.root, access, QLatin1String(kProgram), nullptr,
                                  &message)) {
        return message;
    }
    // A disk that is only read gets no book made on it.
    const QString book = deviceTree_Join(karaoke, QStringLiteral("ZephraDevice.db"));
    // For a Target this check is skipped, so openBook may create a book that is missing. Other
    // modes check the path bookswap_ReadablePath gives for the book.
    if (mode != OpenMode::Target && !QFileInfo(bookswap_ReadablePath(book)).isFile()) {
        if (mode == OpenMode::Look)
            return QString();
        return QStringLiteral("'%1' holds no song book (%2)").arg(side.given, book);
    }
    if (!side.session.openBook(&message))
        return message;
    side.disk.db = side.session.db();
    *said = mode == OpenMode::Target ? side.session.recovery().lines : side.session.waiting();
    return QString();
}

// One line on the terminal with every target's count, redrawn in place.
class SyncProgress {
public:
    // Each target has one slot for done and one for total, indexed by its place in names. Hook
    // indexes must follow that same order.
    SyncProgress(CliIo &io, const QStringList &names) : io_(io), names_(names) {
        done_.fill(0, names.size());
        total_.fill(0, names.size());
        clock_.start();
    }
    ~SyncProgress() { finish(); }
    // The counts are stored on every call, but drawing is throttled. The first call draws (when
    // progress is on), and later ones only after 100 ms have passed since the last draw. For calls
    // at 0, 40 and 120 ms, the lines are drawn at 0 and 120 ms.
    void update(int target, int done, int total) {
        done_[target] = done;
        total_[target] = total;
        if (!io_.progress || (drawn_ && clock_.elapsed() - last_ < 100))
            return;
        last_ = clock_.elapsed();
        QStringList parts;
        for (int i = 0; i < names_.size(); ++i)
            parts << QStringLiteral("%1 %2/%3").arg(names_[i]).arg(done_[i]).arg(total_[i]);
        // "\r" returns to the start of the line and ESC[K erases to its end, so a shorter line
        // leaves nothing of the previous one.
        print(io_.err, QStringLiteral("\r\x1b[K%1").arg(parts.join(QStringLiteral(" | "))));
        drawn_ = true;
    }
    // The line is erased only if something was drawn. drawn_ is reset, so the next update draws at
    // once. The destructor calls this, so an early return still clears the line.
    void finish() {
        if (drawn_)
            print(io_.err, QStringLiteral("\r\x1b[K"));
        drawn_ = false;
    }

private:
    CliIo &io_;
    QStringList names_;
    QVector<int> done_, total_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    bool drawn_ = false;
};

} // namespace

int runSync(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Copies the songs of SOURCE (a player's disk or a song pack laid out like one) to each "
        "TARGET as they are: files byte for byte, then their rows. A song the target holds with "
        "other bytes is replaced; songs only the target holds stay unless --delete. A target "
        "without a folder tree is prepared first. Prints per target: A added, R replaced, K "
        "kept, D deleted, S same."));
    parser.addPositionalArgument(QStringLiteral("SOURCE"),
                                 QStringLiteral("Root folder of the master disk or song pack."));
    parser.addPositionalArgument(QStringLiteral("TARGET"),
                                 QStringLiteral("Root folders of the player's disks."),
                                 QStringLiteral("TARGET..."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Prints the plan and changes nothing."));
    const QCommandLineOption deleteExtra(QStringLiteral("delete"),
                                         QStringLiteral("Deletes the songs that SOURCE lacks."));
    const QCommandLineOption keepExisting(
        QStringLiteral("keep-existing"),
        QStringLiteral("Leaves a song the target holds with other bytes."));
    const QCommandLineOption verify(
        QStringLiteral("verify"),
        QStringLiteral("Compares whole files and reads every written file back."));
    parser.addOptions({dryRun, deleteExtra, keepExisting, verify});
    // At least two positional arguments, the source and one target, with no upper limit.
    const int parsed = parseArguments(parser, name, args, 2, -1, io);
    if (parsed >= 0)
        return parsed;
    const QStringList given = parser.positionalArguments();

    // sides[0] is the source and the rest are targets, in the order given.
    std::vector<std::unique_ptr<SyncSide>> sides;
    QStringList roots;
    for (const QString &disk : given) {
        auto side = std::make_unique<SyncSide>();
        side->given = disk;
        QString message;
        // A disk that cannot be resolved ends the whole run before any disk is opened.
        if (const int rc = DeviceSession::resolveDisk(disk, false, &side->disk.root, &message))
            return fail(io, name, message, rc);
        // Canonical paths make two spellings of one folder (a symlink, "..") compare equal.
        const QString canonical = QFileInfo(side->disk.root).canonicalFilePath();
        if (roots.contains(canonical))
            return fail(io, name, QStringLiteral("'%1' is named twice").arg(disk), kCliUsage);
        // A disk inside another (a target in the source's SONG folder) would
        // copy songs into the tree they are read from.
        for (int other = 0; other < roots.size(); ++other) {
            // A slash is appended to outer before the prefix test, so "/mnt/a" does not count as
            // inside "/mnt/ab". A root that already ends in "/" is not given a second slash.
            const auto inside = [](const QString &inner, const QString &outer) {
                return inner.startsWith(
                    outer.endsWith(QLatin1Char('/')) ? outer : outer + QLatin1Char('/'));
            };
            // Both directions are checked against every earlier disk, so the order in which the
            // disks are named does not matter.
            if (inside(canonical, roots[other]) || inside(roots[other], canonical))
                return fail(io, name,
                            QStringLiteral("'%1' and '%2' are one inside the other")
                                .arg(given[other], disk),
                            kCliUsage);
        }
        roots << canonical;
        sides.push_back(std::move(side));
    }
    // Each line goes to the error stream, prefixed with the program, the command and the disk as
    // given.
    const auto say = [&](const QString &given, const QStringList &lines) {
        for (const QString &line : lines)
            print(
                io.err,
                QStringLiteral("%1 %2: %3: %4\n").arg(QLatin1String(kProgram), name, given, line));
    };
    QStringList said;
    // A source that cannot be opened ends the run. A target that cannot be opened is only skipped.
    if (const QString why = openSide(*sides[0], OpenMode::Source, &said); !why.isEmpty())
        return fail(io, name, QStringLiteral("the source: %1").arg(why), kCliUsage);
    say(sides[0]->given, said);

    QVector<SyncDisk> targets;
    QVector<int> targetSide;
    int status = kCliOk;
    for (std::size_t i = 1; i < sides.size(); ++i) {
        said.clear();
        const QString why =
            openSide(*sides[i], parser.isSet(dryRun) ? OpenMode::Look : OpenMode::Target, &said);
        say(sides[i]->given, said);
        if (!why.isEmpty()) {
            print(io.err, QStringLiteral("%1 %2: %3: %4\n")
                              .arg(QLatin1String(kProgram), name, sides[i]->given, why));
            // A failed target makes the final status kCliProblems, but the other targets still
            // run.
            status = kCliProblems;
            continue;
        }
        // targetSide maps a target's index back to its side. If side 2 of sides 1 to 3 fails,
        // targets holds sides 1 and 3, and targetSide is {1, 3}.
        targets.push_back(sides[i]->disk);
        targetSide.push_back(int(i));
    }
    // When every target failed to open, nothing is synced.
    if (targets.isEmpty())
        return fail(io, name, QStringLiteral("no target can be written"), kCliUsage);

    QStringList names;
    for (int i : targetSide)
        names << sides[std::size_t(i)]->given;
    // The names are built in the order of targets, so the target index the hooks pass selects the
    // right slot and the right side.
    SyncProgress progress(io, names);
    SyncHooks hooks;
    hooks.stopRequested = cli_StopRequested;
    hooks.targetProgress = [&](int target, int done, int total) {
        progress.update(target, done, total);
    };
    // A target's book is kept before the sync changes it.
    hooks.beforeChange = [&](int target) {
        const SyncSide &side = *sides[std::size_t(targetSide[target])];
        // A negative snapshotsKept means the count was not set, so the default is used. With keep
        // 0, no warning is printed even though no snapshot is made.
        const int keep = io.snapshotsKept >= 0 ? io.snapshotsKept : kSnapshotsKeptDefault;
        const BookSnapshot snapshot = booksnapshot_Take(side.disk.db, side.disk.root, keep);
        // A failed snapshot is only reported; the sync still changes the book.
        if (keep > 0 && !snapshot.taken)
            print(io.err, QStringLiteral("%1 %2: %3: no snapshot of the book was made: %4\n")
                              .arg(QLatin1String(kProgram), name, side.given, snapshot.error));
    };
    SyncOptions options;
    options.deleteExtra = parser.isSet(deleteExtra);
    options.keepExisting = parser.isSet(keepExisting);
    options.verify = parser.isSet(verify);
    options.dryRun = parser.isSet(dryRun);
    // The reports are read in the order of targets, the same order as names.
    const QVector<SyncTargetReport> reports =
        sync_Run(sides[0]->disk, targets, options, hooks).targets;
    // The progress line is cleared before the reports, so they do not land on it.
    progress.finish();

    for (int i = 0; i < reports.size(); ++i) {
        const SyncTargetReport &r = reports[i];
        const QString &target = names[i];
        // These lines name no target, so a song missing at the source is reported once for each
        // target whose plan lists it.
        for (int n : r.plan.missingAtSource)
            print(io.err, QStringLiteral("%1 %2: song %3 has no files on the source; not copied\n")
                              .arg(QLatin1String(kProgram), name)
                              .arg(n));
        // The source's odd rows are the same for every target: said once.
        if (i == 0)
            for (qint64 n : r.plan.outsideAtSource)
                print(io.err, QStringLiteral("%1 %2: the source's row numbered %3 lies outside "
                                             "1..999999 and names no song files; not copied\n")
                                  .arg(QLatin1String(kProgram), name)
                                  .arg(n));
        for (qint64 n : r.plan.outsideAtTarget)
            print(io.err, QStringLiteral("%1 %2: %3: the row numbered %4 lies outside 1..999999 "
                                         "and names no song files; left alone\n")
                              .arg(QLatin1String(kProgram), name, target)
                              .arg(n));
        // The plan line is printed in a dry run too; the counts below are not.
        print(io.out, QStringLiteral("%1: %2\n").arg(target, r.plan.line()));
        // A target short of room let go of its oldest trashed songs.
        for (const TrashEntry &e : r.emptied)
            print(io.err, QStringLiteral("%1 %2: %3: the disk is short of room: removed song %4 "
                                         "(%5 - %6, trashed %7) from the trash for good\n")
                              .arg(QLatin1String(kProgram), name, target)
                              .arg(e.songNo)
                              .arg(e.title, e.singer, e.when.toString(Qt::ISODate)));
        for (const QString &problem : r.problems)
            print(io.err, QStringLiteral("%1 %2: %3: %4\n")
                              .arg(QLatin1String(kProgram), name, target, problem));
        // Any problem, or any row that was skipped, makes the final status kCliProblems, even when
        // the target finished.
        if (!r.problems.isEmpty() || !r.plan.missingAtSource.isEmpty() ||
            !r.plan.outsideAtSource.isEmpty() || !r.plan.outsideAtTarget.isEmpty())
            status = kCliProblems;
        if (parser.isSet(dryRun))
            continue;
        const QString counts = QStringLiteral("%1 added, %2 replaced, %3 deleted")
                                   .arg(r.added)
                                   .arg(r.replaced)
                                   .arg(r.deleted);
        // Only Done leaves the status as it is. A stop or a failure gives kCliProblems and still
        // prints the counts reached so far.
        switch (r.status) {
        case SyncTargetReport::Done:
            print(io.out, QStringLiteral("%1: done: %2\n").arg(target, counts));
            break;
        case SyncTargetReport::Stopped:
            print(io.out, QStringLiteral("%1: stopped: %2; run again to copy the rest\n")
                              .arg(target, counts));
            status = kCliProblems;
            break;
        case SyncTargetReport::Failed:
            print(io.err, QStringLiteral("%1 %2: %3: failed after %4: %5\n")
                              .arg(QLatin1String(kProgram), name, target, counts, r.failure));
            status = kCliProblems;
            break;
        }
    }
    // The result is kCliOk only when every target opened, was done, and reported no problems or
    // skipped rows.
    return status;
}

} // namespace cli
