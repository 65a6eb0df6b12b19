// The apply command: a sheet of corrections (titles, singers, countries,
// numbers) checked whole against the disk, then made in groups of changes
// (each change whole; the rows of a group committed together).
#include "clicommon.h"

#include "catalog.h"
#include "progressbar.h"
#include "songbook.h"
#include "songchanges.h"

namespace cli {

namespace {

QString stepText(const catalog::Step &step) {
    if (step.kind == catalog::Step::Move)
        return step.parking ? QStringLiteral("line %1: song %2 moves to the free No. %3 for a "
                                             "swap")
                                  .arg(step.line)
                                  .arg(step.songNo)
                                  .arg(step.newSongNo)
                            : QStringLiteral("line %1: song %2 becomes song %3")
                                  .arg(step.line)
                                  .arg(step.songNo)
                                  .arg(step.newSongNo);
    // Any kind other than Move is shown as the row the song ends with; the country is printed by
    // name through countryNameOfCode, not as its code.
    return QStringLiteral("line %1: song %2 becomes %3 - %4 (%5)")
        .arg(step.line)
        .arg(step.songNo)
        .arg(step.title, step.singer, songbook::countryNameOfCode(step.nationalCode));
}

} // namespace

// Order of work: parse, read the sheet, open the disk, plan the whole sheet, stop on any problem,
// print the summary, then either list the steps (dry run) or snapshot and run them, and finally
// turn the outcome into an exit status.
int runApply(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Makes the book and the song files say what a CSV sheet says for the songs it "
                 "lists. Columns (any order, a header line first): number (required), title, "
                 "singer, country, new_number; type and extension as 'list --format csv' writes "
                 "them are accepted and not changed. The whole sheet is checked first: with any "
                 "error nothing changes. Swaps and chains of numbers go through a free number. "
                 "Ctrl-C stops after the group of changes in progress, each change whole; "
                 "running the same sheet again applies what is left."));
    parser.addPositionalArgument(QStringLiteral("CHANGES.csv"),
                                 QStringLiteral("The sheet (UTF-8, comma separated)."));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("Checks and prints the plan; changes nothing."));
    parser.addOption(dryRun);
    // Exactly two positional arguments are accepted, and the sheet is the second. A non-negative
    // result is an exit status already decided by the parse (help or a usage error), so it is
    // returned as is.
    const int parsed = parseArguments(parser, name, args, 2, 2, io);
    if (parsed >= 0)
        return parsed;
    const QString sheetPath = parser.positionalArguments().at(1);
    QByteArray bytes;
    int status = kCliOk;
    // The sheet is read before the disk is opened, so a missing or unreadable sheet ends the run
    // without opening the disk; readSheetFile sets the status to return.
    if (!readSheetFile(io, name, sheetPath, &bytes, &status))
        return status;

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    // Reading and planning cover the whole sheet before anything is written; every problem found
    // lands in plan.problems.
    const catalog::ChangeSheet sheet = catalog::readChangeSheet(bytes);
    const catalog::ChangePlan plan = catalog::planChanges(device.db(), device.root(), sheet);
    // A non-negative status means problems were reported and nothing was changed; a negative one
    // lets the run go on.
    if (const int status = reportProblems(io, name, sheetPath, plan.problems,
                                          QStringLiteral("nothing was changed"));
        status >= 0)
        return status;
    print(io.out, plan.summary() + QLatin1Char('\n'));
    // The dry run returns before the snapshot and before runChanges, so the disk is left
    // untouched; steps are listed in the order the plan holds them.
    if (parser.isSet(dryRun)) {
        for (const catalog::Step &step : plan.steps)
            print(io.out, stepText(step) + QLatin1Char('\n'));
        print(io.out, QStringLiteral("dry run: nothing was changed\n"));
        return kCliOk;
    }

    // A sheet that changes nothing leaves the disk as it was.
    if (!plan.steps.isEmpty())
        snapshotBook(device, io, name);
    ProgressBar bar(io.err, QStringLiteral("apply"), io.progress);
    // The disk's own hooks are kept and only the stop check and the progress report are replaced.
    // The lambda captures the bar by reference, which is sound because the bar outlives
    // runChanges.
    catalog::ChangeHooks hooks = catalog::diskChangeHooks(device.db());
    hooks.stopRequested = cli_StopRequested;
    hooks.progress = [&](int done, int total) { bar.update(done, total); };
    // runChanges gets the plan, the sheet and the disk root. outcome.summary.stored is the number
    // of changes made and outcome.total the number planned.
    const catalog::RunOutcome outcome = catalog::runChanges({plan, sheet, device.root()}, hooks);
    bar.finish();
    switch (outcome.status) {
    case catalog::RunOutcome::Completed:
        print(io.out, QStringLiteral("%1 changes made\n").arg(outcome.summary.stored));
        // Every change was made, but the record of the moves was left behind, so the run still
        // exits with kCliProblems and tells the user to remove it.
        if (!outcome.journalError.isEmpty())
            return fail(io, name,
                        QStringLiteral("%1; remove it before applying another sheet with the "
                                       "same moves")
                            .arg(outcome.journalError),
                        kCliProblems);
        return kCliOk;
    // A stop request ends the run between groups of changes; summary.stored counts only whole
    // changes.
    case catalog::RunOutcome::Stopped:
        return fail(io, name,
                    QStringLiteral("stopped after %1 of %2 changes, each of them whole; run the "
                                   "same sheet again to apply the rest")
                        .arg(outcome.summary.stored)
                        .arg(outcome.total),
                    kCliProblems);
    // A failure falls through to the messages after the switch.
    case catalog::RunOutcome::Failed:
        break;
    }
    // When the record of the moves could not be written, that error takes the place of the failed
    // step's message and names the journal path under the disk root.
    if (!outcome.journalError.isEmpty())
        return fail(io, name,
                    QStringLiteral("the record of the moves (%1) cannot be written (%2); %3 of %4 "
                                   "changes were made")
                        .arg(catalog::journalPath(device.root()), outcome.journalError)
                        .arg(outcome.summary.stored)
                        .arg(outcome.total),
                    kCliProblems);
    // The failed step goes to the log as well as to the error message, which adds the reason given
    // by changeResultText and the counts.
    logLine(io, QStringLiteral("apply fail: ") + stepText(outcome.failedStep));
    return fail(io, name,
                QStringLiteral("%1: %2; %3 of %4 changes were made, run the same sheet again "
                               "once the cause is fixed")
                    .arg(stepText(outcome.failedStep), catalog::changeResultText(outcome.result))
                    .arg(outcome.summary.stored)
                    .arg(outcome.total),
                kCliProblems);
}

} // namespace cli
