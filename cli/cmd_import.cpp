// The import command: media files and folders become songs, as the import dialog makes them.
#include "clicommon.h"

#include "dupfind.h"

#include "catalog.h"
#include "core_api.h"
#include "folderlisting.h"
#include "importrun.h"
#include "progress.h"
#include "progressbar.h"
#include "songimport.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

namespace cli {

namespace {

// Media files named on the command line: files as the import's listing would
// list them in their folder, folders as the listing lists them.
QVector<ImportFile> collectImportFiles(const QStringList &paths, bool recursive, CliIo &io,
                                       const QString &name, int *refused) {
    // Files are returned in the order they were named, with each folder's files in its listing's
    // order. Each path that yields nothing adds one to *refused, and each line a folder listing
    // refuses adds one as well.
    QVector<ImportFile> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            // A folder is listed as a whole, recursively with --recursive. The listing's log lines
            // go to err, and its refused lines are counted but not printed.
            const QString folder = QDir::cleanPath(info.absoluteFilePath());
            const FolderListing listing = listMediaFiles(folder, recursive);
            for (const QString &line : listing.logLines)
                print(io.err,
                      QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, line));
            *refused += listing.refusedLines.size();
            for (const ListedFile &file : listing.files)
                files.push_back({file.name, listedFilePath(folder, listing.subDirs,
                                                           file.subDirIndex, file.name)});
            continue;
        }
        // A single file is judged by listing its own folder without recursion, so it is accepted
        // or refused exactly as it would be among its neighbours.
        bool listed = false;
        QString reason; // why the listing refused the file, when it did
        if (info.isFile()) {
            const QString folder = QDir::cleanPath(info.absolutePath());
            const FolderListing listing = listMediaFiles(folder, false);
            // The stem drops the name's last three characters. For example, "Song-Singer.mp3"
            // gives "Song-Singer.", and a refused line starting with that stem becomes the reason;
            // when several match, the last one wins.
            const QString stem = info.fileName().left(info.fileName().size() - 3);
            for (const QString &line : listing.refusedLines)
                if (line.startsWith(stem))
                    reason = line;
            // A CDG file is listed with "cdg" as its last three characters.
            for (const ListedFile &file : listing.files)
                if (file.name == info.fileName() ||
                    (file.name.endsWith(QLatin1String("cdg")) &&
                     file.name.compare(info.fileName(), Qt::CaseInsensitive) == 0 &&
                     info.fileName().endsWith(QLatin1String("CDG"), Qt::CaseInsensitive))) {
                    files.push_back({file.name, listedFilePath(folder, listing.subDirs,
                                                               file.subDirIndex, file.name)});
                    listed = true;
                    break;
                }
        }
        // The message is picked in order: the listing's own reason, then a path that exists but is
        // no regular file, then the general message (which also covers a path that does not
        // exist).
        if (!listed) {
            if (!reason.isEmpty())
                print(io.err,
                      QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, reason));
            else if (info.exists() && !info.isFile())
                print(io.err, QStringLiteral("%1 %2: %3 is not a regular file (a device, pipe or "
                                             "socket)\n")
                                  .arg(QLatin1String(kProgram), name, path));
            else
                print(io.err,
                      QStringLiteral("%1 %2: %3 is not an importable media file (a CDG file "
                                     "needs its MP3 beside it and a '-' in its name)\n")
                          .arg(QLatin1String(kProgram), name, path));
            ++*refused;
        }
    }
    return files;
}

// What the run's hooks told: the files that failed, the numbers skipped.
struct ImportCounts {
    // These sets are filled by the hooks while runImport runs and are read afterwards by
    // importCatalog to sort the sheet's lines. Failed files and left-out files are keyed by source
    // path; numbers that were skipped or cancelled are keyed by song number.
    QSet<QString> failedPaths;
    QSet<int> skippedNos;
    QString diskRoot;              // where the songs go: its free space explains a failed copy
    QSet<QString> unplayablePaths; // left out: they will not play
};

