// The renumber command: a song's files and row move to a new number.
#include "clicommon.h"

#include "core_api.h"
#include "songbook.h"
#include "songfile_ops.h"
#include "songimport.h"

#include <cstring>

namespace cli {

int runRenumber(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral(
                 "Gives a CDG or video song a new number: its files move and its row takes the new "
                 "number. Refused when another song has the new number."));
    parser.addPositionalArgument(QStringLiteral("OLD"), QStringLiteral("The song's number."));
    parser.addPositionalArgument(QStringLiteral("NEW"), QStringLiteral("Its new number."));
    const int parsed = parseArguments(parser, name, args, 3, 3, io);
    if (parsed >= 0)
        return parsed;
    int oldNo = 0, newNo = 0;
    if (!parseSongNo(parser.positionalArguments().at(1), &oldNo) ||
        !parseSongNo(parser.positionalArguments().at(2), &newNo))
        return fail(io, name, QStringLiteral("OLD and NEW are song numbers 1..999999"), kCliUsage);
    if (oldNo == newNo)
        return fail(io, name, QStringLiteral("OLD and NEW are the same number"), kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    BookSong song;
    if (!readBookSong(device.db(), oldNo, &song))
        return fail(io, name, QStringLiteral("no song %1 in the book").arg(oldNo), kCliProblems);
    if (song.songType != kSongTypeCdg && song.songType != kSongTypeVideo)
        return fail(io, name,
                    QStringLiteral("song %1 is neither a CDG nor a video song; only those are "
                                   "renumbered")
                        .arg(oldNo),
                    kCliProblems);
    if (songbook::songNumberTaken(device.db(), newNo))
        return fail(io, name,
                    QStringLiteral("No. %1 is already a song number assigned; choose a free "
                                   "number")
                        .arg(newNo),
                    kCliProblems);

    SongCopyRequest request;
    std::memset(&request, 0, sizeof request);
    request.songNo = newNo;
    request.songType = song.songType;
    request.nationalCode = song.nationalCode;
    copyUtf8Field(request.title, sizeof request.title, song.title.toUtf8());
    copyUtf8Field(request.singer, sizeof request.singer, song.singer.toUtf8());
    if (const int rc = ORV_Karaoke_EditSong(oldNo, &request)) {
        logLine(io, QStringLiteral("ORV_Karaoke_EditSong() Fail"));
        return fail(io, name,
                    rc == kSongNumberInUse
                        ? QStringLiteral("song files of No. %1 are on the disk although the book "
                                         "has no such song; run 'zephra-hdd-cli check' on the "
                                         "disk, or choose another number")
                              .arg(newNo)
                        : QStringLiteral("song %1 could not be moved to %2 (status %3); it "
                                         "stays whole under %1")
                              .arg(oldNo)
                              .arg(newNo)
                              .arg(rc),
                    kCliProblems);
    }
    songbook::SongInfoEdit edit;
    edit.songNo = QString::number(newNo);
    edit.title = song.title;
    edit.singer = song.singer;
    edit.nationalCode = song.nationalCode;
    const songbook::UpdateResult update =
        songbook::updateSongInfo(device.db(), QString::number(oldNo), edit);
    if (update.status != songbook::UpdateStatus::Done) {
        logLine(io, (update.status == songbook::UpdateStatus::NotPrepared
                         ? QStringLiteral("fail:")
                         : QStringLiteral("update into ORV_SongData fial:")) +
                        update.sql);
        return fail(io, name,
                    QStringLiteral("the files of song %1 moved to %2 but its row was not "
                                   "renumbered; run 'zephra-hdd-cli check --fix' on the disk")
                        .arg(oldNo)
                        .arg(newNo),
                    kCliProblems);
    }
    print(io.out, QStringLiteral("song %1 is now song %2\n").arg(oldNo).arg(newNo));
    return kCliOk;
}

} // namespace cli
