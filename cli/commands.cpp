#include "commands.h"

#include "core_api.h"
#include "device.h"
#include "devicetree.h"
#include "diskcheck.h"
#include "errorlog.h"
#include "folderlisting.h"
#include "importrun.h"
#include "progress.h"
#include "progressbar.h"
#include "rebuild.h"
#include "songbook.h"
#include "songdelete.h"
#include "songexport.h"
#include "songfile_ops.h"
#include "songimport.h"
#include "songlistfile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <cstring>
#include <sqlite3.h>

namespace {

std::atomic<bool> stopFlag{false};

constexpr char kProgram[] = "zephra-hdd-cli";

void print(std::FILE *stream, const QString &text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

// The one-line message of a failed command; returns the status.
int fail(CliIo &io, const QString &command, const QString &message, int status) {
    std::fflush(io.out);
    const QString who = command.isEmpty() ? QLatin1String(kProgram)
                                          : QLatin1String(kProgram) + QLatin1Char(' ') + command;
    print(io.err, QStringLiteral("%1: %2\n").arg(who, message));
    return status;
}

// Appends a line to the error log (log.txt in the working directory), in
// the words the dialogs use; a log that cannot be written is told once.
void logLine(CliIo &io, const QString &text) {
    static bool told = false;
    QString error;
    if (!ErrorLog_Append(text, &error) && !told) {
        told = true;
        print(io.err, QStringLiteral("%1: the error log log.txt cannot be written (%2)\n")
                          .arg(QLatin1String(kProgram), error));
    }
}

struct Command {
    const char *name;
    const char *synopsis;
    const char *summary;
    int (*run)(const QString &name, const QStringList &args, CliIo &io);
};

// Parses a command's arguments. Returns -1 when the command goes on, else
// the exit status (help printed, or a usage error reported).
int parseArguments(QCommandLineParser &parser, const QString &command, const QStringList &args,
                   int minPositional, int maxPositional, CliIo &io) {
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help."));
    parser.addOption(help);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(QStringList{QLatin1String(kProgram)} + args))
        return fail(io, command,
                    QStringLiteral("%1; see '%2 %3 --help'")
                        .arg(parser.errorText(), QLatin1String(kProgram), command),
                    kCliUsage);
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The first line names the program only; name the command too.
        const int lineEnd = text.indexOf(QLatin1Char('\n'));
        const int options = text.indexOf(QLatin1String("[options]"));
        if (options >= 0 && options < lineEnd)
            text = QStringLiteral("Usage: %1 %2 ").arg(QLatin1String(kProgram), command) +
                   text.mid(options);
        print(io.out, text);
        return kCliOk;
    }
    const int n = parser.positionalArguments().size();
    if (n < minPositional || (maxPositional >= 0 && n > maxPositional))
        return fail(
            io, command,
            QStringLiteral("%1 arguments; see '%2 %3 --help'")
                .arg(n < minPositional ? QStringLiteral("missing") : QStringLiteral("too many"),
                     QLatin1String(kProgram), command),
            kCliUsage);
    return -1;
}

const QString kDiskHelp = QStringLiteral("Root folder of the player's disk.");

// A command's description and its first argument, the disk.
void describe(QCommandLineParser &parser, const QString &description) {
    parser.setApplicationDescription(description);
    parser.addPositionalArgument(QStringLiteral("DISK"), kDiskHelp);
}

// Opens the disk named by the first argument with its book. 0, or the exit
// status after the message.
int openDisk(DeviceSession &device, const QCommandLineParser &parser, const QString &name,
             CliIo &io) {
    QString message;
    const int rc = device.open(parser.positionalArguments().at(0), true, &message);
    if (!device.failureLogLine().isEmpty())
        logLine(io, device.failureLogLine());
    return rc == kCliOk ? kCliOk : fail(io, name, message, rc);
}

// ---- check -------------------------------------------------------------------