// Why a copy failed, as far as can be told afterwards: a disk without room
// for the file, or else the source or the disk refusing the bytes.
QString copyFailure(const QString &diskRoot, const QString &sourcePath) {
    // The disk counts as full when its free space is below the file's size plus 1 MiB of margin.
    // Free space is rounded down to whole MiB and the file's size is rounded up, so a 1-byte file
    // shows as 1 MiB.
    const QStorageInfo disk(diskRoot);
    const qint64 needed = QFileInfo(sourcePath).size();
    if (disk.isValid() && disk.bytesAvailable() < needed + (1 << 20))
        return QStringLiteral("the copy failed: the disk is full (%1 MiB free, the file has "
                              "%2 MiB)")
            .arg(disk.bytesAvailable() >> 20)
            .arg((needed + (1 << 20) - 1) >> 20);
    // When there is room, an unreadable source is blamed; otherwise the cause cannot be told
    // apart.
    if (!QFileInfo(sourcePath).isReadable())
        return QStringLiteral("the copy failed: the file cannot be read");
    return QStringLiteral("the copy failed: the file could not be read or the disk not written");
}

// The run's hooks on the command line: the progress bar, each failure on err
// and in the error log, conflicts answered from --on-conflict (or asked).
ImportHooks importHooks(CliIo &io, const QString &name, const QString &answer, ProgressBar &bar,
                        ImportCounts &counts, bool importUnplayable) {
    // The returned hooks keep references to io, bar and counts, so those must outlive the run that
    // uses the hooks.
    ImportHooks hooks;
    static_cast<RunHooks &>(hooks) = barHooks(bar, true);
    // --on-invalid: each file is judged before it takes a number.
    hooks.unplayable = [&io, name, importUnplayable, &bar](const ImportEvent &event) {
        // With --on-invalid import, the file is copied with a warning on err. With skip, this hook
        // returns Skip without printing anything itself.
        if (importUnplayable) {
            bar.finish();
            print(io.err, QStringLiteral("%1 %2: %3: imported, but it will not play (%4): %5\n")
                              .arg(QLatin1String(kProgram), name, event.path, event.reason,
                                   event.sentence));
        }
        return importUnplayable ? UnplayableAnswer::Import : UnplayableAnswer::Skip;
    };
    // Every event first finishes the bar so that the message starts on a fresh line.
    hooks.notify = [&](const ImportEvent &event) {
        bar.finish();
        // Where an old song went: into the trash (an Overwrite), or out of
        // it for good (the disk was short of room).
        if (event.kind == ImportEvent::Trashed || event.kind == ImportEvent::TrashEmptied) {
            print(io.err, QStringLiteral("%1 %2: %3\n")
                              .arg(QLatin1String(kProgram), name,
                                   event.kind == ImportEvent::Trashed
                                       ? QStringLiteral("%1 moved to the trash, replaced by %2")
                                             .arg(event.sentence, event.path)
                                       : QStringLiteral("the disk is short of room: removed "
                                                        "from the trash for good: %1")
                                             .arg(event.sentence)));
            logLine(io, importEventLogLine(event));
            return;
        }
        // Left-out duplicates and unplayable files share unplayablePaths, so importCatalog lists
        // both as skipped rather than failed.
        if (event.kind == ImportEvent::Duplicate) {
            counts.unplayablePaths.insert(event.path);
            print(io.err, QStringLiteral("%1 %2: %3: left out, %4\n")
                              .arg(QLatin1String(kProgram), name, event.path, event.sentence));
            logLine(io, importEventLogLine(event));
            return;
        }
        if (event.kind == ImportEvent::Unplayable) {
            counts.unplayablePaths.insert(event.path);
            print(io.err, QStringLiteral("%1 %2: %3: left out, it will not play (%4): %5\n")
                              .arg(QLatin1String(kProgram), name, event.path, event.reason,
                                   event.sentence));
            logLine(io, importEventLogLine(event));
            return;
        }
        // Every kind that reaches this point counts as a failure of its file.
        counts.failedPaths.insert(event.path);
        QString what;
        switch (event.kind) {
        case ImportEvent::ConflictQueryFailed:
        case ImportEvent::FreeNumberQueryFailed:
        case ImportEvent::FreeNumberNotInteger:
            what = QStringLiteral("its song number could not be looked up");
            break;
        case ImportEvent::NoExtension:
            what = QStringLiteral("its name has no extension");
            break;
        case ImportEvent::RequestFailed:
            what = QStringLiteral("the copy could not be started (path too long?)");
            break;
        case ImportEvent::CopyFailed:
            what = copyFailure(counts.diskRoot, event.path);
            break;
        case ImportEvent::InsertFailed:
            what = QStringLiteral("copied, but its row was not entered (run 'zephra-hdd-cli "
                                  "check --fix')");
            break;
        case ImportEvent::TextRefused:
            what = event.reason + QStringLiteral("; not imported");
            break;
        case ImportEvent::NotTrashed:
            what = QStringLiteral("song %1 could not be moved to the trash (%2); not imported")
                       .arg(event.songNo)
                       .arg(event.reason);
            break;
        // These kinds already returned above; they are listed so that the switch names every kind.
        case ImportEvent::Unplayable:
        case ImportEvent::Duplicate:
        case ImportEvent::Trashed:
        case ImportEvent::TrashEmptied:
            break;
        }
        print(
            io.err,
            QStringLiteral("%1 %2: %3: %4\n").arg(QLatin1String(kProgram), name, event.path, what));
        logLine(io, importEventLogLine(event));
    };
    hooks.decide = [&](const NumberTaken &question) {
        RunDecision decision;
        // A fixed --on-conflict answer applies to every later conflict (forAll). Only "ask" reads
        // a reply at the terminal.
        QString choice = answer;
        bool forAll = answer != QLatin1String("ask");
        // What holds the number: a song of the book, or song files the book does not list.
        const QString holder =
            question.filesWithoutRow
                ? QStringLiteral("song files on the disk that the book does not list")
                : QStringLiteral("%1 - %2").arg(question.existingTitle, question.existingSinger);
        if (answer == QLatin1String("ask")) {
            bar.finish();
            print(io.err, QStringLiteral("No. %1 is taken by %2. [o]verwrite, [n]ext free "
                                         "number, [s]kip, [c]ancel (add ! for all): ")
                              .arg(question.songNo)
                              .arg(holder));
            std::fflush(io.err);
            // The reply is trimmed and lowercased. A trailing '!' makes it apply to all later
            // conflicts, and its first letter picks the answer. For example, "N!" gives next for
            // all. An empty reply, an unknown letter, or no reader at all means cancel.
            QString reply = io.readAnswer ? io.readAnswer().trimmed().toLower() : QString();
            forAll = reply.endsWith(QLatin1Char('!'));
            reply.remove(QLatin1Char('!'));
            choice = reply.startsWith(QLatin1Char('o'))   ? QStringLiteral("overwrite")
                     : reply.startsWith(QLatin1Char('n')) ? QStringLiteral("next")
                     : reply.startsWith(QLatin1Char('s')) ? QStringLiteral("skip")
                                                          : QStringLiteral("cancel");
        }
        if (choice == QLatin1String("overwrite")) {
            decision.answer = RunAnswer::Overwrite;
        } else if (choice == QLatin1String("next")) {
            decision.answer = RunAnswer::NextNo;
        } else if (choice == QLatin1String("skip")) {
            // The file is left out and the next file tries the next number;
            // each later conflict is told (and, on a terminal, asked) again,
            // unless the answer at the terminal was "s!".
            decision.answer = RunAnswer::Skip;
            // With --on-conflict skip, forAll stays false, so each conflict comes back here and
            // its number is added to skippedNos.
            forAll = forAll && answer == QLatin1String("ask");
            counts.skippedNos.insert(question.songNo);
        } else {
            decision.answer = RunAnswer::Cancel;
            // Cancel always applies to all, and its number is also recorded, so that importCatalog
            // lists that line as skipped.
            forAll = true;
            counts.skippedNos.insert(question.songNo);
        }
        if (question.filesWithoutRow && answer != QLatin1String("ask")) {
            bar.finish();
            print(io.err, QStringLiteral("%1 %2: No. %3 is taken by %4 (%5)\n")
                              .arg(QLatin1String(kProgram), name)
                              .arg(question.songNo)
                              .arg(holder, choice == QLatin1String("overwrite")
                                               ? QStringLiteral("overwritten")
                                           : choice == QLatin1String("next")
                                               ? QStringLiteral("the next free number is taken")
                                               : QStringLiteral("skipped")));
        }
        decision.forAll = forAll;
        return decision;
    };
    return hooks;
}

