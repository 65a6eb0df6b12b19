// The import command: media files and folders become songs, as the import dialog makes them.
#include "clicommon.h"

#include "core_api.h"
#include "folderlisting.h"
#include "importrun.h"
#include "progress.h"
#include "progressbar.h"
#include "songimport.h"

#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// Media files named on the command line: files as the import's listing would
// list them in their folder, folders as the listing lists them.
QVector<ImportFile> collectImportFiles(const QStringList &paths, bool recursive, CliIo &io,
                                       const QString &name, int *refused) {
    QVector<ImportFile> files;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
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
        bool listed = false;
        QString reason; // why the listing refused the file, when it did
        if (info.isFile()) {
            const QString folder = QDir::cleanPath(info.absolutePath());
            const FolderListing listing = listMediaFiles(folder, false);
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

} // namespace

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
    parser.addOptions({start, country, recursive, conflict});
    const int parsed = parseArguments(parser, name, args, 2, -1, io);
    if (parsed >= 0)
        return parsed;

    const QString answer = parser.isSet(conflict)
                               ? parser.value(conflict)
                               : (io.interactive ? QStringLiteral("ask") : QStringLiteral("next"));
    if (!QStringList{"ask", "next", "overwrite", "skip"}.contains(answer))
        return fail(io, name,
                    QStringLiteral("--on-conflict takes ask, next, overwrite or skip, not '%1'")
                        .arg(answer),
                    kCliUsage);
    if (answer == QLatin1String("ask") && !io.interactive)
        return fail(io, name,
                    QStringLiteral("--on-conflict ask needs a terminal; use next, overwrite or "
                                   "skip"),
                    kCliUsage);
    if (countryCode(parser.value(country), false) < 0)
        return fail(io, name,
                    QStringLiteral("unknown country '%1'; use one of %2")
                        .arg(parser.value(country), countryList()),
                    kCliUsage);
    int startNo = 0;
    if (parser.isSet(start) &&
        checkStartNumber(parser.value(start), &startNo) != StartCheck::Accepted)
        return fail(io, name, QStringLiteral("--start takes a number from 1 to 799999"), kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    int refused = 0;
    const QVector<ImportFile> files = collectImportFiles(
        parser.positionalArguments().mid(1), parser.isSet(recursive), io, name, &refused);
    ImportState state;
    state.nationalCode = nationalCodeOf(parser.value(country));
    if (parser.isSet(start)) {
        state.nextSongNo = startNo;
    } else {
        const StartNumber first = defaultStartNumber(device.db());
        if (!first.ok)
            return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
        state.nextSongNo = first.number;
    }
    const int firstNo = state.nextSongNo;

    ProgressBar bar(io.err, QStringLiteral("import"), io.progress);
    int failed = 0, skipped = 0;
    ImportHooks hooks;
    hooks.takeStopRequest = cli_StopRequested;
    hooks.progress = [&](int) {
        bar.update(state.processedCount, state.checkedCount, copyPercent.load());
    };
    hooks.notify = [&](const ImportEvent &event) {
        bar.finish();
        ++failed;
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
            what = QStringLiteral("the copy failed");
            break;
        case ImportEvent::InsertFailed:
            what = QStringLiteral("copied, but its row was not entered (run 'zephra-hdd-cli "
                                  "check --fix')");
            break;
        }
        print(
            io.err,
            QStringLiteral("%1 %2: %3: %4\n").arg(QLatin1String(kProgram), name, event.path, what));
        logLine(io, importEventLogLine(event));
    };
    hooks.decide = [&](const ConflictQuestion &question) {
        ConflictDecision decision;
        QString choice = answer;
        bool forAll = answer != QLatin1String("ask");
        if (answer == QLatin1String("ask")) {
            bar.finish();
            print(io.err, QStringLiteral("No. %1 is taken by %2 - %3. [o]verwrite, [n]ext free "
                                         "number, [s]kip, [c]ancel (add ! for all): ")
                              .arg(question.songNo)
                              .arg(question.existingTitle, question.existingSinger));
            std::fflush(io.err);
            QString reply = io.readAnswer ? io.readAnswer().trimmed().toLower() : QString();
            forAll = reply.endsWith(QLatin1Char('!'));
            reply.remove(QLatin1Char('!'));
            choice = reply.startsWith(QLatin1Char('o'))   ? QStringLiteral("overwrite")
                     : reply.startsWith(QLatin1Char('n')) ? QStringLiteral("next")
                     : reply.startsWith(QLatin1Char('s')) ? QStringLiteral("skip")
                                                          : QStringLiteral("cancel");
        }
        if (choice == QLatin1String("overwrite")) {
            decision.answer = ConflictAnswer::Overwrite;
        } else if (choice == QLatin1String("next")) {
            decision.answer = ConflictAnswer::NextNo;
        } else if (choice == QLatin1String("skip")) {
            // The file is left out and the next file tries the next number.
            decision.answer = ConflictAnswer::Cancel;
            forAll = false;
            ++state.nextSongNo;
            ++skipped;
        } else {
            decision.answer = ConflictAnswer::Cancel;
            forAll = true;
            ++skipped;
        }
        decision.forAll = forAll;
        return decision;
    };
    const ImportOutcome outcome = runImport(device.db(), files, state, hooks);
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
    const int imported = state.processedCount - failed - skipped;
    print(io.out, QStringLiteral("%1 files: %2 imported from song %3 on, %4 skipped, %5 failed; "
                                 "next number %6\n")
                      .arg(files.size() + refused)
                      .arg(imported)
                      .arg(firstNo)
                      .arg(skipped)
                      .arg(failed + refused)
                      .arg(state.nextSongNo));
    if (outcome == ImportOutcome::QueryFailed)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    if (outcome == ImportOutcome::ConflictCancelAll)
        return fail(io, name,
                    QStringLiteral("cancelled at a taken number; the files from there on were not "
                                   "imported"),
                    kCliProblems);
    return failed + refused > 0 ? kCliProblems : kCliOk;
}

} // namespace cli