int runCheck(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Checks a player's disk: every container header below SONG, the data "
                            "files below the MTV folders and the whole song book. Prints one line "
                            "per problem (kind, song number, path, what is wrong) and a summary. "
                            "Exit status 1 when a problem stays."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Prints the report as one JSON document."));
    const QCommandLineOption fix(
        QStringLiteral("fix"),
        QStringLiteral("Repairs what can be repaired without losing anything: rows for songs "
                       "missing from the book, extension rows, leftover temporary files. "
                       "Never removes a song file or a row."));
    parser.addOption(json);
    parser.addOption(fix);
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    ProgressBar bar(io.err, QStringLiteral("check"), io.progress);
    CheckOptions options;
    options.fix = parser.isSet(fix);
    options.progress = [&bar](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    options.stopRequested = cli_StopRequested;
    const CheckReport report = diskcheck_Run(device.db(), device.root(), options);
    bar.finish();

    if (parser.isSet(json)) {
        print(io.out, QString::fromUtf8(diskcheck_Json(report, device.root())));
    } else {
        for (const Finding &finding : report.findings)
            print(io.out, diskcheck_FindingLine(finding) + QLatin1Char('\n'));
        print(io.out, diskcheck_SummaryLine(report) + QLatin1Char('\n'));
    }
    return report.openCount() > 0 || report.stopped ? kCliProblems : kCliOk;
}

// ---- prepare -----------------------------------------------------------------

int runPrepare(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Creates the folder tree of a new player's disk: KARAOKE, the numbered "
                            "SONG folders and the USER folders. Folders that exist already stay "
                            "as they are, with their content."));
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    QString root, message;
    if (const int rc =
            DeviceSession::resolveDisk(parser.positionalArguments().at(0), false, &root, &message))
        return fail(io, name, message, rc);
    const FolderTreeReport tree = buildFolderTree(root);
    for (const QString &folder : tree.failed)
        print(io.err, QStringLiteral("%1 %2: folder %3 could not be created\n")
                          .arg(QLatin1String(kProgram), name, folder));
    print(io.out,
          QStringLiteral("%1: %2 folders created, %3 there already%4\n")
              .arg(root)
              .arg(tree.created)
              .arg(kDeviceTreeFolderCount - tree.created - tree.failed.size())
              .arg(tree.failed.isEmpty() ? QString()
                                         : QStringLiteral(", %1 failed").arg(tree.failed.size())));
    return tree.failed.isEmpty() ? kCliOk : kCliProblems;
}

// ---- rebuild -----------------------------------------------------------------

int runRebuild(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(parser,
             QStringLiteral("Rebuilds the song book from the song files: the database is moved "
                            "aside as KARAOKE/ZephraDevice.db.Bak (an earlier backup is never "
                            "replaced: then the book is rebuilt in place) and every container "
                            "header below SONG gives one row."));
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    const ReopenResult reopened = rebuild_ReopenDatabase(device.root(), device.dbHandle());
    if (reopened.status != ReopenStatus::Opened) {
        logLine(io, reopened.status == ReopenStatus::CloseFailed
                        ? QStringLiteral("DB Close is fail")
                        : QStringLiteral("DB Open is fail"));
        return fail(io, name,
                    QStringLiteral("the song database %1 could not be %2 (status 0x%3); "
                                   "nothing was rebuilt")
                        .arg(device.databasePath(), reopened.status == ReopenStatus::CloseFailed
                                                        ? QStringLiteral("closed")
                                                        : QStringLiteral("opened"))
                        .arg(reopened.code, 0, 16),
                    kCliUsage);
    }

    ProgressBar bar(io.err, QStringLiteral("rebuild"), io.progress);
    RebuildHooks hooks;
    hooks.progress = [&bar](std::int64_t done, std::int64_t total) { bar.update(done, total); };
    hooks.stopRequested = cli_StopRequested;
    const RebuildResult result = rebuild_Run(device.db(), device.root(), hooks);
    bar.finish();

    print(io.out,
          QStringLiteral("%1 rows from %2 of %3 song files; %4 unreadable headers, %5 rows not "
                         "taken; %6\n")
              .arg(result.rows)
              .arg(result.done)
              .arg(result.total)
              .arg(result.unreadable)
              .arg(result.failedRows)
              .arg(reopened.backedUp
                       ? QStringLiteral("the old book is kept as KARAOKE/ZephraDevice.db.Bak")
                       : QStringLiteral("a backup was there already: rebuilt in place")));
    if (result.stopped)
        return fail(io, name,
                    QStringLiteral("stopped after %1 of %2 files; the rows entered stay, run it "
                                   "again to finish")
                        .arg(result.done)
                        .arg(result.total),
                    kCliProblems);
    if (result.failedRows > 0)
        logLine(io, QStringLiteral("%1 of %2 songs could not be entered in the database.")
                        .arg(result.failedRows)
                        .arg(result.total));
    return result.unreadable > 0 || result.failedRows > 0 ? kCliProblems : kCliOk;
}