// Lines of a sheet as a short text: "2, 4, 7" (or "none").
QString lineList(const QVector<int> &lines) {
    // An empty list prints as "none" instead of an empty field.
    if (lines.isEmpty())
        return QStringLiteral("none");
    QStringList texts;
    for (const int line : lines)
        texts << QString::number(line);
    return texts.join(QStringLiteral(", "));
}

// --on-duplicate: a file whose bytes (with --check-duplicates, whose
// recording) are already on the disk is imported with a warning, or left
// out.
void duplicateHook(ImportHooks &hooks, CliIo &io, const QString &name, ProgressBar &bar,
                   bool importDuplicates) {
    // This hook is installed after importHooks, into the same hooks. Like the unplayable hook, it
    // warns on import and stays silent on skip.
    hooks.duplicate = [&io, name, importDuplicates, &bar](const ImportEvent &event) {
        if (importDuplicates) {
            bar.finish();
            print(io.err, QStringLiteral("%1 %2: %3: imported, but it is %4\n")
                              .arg(QLatin1String(kProgram), name, event.path, event.sentence));
        }
        return importDuplicates ? DuplicateAnswer::Import : DuplicateAnswer::Skip;
    };
}

// The options --on-duplicate and --check-duplicates.
struct DuplicateChoice {
    // The defaults match the options' defaults: --on-duplicate import, with no recording
    // comparison unless --check-duplicates is given.
    bool importDuplicates = true;
    bool recordings = false;
};

