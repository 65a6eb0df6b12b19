// The export command: songs written back to media files.
#include "clicommon.h"

#include "core_api.h"
#include "progress.h"
#include "progressbar.h"
#include "songexport.h"

#include <QDir>

namespace cli {

// DEST and the song selection are parsed and the folder is created before the disk is opened
// read-only. Songs are then exported by range or by list through hooks that drive the progress bar
// and report failures. Refused songs and the summary are printed afterwards.
int runExport(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(
        parser,
        QStringLiteral(
            "Exports CDG and video songs to media files in DEST: Title-Singer.cdg and .mp3 for a "
            "CDG song, Title-Singer with the stored extension for a video song; an existing name "
            "gets a counter. Other songs are skipped."));
    parser.addPositionalArgument(QStringLiteral("DEST"),
                                 QStringLiteral("Folder for the media files (created when "
                                                "missing)."));
    Selection selection;
    if (const int rc = parseSelectionArguments(parser, name, args, 2, {}, io, &selection); rc >= 0)
        return rc;
    // A relative DEST is resolved against the current directory and cleaned, so the messages and
    // the exporter get one absolute path.
    const QString dest =
        QDir::cleanPath(QDir().absoluteFilePath(parser.positionalArguments().at(1)));
    // mkpath creates every missing parent folder and also succeeds when the folder already exists.
    if (!QDir().mkpath(dest))
        return fail(io, name, QStringLiteral("the folder %1 cannot be created").arg(dest),
                    kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io, DeviceSession::ReadOnly))
        return rc;

    ProgressBar bar(io.err, QStringLiteral("export"), io.progress);
    ExportHooks hooks;
    // Only the RunHooks base part of ExportHooks is assigned, which gives the progress-bar
    // callbacks; songFailed is set separately below.
    static_cast<RunHooks &>(hooks) = barHooks(bar, true);
    hooks.songFailed = [&](int songNo) {
        // The bar is finished before printing so that the error line does not land inside the
        // bar's line.
        bar.finish();
        const QString text = songexport_FailureText(songNo);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, text));
        logLine(io, text);
    };
    const ExportResult result =
        selection.range
            ? songexport_Range(device.db(), {dest, selection.first, selection.last}, hooks)
            : songexport_Numbers(device.db(), {dest, selection.songs}, hooks);
    bar.finish();
    // After a stop, only the count of songs exported so far is reported; refused songs and the
    // failure summary are not printed.
    if (result.status == ExportResult::Stopped) {
        // The job in progress is cancelled; its partial files are removed.
        ORV_Karaoke_CancelCopy();
        return fail(io, name,
                    QStringLiteral("stopped; %1 songs were exported").arg(result.summary.stored),
                    kCliProblems);
    }
    // Refused songs are reported after the run, each on err and in the log, and each one makes the
    // exit code kCliProblems.
    for (const int songNo : result.refused) {
        const QString text = songexport_RefusedText(songNo);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, text));
        logLine(io, text);
    }
    print(io.out, QStringLiteral("%1 songs exported to %2, %3 failed\n")
                      .arg(result.summary.stored)
                      .arg(dest)
                      .arg(result.summary.failed));
    // The summary is printed before a failed book query is reported, so any counts reached still
    // show.
    if (result.status == ExportResult::QueryFailed)
        return fail(io, name,
                    QStringLiteral("the song book could not be read (%1)").arg(result.statement),
                    kCliUsage);
    // The outcome is kCliOk only when no song failed and none was refused.
    return result.summary.failed > 0 || !result.refused.isEmpty() ? kCliProblems : kCliOk;
}

} // namespace cli
