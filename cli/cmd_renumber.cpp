// The renumber command: a song's files and row move to a new number.
#include "clicommon.h"

#include "songbook.h"
#include "songchange.h"
#include "songfile_ops.h"
#include "songnumber.h"

namespace cli {

// Checks the two numbers, opens the disk, refuses to move a video song into the MIDI range,
// snapshots the book, and then lets songchange_Renumber do the move. Each RenumberResult becomes
// either the success line with kCliOk or a message with kCliProblems.
int runRenumber(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Gives a CDG or video song a new number: its files move and its row takes the new "
                 "number. Refused when another song has the new number."));
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("The song's number."));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("Its new number."));
    // Three positional arguments: the disk, OLD and NEW.
    const int parsed = parseArguments(parser, name, args, 3, 3, io);
    if (parsed >= 0)
        return parsed;
    int oldNo = 0, newNo = 0;
    if (!parseSongNo(parser.positionalArguments().at(1), &oldNo) ||
        !parseSongNo(parser.positionalArguments().at(2), &newNo))
        return fail(io, name, QStringLiteral("OLD and NEW are song numbers 1..999999"), kCliUsage);
    // A renumber to the same number is refused before the disk is opened.
    if (oldNo == newNo)
        return fail(io, name, QStringLiteral("OLD and NEW are the same number"), kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    // The numbers from 800000 up are the MIDI songs': a video song moved
    // there would drop out of the list and the song book, so it is refused
    // as the import refuses it.
    BookSong song;
    // With MIDI starting at 800000, lastNo is 799999.
    const int lastNo = kFirstMidiSongNo - 1;
    // Only a song the book can read and that is a video song is checked here. If the read fails,
    // the check is skipped and songchange_Renumber reports the outcome. A CDG song is not refused
    // by this test.
    if (newNo > lastNo && readBookSong(device.db(), oldNo, &song) &&
        song.songType == kSongTypeVideo)
        return fail(io, name,
                    QStringLiteral("No. %1 is above %2, the last number a video song takes; "
                                   "nothing changed")
                        .arg(newNo)
                        .arg(lastNo),
                    kCliProblems);
    // The snapshot is taken before any change, and only once all the checks above have passed.
    snapshotBook(device, io, name);
    const RenumberResult result = songchange_Renumber(device.db(), oldNo, newNo);
    QString problem;
    switch (result) {
    case RenumberResult::Done:
        print(io.out, QStringLiteral("song %1 is now song %2\n").arg(oldNo).arg(newNo));
        return kCliOk;
    case RenumberResult::NoSong:
        problem = QStringLiteral("no song %1 in the book").arg(oldNo);
        break;
    case RenumberResult::NotMovable:
        problem = QStringLiteral("song %1 is neither a CDG nor a video song; only those are "
                                 "renumbered")
                      .arg(oldNo);
        break;
    case RenumberResult::Taken:
        problem = QStringLiteral("No. %1 is already a song number assigned; choose a free number")
                      .arg(newNo);
        break;
    // FilesInUse and MoveFailed write the same log line; only the message to the user tells them
    // apart.
    case RenumberResult::FilesInUse:
        logLine(io, QStringLiteral("ORV_Karaoke_EditSong() Fail"));
        problem = QStringLiteral("song files of No. %1 are on the disk although the book has no "
                                 "such song; run 'zephra-hdd-cli check' on the disk, or choose "
                                 "another number")
                      .arg(newNo);
        break;
    case RenumberResult::MoveFailed:
        logLine(io, QStringLiteral("ORV_Karaoke_EditSong() Fail"));
        problem = QStringLiteral("song %1 could not be moved to %2; it stays whole under %1")
                      .arg(oldNo)
                      .arg(newNo);
        break;
    // In this case the files are already under NEW while the row still has OLD.
    case RenumberResult::RowNotMoved:
        logLine(
            io,
            QStringLiteral("update into ORV_SongData fial: song %1 to %2").arg(oldNo).arg(newNo));
        problem = QStringLiteral("the files of song %1 moved to %2 but its row was not "
                                 "renumbered; the next command on the disk finishes it")
                      .arg(oldNo)
                      .arg(newNo);
        break;
    case RenumberResult::BookNotRead:
        problem = QStringLiteral("the song book could not be read; nothing changed");
        break;
    // The disk is already open at this point, so this case exits with kCliProblems rather than
    // kCliUsage.
    case RenumberResult::Invalid:
        problem = QStringLiteral("OLD and NEW are song numbers 1..999999");
        break;
    }
    return fail(io, name, problem, kCliProblems);
}

} // namespace cli