// import --catalog: the sheet checked whole, then each file at its number.
int importCatalog(const QString &name, const QCommandLineParser &parser, const QString &sheetPath,
                  const QString &answer, int nationalCode, CliIo &io, bool importUnplayable,
                  const DuplicateChoice &duplicates) {
    // The whole sheet is checked, and then its taken numbers, before anything is written. Any
    // problem stops the command with nothing imported. Each line is then imported at its own
    // number, and afterwards every line is reported as imported, skipped, failed or not reached.
    QByteArray bytes;
    int status = kCliOk;
    if (!readSheetFile(io, name, sheetPath, &bytes, &status))
        return status;
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    const catalog::ImportSheet sheet =
        catalog::readImportSheet(bytes, QFileInfo(sheetPath).absolutePath(), nationalCode);
    // A status of zero or more means the sheet had problems; they are reported and the command
    // ends before the book is snapshotted or changed.
    if (const int status = reportProblems(io, name, sheetPath, sheet.problems,
                                          QStringLiteral("nothing was imported"));
        status >= 0)
        return status;
    const QVector<catalog::TakenNumber> taken =
        catalog::takenImportNumbers(device.db(), device.root(), sheet);
    // Files without a row are no song the run could be asked about: nothing
    // may replace them, so the sheet waits for the disk check.
    int strays = 0;
    // Every stray number is printed before failing, so one run lists all of them.
    for (const catalog::TakenNumber &t : taken)
        if (!t.listed) {
            ++strays;
            print(io.err, QStringLiteral("%1: line %2: error: No. %3 holds song files that the "
                                         "book does not list; run 'zephra-hdd-cli check' on the "
                                         "disk\n")
                              .arg(sheetPath)
                              .arg(t.line)
                              .arg(t.songNo));
        }
    if (strays > 0)
        return fail(
            io, name,
            QStringLiteral("%1 %2 in %3; nothing was imported")
                .arg(strays)
                .arg(strays == 1 ? QStringLiteral("error") : QStringLiteral("errors"), sheetPath),
            kCliProblems);
    // Taken numbers that do have a row are only announced, together with the --on-conflict answer
    // that will apply to them.
    for (const catalog::TakenNumber &t : taken)
        print(io.err, QStringLiteral("%1: line %2: No. %3 is taken by %4 (on conflict: %5)\n")
                          .arg(sheetPath)
                          .arg(t.line)
                          .arg(t.songNo)
                          .arg(t.occupant, answer));
    print(io.out, QStringLiteral("%1 to import, %2 at taken numbers\n")
                      .arg(sheet.lines.size())
                      .arg(taken.size()));

    QVector<ImportFile> files;
    for (const catalog::ImportLine &line : sheet.lines) {
        ImportFile file;
        const QFileInfo info(line.sourcePath);
        // The run takes the type from the name: a CDG file's ends in "cdg".
        file.name = line.cdg ? info.completeBaseName() + QStringLiteral(".cdg") : info.fileName();
        file.sourcePath = line.sourcePath;
        file.songNo = line.songNo;
        // hasTexts makes the run use the sheet's title, singer and country instead of splitting
        // the file name.
        file.hasTexts = true;
        file.title = line.title;
        file.singer = line.singer;
        file.nationalCode = line.nationalCode;
        files.push_back(file);
    }
    // No firstSongNo is set, because every file carries its own songNo.
    ImportOptions options;
    options.files = files;
    options.nationalCode = nationalCode;
    DupDiskIndex index(device.db(), device.root());
    options.duplicates = &index;
    options.compareRecordings = duplicates.recordings;
    ProgressBar bar(io.err, QStringLiteral("import"), io.progress);
    ImportCounts counts;
    counts.diskRoot = device.root();
    ImportHooks hooks = importHooks(io, name, answer, bar, counts, importUnplayable);
    duplicateHook(hooks, io, name, bar, duplicates.importDuplicates);
    // The run reports each stored file here, so that lines moved to another number can be told
    // afterwards.
    QHash<QString, int> storedAt; // a file's path -> the number it got
    hooks.stored = [&](const ImportFile &file, int songNo) {
        storedAt.insert(file.sourcePath, songNo);
    };
    snapshotBook(device, io, name);
    const ImportResult result = runImport(device.db(), options, hooks);
    const ImportOutcome outcome = result.outcome;
    bar.finish();
    if (outcome == ImportOutcome::Stopped)
        ORV_Karaoke_CancelCopy();
    // A line stored under another number than its own ("next") says which.
    for (const catalog::ImportLine &line : sheet.lines)
        if (storedAt.value(line.sourcePath, line.songNo) != line.songNo)
            print(io.out, QStringLiteral("line %1: imported as No. %2 (No. %3 is taken)\n")
                              .arg(line.line)
                              .arg(storedAt.value(line.sourcePath))
                              .arg(line.songNo));

    // Each line that the run handled: failed, skipped at its taken number, or
    // imported; the lines after them were not reached.
    QVector<int> imported, skipped, failed, notReached;
    // The files were built in sheet order, so a line's index against summary.done tells whether
    // the run reached it. A failed path wins over a skip, and a skip wins over being reached.
    for (int i = 0; i < sheet.lines.size(); ++i) {
        const catalog::ImportLine &line = sheet.lines[i];
        const bool reached = i < result.summary.done;
        if (counts.failedPaths.contains(line.sourcePath))
            failed << line.line;
        else if (counts.skippedNos.contains(line.songNo) ||
                 counts.unplayablePaths.contains(line.sourcePath))
            skipped << line.line;
        else if (reached)
            imported << line.line;
        else
            notReached << line.line;
    }
    print(io.out, QStringLiteral("imported: lines %1\nskipped: lines %2\nfailed: lines %3\n")
                      .arg(lineList(imported), lineList(skipped), lineList(failed)));
    // Lines that were not reached appear only after a stop or a cancel; otherwise this line is
    // left out.
    if (!notReached.isEmpty())
        print(io.out, QStringLiteral("not imported: lines %1\n").arg(lineList(notReached)));
    // The songs an Overwrite replaced are in the trash.
    if (result.trashed > 0)
        print(io.out, trashSizeLine(device.root()));
    if (outcome == ImportOutcome::Stopped) {
        device.close();
        return fail(io, name,
                    QStringLiteral("stopped; the lines before the file in progress are imported"),
                    kCliProblems);
    }
    // A failed book query ends with kCliUsage, after the per-line report.
    if (outcome == ImportOutcome::QueryFailed)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    if (outcome == ImportOutcome::ConflictCancelAll)
        return fail(io, name,
                    QStringLiteral("cancelled at a taken number; the lines from there on were not "
                                   "imported"),
                    kCliProblems);
    return failed.isEmpty() ? kCliOk : kCliProblems;
}

} // namespace

