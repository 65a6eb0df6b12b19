// The restore command: songs back from the trash.
#include "clicommon.h"

#include "songtrash.h"

namespace cli {

namespace {

// What restore is asked to do, read from its arguments in one place.
struct RestoreRequest {
    // With --all this list is empty after parsing and is filled from the trash once the disk is
    // open.
    QStringList ids; // trash entries, in the order given
    bool all = false;
    // A positive value is only set when exactly one id is given; parseSongNo keeps it in
    // 1..999999.
    int asNo = 0; // the number the one song goes back to; 0: its own
    // Non-empty means the whole request is a book restore, and runRestore hands it to restoreBook.
    QString book; // --book: the snapshot of the book to put back instead
};

// -1 when the command goes on with *request read, else the exit status.
int parseRestoreArguments(QCommandLineParser &parser, const QString &name, const QStringList &args,
                          CliIo &io, RestoreRequest *request) {
    // The ids, --all and --as are checked against each other here, so runRestore only receives
    // requests it can carry out.
    describe(parser,
             QStringLiteral("Puts songs back from the disk's trash, byte for byte with their "
                            "rows, under their own numbers (or --as N for one song). A number "
                            "that is taken is refused. IDs are those 'zephra-hdd-cli trash' "
                            "lists. With --book: puts a snapshot of the book "
                            "(KARAOKE/Snapshots/) back as the disk's book; its rows are checked "
                            "against the song files first (a row whose files are gone is "
                            "reported and not restored; a song's header gets the snapshot's "
                            "texts back; a song the snapshot does not list keeps its current "
                            "row), and the book before it is kept as a backup "
                            "(ZephraDevice.db.Bak...)."));
    parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("A trashed song's id."),
                                 QStringLiteral("[ID...]"));
    const QCommandLineOption all(QStringLiteral("all"),
                                 QStringLiteral("Every song in the trash, oldest first."));
    const QCommandLineOption as(QStringLiteral("as"),
                                QStringLiteral("The free number the one song goes back to."),
                                QStringLiteral("N"));
    const QCommandLineOption book(QStringLiteral("book"),
                                  QStringLiteral("A snapshot of the book: its name in "
                                                 "KARAOKE/Snapshots or a path."),
                                  QStringLiteral("SNAPSHOT"));
    parser.addOptions({all, as, book});
    // The minimum of 1 and maximum of -1 require the disk and accept any number of ids after it.
    if (const int rc = parseArguments(parser, name, args, 1, -1, io); rc >= 0)
        return rc;
    // mid(1) drops the disk argument, which is always first.
    request->ids = parser.positionalArguments().mid(1);
    if (parser.isSet(book)) {
        // --book stands alone: any id, --all or --as alongside it is a usage error.
        if (!request->ids.isEmpty() || parser.isSet(all) || parser.isSet(as))
            return fail(io, name, QStringLiteral("--book takes no ids, --all or --as"), kCliUsage);
        request->book = parser.value(book);
        return -1;
    }
    request->all = parser.isSet(all);
    // Exactly one of the two must be given. --all together with ids makes both sides true, and
    // neither makes both false; both cases are refused.
    if (request->all == !request->ids.isEmpty())
        return fail(io, name, QStringLiteral("name the songs' ids or --all, one of the two"),
                    kCliUsage);
    if (parser.isSet(as)) {
        // --as cannot go with --all or with several ids, because only one song can take the
        // number.
        if (request->all || request->ids.size() != 1)
            return fail(io, name, QStringLiteral("--as goes with one song's id"), kCliUsage);
        if (!parseSongNo(parser.value(as), &request->asNo))
            return fail(io, name,
                        QStringLiteral("--as takes a song number 1..999999, not '%1'")
                            .arg(parser.value(as)),
                        kCliUsage);
    }
    return -1;
}

// Turns a failed restore into the user's message. Restored has no refusal, and an empty string is
// returned for it.
QString refusal(const TrashRestore &r, const QString &id) {
    switch (r.status) {
    case TrashRestore::NoEntry:
        return QStringLiteral("the trash holds no song %1").arg(id);
    case TrashRestore::NotUsable:
        return QStringLiteral("%1 cannot be restored: %2").arg(id, r.problem);
    case TrashRestore::Taken:
        return QStringLiteral("%1 is not restored: %2; give a free number with --as N")
            .arg(id, r.problem);
    case TrashRestore::NotRenumbered:
        return QStringLiteral("%1 is a video song: it goes back only under its own number %2")
            .arg(id)
            .arg(id.right(6).toInt());
    case TrashRestore::MoveFailed:
        return QStringLiteral("%1 is not restored: %2; it stays in the trash").arg(id, r.problem);
    case TrashRestore::RowNotEntered:
        return QStringLiteral("the files of %1 are back as song %2 but its row could not be "
                              "entered; the next change of the disk enters it")
            .arg(id)
            .arg(r.songNo);
    case TrashRestore::NothingDone:
        return QStringLiteral("%1 is not restored: %2").arg(id, r.problem);
    case TrashRestore::Restored:
        break;
    }
    return QString();
}

} // namespace

int runRestore(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    RestoreRequest request;
    if (const int rc = parseRestoreArguments(parser, name, args, io, &request); rc >= 0)
        return rc;
    // The disk is positional argument 0; the book restore opens it itself.
    if (!request.book.isEmpty())
        return restoreBook(name, parser.positionalArguments().at(0), request.book, io);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    // Each trash entry is appended in the order songtrash_List returns it.
    if (request.all)
        for (const TrashEntry &e : songtrash_List(device.root()))
            request.ids << e.id;

    int restored = 0, failed = 0;
    // Many songs under their own numbers go back together (one record, one
    // commit); one song may take another number.
    const QVector<TrashRestore> results =
        request.asNo > 0 ? QVector<TrashRestore>{songtrash_Restore(
                               device.db(), device.root(), request.ids.value(0), request.asNo)}
                         : songtrash_RestoreMany(device.db(), device.root(), request.ids);
    // Each result is paired with the id at the same index.
    for (int i = 0; i < results.size(); ++i) {
        const QString &id = request.ids[i];
        const TrashRestore &r = results[i];
        if (r.status == TrashRestore::Restored) {
            ++restored;
            print(io.out, QStringLiteral("restored %1 as song %2\n").arg(id).arg(r.songNo));
            continue;
        }
        // Each failure is both logged and printed to io.err with the program and command names.
        ++failed;
        const QString why = refusal(r, id);
        logLine(io, why);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, why));
    }
    print(io.out, QStringLiteral("%1 songs restored\n").arg(restored));
    print(io.out, trashSizeLine(device.root()));
    // One failed song is enough for kCliProblems, even when others were restored.
    return failed ? kCliProblems : kCliOk;
}

} // namespace cli
