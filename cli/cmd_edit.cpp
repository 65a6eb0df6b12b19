// The edit command: a song's title, singer or country, in its header first
// and then in its row, so that a rebuild from the headers gives them back.
#include "clicommon.h"

#include "songchange.h"
#include "songtext.h"

#include <tuple>

namespace cli {

// Every check that needs no disk comes first: the arguments, the song number, at least one option,
// the country and the texts. The disk is opened only after all of them pass, so a usage error
// never touches it. The current row then supplies whatever was not given, and
// songchange_RewriteHeader writes the header and then the row; its result picks the message and
// the exit code.
int runEdit(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser, QStringLiteral("Changes a song's title, singer or country: its header is "
                                    "rewritten first, then its row. Texts longer than the "
                                    "header holds are cut there; the row keeps them whole."));
    parser.addPositionalArgument(QStringLiteral("N"), QStringLiteral("The song's number."));
    const QCommandLineOption title(QStringLiteral("title"), QStringLiteral("The new title."),
                                   QStringLiteral("T"));
    const QCommandLineOption singer(QStringLiteral("singer"), QStringLiteral("The new singer."),
                                    QStringLiteral("S"));
    const QCommandLineOption country(QStringLiteral("country"),
                                     QStringLiteral("The new country: %1.").arg(countryList()),
                                     QStringLiteral("C"));
    parser.addOptions({title, singer, country});
    // Exactly two positionals are allowed: the command's own name at index 0 and N at index 1. A
    // result of zero or more is an exit code to return at once; a negative result means parsing
    // went through.
    const int parsed = parseArguments(parser, name, args, 2, 2, io);
    if (parsed >= 0)
        return parsed;
    int songNo = 0;
    if (!parseSongNo(parser.positionalArguments().at(1), &songNo))
        return fail(io, name, QStringLiteral("N is a song number 1..999999"), kCliUsage);
    // With none of the three options there is nothing to change, so this is a usage error rather
    // than a no-op.
    if (!parser.isSet(title) && !parser.isSet(singer) && !parser.isSet(country))
        return fail(io, name, QStringLiteral("give --title, --singer or --country"), kCliUsage);
    int code = -1;
    if (parser.isSet(country)) {
        // A negative code means the name is not one of countryList(); the error message shows that
        // list.
        code = countryCode(parser.value(country), false);
        if (code < 0)
            return fail(io, name,
                        QStringLiteral("unknown country '%1'; one of %2")
                            .arg(parser.value(country), countryList()),
                        kCliUsage);
    }

    // The title and the singer are each checked against their header field by songtext_Fault. Each
    // tuple holds the option, the field it fills, and the word used in the message. A refusal such
    // as "the title <fault>; nothing changed" stops the command before the disk is opened.
    for (const auto &[option, field, what] :
         {std::make_tuple(&title, SongTextField::Title, "title"),
          std::make_tuple(&singer, SongTextField::Singer, "singer")}) {
        if (!parser.isSet(*option))
            continue;
        const QString fault = songtext_Fault(parser.value(*option), field);
        if (!fault.isEmpty())
            return fail(io, name, QStringLiteral("the %1 %2; nothing changed").arg(what, fault),
                        kCliUsage);
    }

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;
    BookSong song;
    // A number that parses but has no row is a problem with the book, not a usage error, so it
    // returns kCliProblems.
    if (!readBookSong(device.db(), songNo, &song))
        return fail(io, name, QStringLiteral("no song %1 in the book").arg(songNo), kCliProblems);
    // Options that were not given fall back to the stored values, because the header is rewritten
    // with all three fields at once. For example, with --singer alone the title and the country
    // code come from the row that was read.
    const QString newTitle = parser.isSet(title) ? parser.value(title) : song.title;
    const QString newSinger = parser.isSet(singer) ? parser.value(singer) : song.singer;
    const int newCode = code >= 0 ? code : song.nationalCode;

    // The book is snapshotted before the first write, the header.
    snapshotBook(device, io, name);
    switch (songchange_RewriteHeader(device.db(), songNo, newTitle, newSinger, newCode)) {
    case HeaderEditResult::Done:
        print(io.out, QStringLiteral("song %1 edited\n").arg(songNo));
        return kCliOk;
    case HeaderEditResult::NoSong:
        return fail(io, name, QStringLiteral("no song %1 in the book").arg(songNo), kCliProblems);
    // The header is written first, so when it fails neither the header nor the row has changed.
    case HeaderEditResult::HeaderNotWritten:
        return fail(io, name,
                    QStringLiteral("the header of song %1 could not be rewritten (missing or "
                                   "unreadable song file, or a full disk); nothing changed")
                        .arg(songNo),
                    kCliProblems);
    // Here the header already holds the new texts while the row still holds the old ones.
    case HeaderEditResult::RowNotWritten:
        return fail(io, name,
                    QStringLiteral("the header of song %1 is rewritten but its row is not; the "
                                   "next command on the disk finishes it")
                        .arg(songNo),
                    kCliProblems);
    case HeaderEditResult::BookNotRead:
        return fail(io, name, QStringLiteral("the song book could not be read; nothing changed"),
                    kCliProblems);
    case HeaderEditResult::Invalid:
        break;
    }
    return fail(io, name, QStringLiteral("N is a song number 1..999999"), kCliUsage);
}

} // namespace cli