// ---- shared pieces of the song commands ------------------------------------

// A song selection: --range A-B or --songs N,M,...
struct Selection {
    bool range = false;
    int first = 0, last = 0;
    QVector<int> songs;
};

bool parseSongNo(const QString &text, int *songNo) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 999999)
        return false;
    *songNo = n;
    return true;
}

// Reads --range or --songs (exactly one of them). An empty text on success.
struct SelectionOptions {
    QCommandLineOption range{QStringLiteral("range"), QStringLiteral("Every song numbered A to B."),
                             QStringLiteral("A-B")};
    QCommandLineOption songs{QStringLiteral("songs"), QStringLiteral("The songs of these numbers."),
                             QStringLiteral("N,M,...")};
};

QString parseSelection(const QCommandLineParser &parser, const SelectionOptions &options,
                       Selection *selection) {
    const QCommandLineOption &range = options.range;
    const QCommandLineOption &songs = options.songs;
    if (parser.isSet(range) == parser.isSet(songs))
        return QStringLiteral("give either --range A-B or --songs N,M,...");
    if (parser.isSet(range)) {
        const QStringList ends = parser.value(range).split(QLatin1Char('-'));
        selection->range = true;
        if (ends.size() != 2 || !parseSongNo(ends[0], &selection->first) ||
            !parseSongNo(ends[1], &selection->last) || selection->first > selection->last)
            return QStringLiteral("--range takes two song numbers A-B with 1 <= A <= B <= 999999");
        return QString();
    }
    for (const QString &text : parser.value(songs).split(QLatin1Char(','))) {
        int n = 0;
        if (!parseSongNo(text, &n))
            return QStringLiteral("--songs takes song numbers 1..999999 separated by commas, "
                                  "not '%1'")
                .arg(text);
        selection->songs.push_back(n);
    }
    return QString();
}

// The row of one song: its type code and texts. False when there is none.
struct BookSong {
    int songType = 0;
    int nationalCode = 12;
    QString title, singer;
};

bool readBookSong(sqlite3 *db, int songNo, BookSong *song) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT SongType, National_Code, Index_Title, Index_Singer FROM "
                           "ORV_SongData WHERE songNo = ?",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_int(stmt, 1, songNo);
    const bool found = sqlite3_step(stmt) == SQLITE_ROW;
    if (found) {
        song->songType = sqlite3_column_int(stmt, 0);
        song->nationalCode = sqlite3_column_int(stmt, 1);
        song->title =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 2)));
        song->singer =
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)));
    }
    sqlite3_finalize(stmt);
    return found;
}

// Asks a yes/no question on the terminal.
bool confirm(CliIo &io, const QString &question) {
    print(io.err, question + QStringLiteral(" [y/N] "));
    std::fflush(io.err);
    const QString answer = io.readAnswer ? io.readAnswer().trimmed().toLower() : QString();
    return answer == QLatin1String("y") || answer == QLatin1String("yes");
}

// A country name of the book's table (or "All" where allowed) as its code;
// -1 for any other name.
int countryCode(const QString &name, bool allowAll) {
    if (allowAll && name == QLatin1String("All"))
        return songbook::kAllCountries;
    return songbook::countryNames().contains(name) ? songbook::codeOfCountryName(name) : -1;
}

QString countryList() {
    return songbook::countryNames().join(QStringLiteral(", "));
}

// ---- list ----------------------------------------------------------------------