// All options are validated before any disk or sheet is touched. --catalog then hands over to
// importCatalog. Otherwise the named paths are collected, the first number is chosen, and the run
// is made; the summary counts refused paths as failed files.
int runImport(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(
        parser,
        QStringLiteral(
            "Imports media files and folders as the import dialog does: video files, and CDG "
            "files with the MP3 of the same name, each named Title-Singer; numbered from N on. "
            "On a number that is taken: ask (on a terminal), next (the next free number), "
            "overwrite (replace the song), skip (keep the song, go on with the next number)."));
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("Media files and folders."),
                                 QStringLiteral("PATH..."));
    const QCommandLineOption start(QStringLiteral("start"),
                                   QStringLiteral("First song number, 1..799999 (default: one "
                                                  "above the highest number below 800000)."),
                                   QStringLiteral("N"));
    const QCommandLineOption country(QStringLiteral("country"),
                                     QStringLiteral("Country of the songs (%1; default "
                                                    "English).")
                                         .arg(countryList()),
                                     QStringLiteral("NAME"), QStringLiteral("English"));
    const QCommandLineOption recursive(QStringLiteral("recursive"),
                                       QStringLiteral("Imports the sub-folders of folders too."));
    const QCommandLineOption conflict(QStringLiteral("on-conflict"),
                                      QStringLiteral("ask, next, overwrite or skip (default: "
                                                     "ask on a terminal, else next)."),
                                      QStringLiteral("ANSWER"));
    const QCommandLineOption catalogSheet(
        QStringLiteral("catalog"),
        QStringLiteral("Imports the files a CSV sheet lists, each at its own number with its "
                       "texts (no name split), instead of PATHs. Columns: number, title, file "
                       "(relative to the sheet's folder, or absolute), singer and country "
                       "(default --country). The whole sheet is checked first."),
        QStringLiteral("CATALOG.csv"));
    const QCommandLineOption onInvalid(
        QStringLiteral("on-invalid"),
        QStringLiteral("A file that will not play (cut short, without its index, of another "
                       "kind than its extension, a CDG shorter than its MP3, ...): skip (leave "
                       "it out, with its reason; the default) or import (copy it all the "
                       "same)."),
        QStringLiteral("ANSWER"), QStringLiteral("skip"));
    const QCommandLineOption onDuplicate(
        QStringLiteral("on-duplicate"),
        QStringLiteral("A file whose media data is already on the disk (\"already on the disk "
                       "as No. 1234\"): import (copy it all the same, with that warning; the "
                       "default) or skip (leave it out)."),
        QStringLiteral("ANSWER"), QStringLiteral("import"));
    const QCommandLineOption checkDuplicates(
        QStringLiteral("check-duplicates"),
        QStringLiteral("Also compares each file's recording (audio fingerprints) with the "
                       "songs on the disk; the first file fingerprints the whole disk."));
    parser.addOptions({start, country, recursive, conflict, catalogSheet, onInvalid, onDuplicate,
                       checkDuplicates});
    // At least the command name is required, with no upper limit; how many PATHs are needed
    // depends on the mode and is checked just below.
    const int parsed = parseArguments(parser, name, args, 1, -1, io);
    if (parsed >= 0)
        return parsed;
    const bool fromCatalog = parser.isSet(catalogSheet);
    // In catalog mode only the command name may be positional, and --start and --recursive are
    // refused. In path mode at least one PATH is required.
    if (fromCatalog ? parser.positionalArguments().size() > 1 || parser.isSet(start) ||
                          parser.isSet(recursive)
                    : parser.positionalArguments().size() < 2)
        return fail(io, name,
                    QStringLiteral("%1; see '%2 %3 --help'")
                        .arg(fromCatalog ? QStringLiteral("--catalog takes no PATH, --start or "
                                                          "--recursive")
                                         : QStringLiteral("missing arguments"),
                             QLatin1String(kProgram), name),
                    kCliUsage);

    // Without --on-conflict, the answer is ask on a terminal and next otherwise.
    const QString answer = parser.isSet(conflict)
                               ? parser.value(conflict)
                               : (io.interactive ? QStringLiteral("ask") : QStringLiteral("next"));
    if (!QStringList{"ask", "next", "overwrite", "skip"}.contains(answer))
        return fail(io, name,
                    QStringLiteral("--on-conflict takes ask, next, overwrite or skip, not '%1'")
                        .arg(answer),
                    kCliUsage);
    // An explicit "ask" needs a terminal to read the replies.
    if (answer == QLatin1String("ask") && !io.interactive)
        return fail(io, name,
                    QStringLiteral("--on-conflict ask needs a terminal; use next, overwrite or "
                                   "skip"),
                    kCliUsage);
    if (!QStringList{"skip", "import"}.contains(parser.value(onInvalid)))
        return fail(io, name,
                    QStringLiteral("--on-invalid takes skip or import, not '%1'")
                        .arg(parser.value(onInvalid)),
                    kCliUsage);
    const bool importUnplayable = parser.value(onInvalid) == QLatin1String("import");
    if (!QStringList{"skip", "import"}.contains(parser.value(onDuplicate)))
        return fail(io, name,
                    QStringLiteral("--on-duplicate takes skip or import, not '%1'")
                        .arg(parser.value(onDuplicate)),
                    kCliUsage);
    DuplicateChoice duplicates;
    duplicates.importDuplicates = parser.value(onDuplicate) == QLatin1String("import");
    duplicates.recordings = parser.isSet(checkDuplicates);
    // The country is checked in both modes, because catalog lines without a country use it.
    if (countryCode(parser.value(country), false) < 0)
        return fail(io, name,
                    QStringLiteral("unknown country '%1'; use one of %2")
                        .arg(parser.value(country), countryList()),
                    kCliUsage);
    int startNo = 0;
    // Any result other than Accepted, such as out-of-range or non-numeric text, is one usage
    // error.
    if (parser.isSet(start) &&
        checkStartNumber(parser.value(start), &startNo) != StartCheck::Accepted)
        return fail(io, name, QStringLiteral("--start takes a number from 1 to 799999"), kCliUsage);

    if (fromCatalog)
        return importCatalog(name, parser, parser.value(catalogSheet), answer,
                             nationalCodeOf(parser.value(country)), io, importUnplayable,
                             duplicates);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    // Refused paths are counted here so that the summary and the exit code include them.
    int refused = 0;
    const QVector<ImportFile> files = collectImportFiles(
        parser.positionalArguments().mid(1), parser.isSet(recursive), io, name, &refused);
    ImportOptions options;
    options.files = files;
    options.nationalCode = nationalCodeOf(parser.value(country));
    if (parser.isSet(start)) {
        options.firstSongNo = startNo;
    } else {
        // Without --start, the number comes from the book; a failed read stops the command before
        // anything is copied.
        const StartNumber first = defaultStartNumber(device.db());
        if (!first.ok)
            return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
        options.firstSongNo = first.number;
    }

    DupDiskIndex index(device.db(), device.root());
    options.duplicates = &index;
    options.compareRecordings = duplicates.recordings;
    ProgressBar bar(io.err, QStringLiteral("import"), io.progress);
    ImportCounts counts;
    counts.diskRoot = device.root();
    ImportHooks hooks = importHooks(io, name, answer, bar, counts, importUnplayable);
    duplicateHook(hooks, io, name, bar, duplicates.importDuplicates);
    snapshotBook(device, io, name);
    const ImportResult result = runImport(device.db(), options, hooks);
    const ImportOutcome outcome = result.outcome;
    bar.finish();
    if (outcome == ImportOutcome::Stopped) {
        // The copy in progress is cancelled: its temporary files are removed
        // and the number keeps what it had.
        ORV_Karaoke_CancelCopy();
        device.close();
        return fail(io, name,
                    QStringLiteral("stopped; the songs before the file in progress are imported"),
                    kCliProblems);
    }
    const RunSummary &summary = result.summary;
    // QString::arg always fills the lowest placeholder number left, so %7, which sits inside the
    // text after "skipped", takes the last argument, the notes. Refused paths count both as files
    // and as failed. For example, 8 listed files and 2 refused paths give "10 files" and at least
    // 2 failed.
    print(io.out, QStringLiteral("%1 files: %2 imported from song %3 on, %4 skipped%7, %5 failed; "
                                 "next number %6\n")
                      .arg(files.size() + refused)
                      .arg(summary.stored)
                      .arg(options.firstSongNo)
                      .arg(summary.skipped)
                      .arg(summary.failed + refused)
                      .arg(result.nextSongNo)
                      .arg((result.unplayable > 0
                                ? QStringLiteral(" (%1 will not play)").arg(result.unplayable)
                                : QString()) +
                           (result.duplicates > 0
                                ? QStringLiteral(" (%1 already on the disk)").arg(result.duplicates)
                                : QString())));
    // The songs an Overwrite replaced are in the trash.
    if (result.trashed > 0)
        print(io.out, trashSizeLine(device.root()));
    if (outcome == ImportOutcome::QueryFailed)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    if (outcome == ImportOutcome::ConflictCancelAll)
        return fail(io, name,
                    QStringLiteral("cancelled at a taken number; the files from there on were not "
                                   "imported"),
                    kCliProblems);
    // Refused paths alone are enough to make the exit code kCliProblems.
    return summary.failed + refused > 0 ? kCliProblems : kCliOk;
}

} // namespace cli