QByteArray csvField(const QByteArray &field) {
    if (!field.contains(',') && !field.contains('"') && !field.contains('\n') &&
        !field.contains('\r'))
        return field;
    QByteArray quoted = field;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

int runList(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(
        parser,
        QStringLiteral(
            "Prints the song book, ordered by title and singer. The format 'list' is exactly the "
            "song list file's: UTF-8, CR LF line ends, fields joined by '|' with a header line. "
            "Songs numbered from 800000 up (MIDI) only with --midi."));
    const QCommandLineOption country(
        QStringLiteral("country"),
        QStringLiteral("Only songs of this country (%1).").arg(countryList()),
        QStringLiteral("NAME"));
    const QCommandLineOption title(QStringLiteral("title"),
                                   QStringLiteral("Only songs whose title contains TEXT (% and _ "
                                                  "are wildcards)."),
                                   QStringLiteral("TEXT"));
    const QCommandLineOption singer(QStringLiteral("singer"),
                                    QStringLiteral("Only songs whose singer contains TEXT."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption midi(QStringLiteral("midi"),
                                  QStringLiteral("Includes the songs numbered from 800000 up."));
    const QCommandLineOption format(QStringLiteral("format"),
                                    QStringLiteral("list (default), csv or json."),
                                    QStringLiteral("FORMAT"), QStringLiteral("list"));
    parser.addOptions({country, title, singer, midi, format});
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    songbook::Filter filter;
    if (parser.isSet(country)) {
        filter.nationalCode = countryCode(parser.value(country), true);
        if (filter.nationalCode < 0)
            return fail(io, name,
                        QStringLiteral("unknown country '%1'; use one of %2")
                            .arg(parser.value(country), countryList()),
                        kCliUsage);
    }
    filter.title = parser.value(title);
    filter.singer = parser.value(singer);
    const QString form = parser.value(format);
    if (form != QLatin1String("list") && form != QLatin1String("csv") &&
        form != QLatin1String("json"))
        return fail(io, name,
                    QStringLiteral("unknown format '%1'; use list, csv or json").arg(form),
                    kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    QByteArray buffer;
    if (form == QLatin1String("list"))
        buffer = songlistfile_Header();
    else if (form == QLatin1String("csv"))
        buffer = "SongNo,Title,Singer,Country,SongType\r\n";
    else
        buffer = "[";
    bool first = true;
    const SongListResult result =
        songlistfile_Read(device.db(), filter, parser.isSet(midi), [&](const SongListEntry &e) {
            if (form == QLatin1String("list")) {
                songlistfile_AppendLine(buffer, e);
            } else if (form == QLatin1String("csv")) {
                buffer += csvField(e.songNo) + ',' + csvField(e.title) + ',' + csvField(e.singer) +
                          ',' + csvField(e.country) + ',' + csvField(e.type) + "\r\n";
            } else {
                const QJsonObject song{{QStringLiteral("songNo"), e.songNo.toInt()},
                                       {QStringLiteral("title"), QString::fromUtf8(e.title)},
                                       {QStringLiteral("singer"), QString::fromUtf8(e.singer)},
                                       {QStringLiteral("country"), QString::fromUtf8(e.country)},
                                       {QStringLiteral("type"), QString::fromUtf8(e.type)}};
                buffer +=
                    (first ? "\n  " : ",\n  ") + QJsonDocument(song).toJson(QJsonDocument::Compact);
            }
            first = false;
            if (buffer.size() >= 256 * 1024) {
                std::fwrite(buffer.constData(), 1, std::size_t(buffer.size()), io.out);
                buffer.resize(0);
            }
            return true;
        });
    if (form == QLatin1String("json"))
        buffer += first ? "]\n" : "\n]\n";
    std::fwrite(buffer.constData(), 1, std::size_t(buffer.size()), io.out);
    if (result.status != SongListResult::Written)
        return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    return kCliOk;
}

// ---- renumber ---------------------------------------------------------------------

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

// ---- delete -------------------------------------------------------------------------

int runDelete(const QString &name, const QStringList &args, CliIo &io) {
    QCommandLineParser parser;
    describe(
        parser,
        QStringLiteral(
            "Deletes songs: their files, then their rows. A song keeps its row when one of its "
            "files could not be removed. Asks first on a terminal unless --yes."));
    const SelectionOptions selectionOptions;
    const QCommandLineOption yes(QStringLiteral("yes"), QStringLiteral("Deletes without asking."));
    parser.addOptions({selectionOptions.range, selectionOptions.songs, yes});
    const int parsed = parseArguments(parser, name, args, 1, 1, io);
    if (parsed >= 0)
        return parsed;
    Selection selection;
    const QString wrong = parseSelection(parser, selectionOptions, &selection);
    if (!wrong.isEmpty())
        return fail(io, name, wrong, kCliUsage);
    if (!parser.isSet(yes) && !io.interactive)
        return fail(io, name, QStringLiteral("deleting without a terminal to ask on needs --yes"),
                    kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    int count = 0;
    QVector<PickedSong> picked;
    int missing = 0;
    if (selection.range) {
        count = songlist_CountInRange(device.db(), selection.first, selection.last);
        if (count < 0)
            return fail(io, name, QStringLiteral("the song book could not be read"), kCliUsage);
    } else {
        for (const int n : selection.songs) {
            BookSong song;
            if (readBookSong(device.db(), n, &song)) {
                picked.push_back({n, song.songType});
            } else {
                print(io.err, QStringLiteral("%1 %2: no song %3 in the book\n")
                                  .arg(QLatin1String(kProgram), name)
                                  .arg(n));
                ++missing;
            }
        }
        count = picked.size();
    }
    if (count == 0) {
        print(io.out, QStringLiteral("no song to delete\n"));
        return missing > 0 ? kCliProblems : kCliOk;
    }
    if (!parser.isSet(yes) &&
        !confirm(io, QStringLiteral("Delete %1 songs from %2?").arg(count).arg(device.root())))
        return fail(io, name, QStringLiteral("nothing deleted"), kCliProblems);

    ProgressBar bar(io.err, QStringLiteral("delete"), io.progress);
    RunHooks hooks;
    hooks.stopRequested = cli_StopRequested;
    hooks.progress = [&bar](int done, int total) { bar.update(done, total); };
    const DeleteResult result = selection.range
                                    ? songdelete_Range(device.db(), device.root(), selection.first,
                                                       selection.last, count, hooks)
                                    : songdelete_Picked(device.db(), device.root(), picked, hooks);
    bar.finish();
    for (const FileNotRemoved &file : result.notRemoved) {
        logLine(io, songdelete_NotRemovedLogLine(file));
        print(io.err,
              QStringLiteral("%1 %2: %3 could not be removed (%4); its song keeps its row\n")
                  .arg(QLatin1String(kProgram), name, file.path, file.reason));
    }
    print(io.out, QStringLiteral("%1 songs deleted\n").arg(result.done - result.keptRows.size()));
    switch (result.status) {
    case DeleteResult::Finished:
        break;
    case DeleteResult::Stopped:
        return fail(io, name,
                    QStringLiteral("stopped after song %1; the songs before it are deleted")
                        .arg(result.lastHandled),
                    kCliProblems);
    default:
        return fail(io, name,
                    QStringLiteral("the book could not be changed (%1); run 'zephra-hdd-cli "
                                   "check' on the disk")
                        .arg(result.statement),
                    kCliProblems);
    }
    return result.keptRows.isEmpty() && result.notRemoved.isEmpty() && missing == 0 ? kCliOk
                                                                                    : kCliProblems;
}

// ---- export ------------------------------------------------------------------------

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
    const SelectionOptions selectionOptions;
    parser.addOptions({selectionOptions.range, selectionOptions.songs});
    const int parsed = parseArguments(parser, name, args, 2, 2, io);
    if (parsed >= 0)
        return parsed;
    Selection selection;
    const QString wrong = parseSelection(parser, selectionOptions, &selection);
    if (!wrong.isEmpty())
        return fail(io, name, wrong, kCliUsage);
    const QString dest =
        QDir::cleanPath(QDir().absoluteFilePath(parser.positionalArguments().at(1)));
    if (!QDir().mkpath(dest))
        return fail(io, name, QStringLiteral("the folder %1 cannot be created").arg(dest),
                    kCliUsage);

    DeviceSession device;
    if (const int rc = openDisk(device, parser, name, io))
        return rc;

    ProgressBar bar(io.err, QStringLiteral("export"), io.progress);
    ExportHooks hooks;
    hooks.stopRequested = cli_StopRequested;
    hooks.keepResponsive = [&bar]() { bar.item(copyPercent.load()); };
    hooks.progress = [&bar](int done, int total) { bar.update(done, total); };
    hooks.songFailed = [&](int songNo) {
        bar.finish();
        const QString text = songexport_FailureText(songNo);
        print(io.err, QStringLiteral("%1 %2: %3\n").arg(QLatin1String(kProgram), name, text));
        logLine(io, text);
    };
    const ExportResult result =
        selection.range
            ? songexport_Range(device.db(), dest, selection.first, selection.last, hooks)
            : songexport_Numbers(device.db(), dest, selection.songs, hooks);
    bar.finish();
    if (result.status == ExportResult::Stopped) {
        // The job in progress is cancelled; its partial files are removed.
        ORV_Karaoke_CancelCopy();
        return fail(io, name,
                    QStringLiteral("stopped; %1 songs were exported").arg(result.exported),
                    kCliProblems);
    }
    print(io.out, QStringLiteral("%1 songs exported to %2, %3 failed\n")
                      .arg(result.exported)
                      .arg(dest)
                      .arg(result.failed));
    if (result.status == ExportResult::QueryFailed)
        return fail(io, name,
                    QStringLiteral("the song book could not be read (%1)").arg(result.statement),
                    kCliUsage);
    return result.failed > 0 ? kCliProblems : kCliOk;
}

// ---- import --------------------------------------------------------------------------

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
            for (const ListedFile &file : listing.files)
                files.push_back({file.name, listedFilePath(folder, listing.subDirs,
                                                           file.subDirIndex, file.name)});
            continue;
        }
        bool listed = false;
        if (info.isFile()) {
            const QString folder = QDir::cleanPath(info.absolutePath());
            const FolderListing listing = listMediaFiles(folder, false);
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
            print(io.err, QStringLiteral("%1 %2: %3 is not an importable media file (a CDG file "
                                         "needs its MP3 beside it and a '-' in its name)\n")
                              .arg(QLatin1String(kProgram), name, path));
            ++*refused;
        }
    }
    return files;
}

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

const Command kCommands[] = {
    {"prepare", "DISK", "creates the folder tree of a new disk", runPrepare},
    {"import",
     "DISK [--start N] [--country NAME] [--recursive] [--on-conflict ask|next|overwrite|skip] "
     "PATH...",
     "imports media files and folders", runImport},
    {"list",
     "DISK [--country NAME] [--title TEXT] [--singer TEXT] [--midi] [--format list|csv|json]",
     "prints the song book", runList},
    {"export", "DISK (--range A-B | --songs N,M,...) DEST", "exports songs to media files",
     runExport},
    {"delete", "DISK (--range A-B | --songs N,M,...) [--yes]", "deletes songs", runDelete},
    {"renumber", "DISK OLD NEW", "gives a song a new number", runRenumber},
    {"rebuild", "DISK", "rebuilds the book from the song files (backup kept)", runRebuild},
    {"check", "DISK [--json] [--fix]", "checks the disk's song files and book", runCheck},
};

QString programHelp() {
    QString text = QStringLiteral("Usage: %1 COMMAND [options] ARGUMENTS\n\n"
                                  "Batch work on a karaoke player's disk (DISK is the disk's "
                                  "root folder).\n\nCommands:\n")
                       .arg(QLatin1String(kProgram));
    for (const Command &c : kCommands)
        text +=
            QStringLiteral("  %1 %2\n      %3\n")
                .arg(QLatin1String(c.name), QLatin1String(c.synopsis), QLatin1String(c.summary));
    text +=
        QStringLiteral("\n'%1 COMMAND --help' describes a command.\n"
                       "Exit status: 0 success; 1 some songs failed or the check found problems; "
                       "2 wrong usage, a missing disk or an unreadable database.\n")
            .arg(QLatin1String(kProgram));
    return text;
}

} // namespace

void cli_RequestStop() {
    stopFlag.store(true);
}

bool cli_StopRequested() {
    return stopFlag.load();
}

int cli_Main(const QStringList &arguments, CliIo &io) {
    stopFlag.store(false);
    if (arguments.isEmpty())
        return fail(io, QString(),
                    QStringLiteral("no command given; run '%1 --help' for the commands")
                        .arg(QLatin1String(kProgram)),
                    kCliUsage);
    const QString command = arguments.first();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        print(io.out, programHelp());
        return kCliOk;
    }
    for (const Command &c : kCommands)
        if (command == QLatin1String(c.name))
            return c.run(command, arguments.mid(1), io);
    return fail(io, QString(),
                QStringLiteral("unknown command '%1'; run '%2 --help' for the commands")
                    .arg(command, QLatin1String(kProgram)),
                kCliUsage);
}
