/*
 * Turns the command-line tool's help texts and the manager's help text into roff manual pages, a
 * bash completion script and a changelog entry in the Debian format. helpdoc_CollectCli runs
 * cli_Main in this process for the tool's and each command's --help, catching what it prints.
 * helpdoc_Parse splits each text into a usage line, a description, option and argument tables, and
 * free notes. The page and completion builders then walk the resulting CliDoc or HelpPage. Every
 * piece of text passes through helpdoc_Roff, so backslashes, hyphens, leading dots and non-ASCII
 * characters come through troff as written.
 */
#include "helpdoc.h"

#include "commands.h"
#include "songbook.h"

#include <QDate>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>

namespace {

const QString kCli = QStringLiteral("zephra-hdd-cli");
const QString kManager = QStringLiteral("zephra-hdd-manager");

// What a command prints on its streams, as one text.
QString captureCli(const QStringList &arguments) {
    // Both streams go into one temporary file, so output and errors stay in the order they were
    // printed. Without a temporary file the result is an empty string, which parses into an empty
    // page.
    std::FILE *stream = std::tmpfile();
    if (!stream)
        return QString();
    CliIo io;
    io.out = stream;
    io.err = stream;
    cli_Main(arguments, io);
    std::fflush(stream);
    // The same stream is read back from its start once the command has returned and its buffered
    // output is flushed.
    std::rewind(stream);
    QByteArray bytes;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
        bytes.append(buffer, int(n));
    std::fclose(stream);
    return QString::fromUtf8(bytes);
}

// \fB switches troff to bold and \fR back to roman. The text is escaped first, so a backslash in
// it cannot end the font early.
QString bold(const QString &text) {
    return QStringLiteral("\\fB") + helpdoc_Roff(text) + QStringLiteral("\\fR");
}

QString italic(const QString &text) {
    return QStringLiteral("\\fI") + helpdoc_Roff(text) + QStringLiteral("\\fR");
}

// .TH takes the title, section, date, footer and header. The title is upper-cased, and its hyphens
// become \- through helpdoc_Roff, so "zephra-hdd-cli" turns into ZEPHRA\-HDD\-CLI.
QString titleLine(const QString &program, const QString &version, const QString &date) {
    return QStringLiteral(".TH %1 1 %2 \"%3 %4\" \"User Commands\"\n")
        .arg(helpdoc_Roff(program.toUpper()), helpdoc_Roff(date), helpdoc_Roff(program),
             helpdoc_Roff(version));
}

// An option as the manual shows it: its names in bold, its value in italics.
QString optionTerm(const HelpOption &option) {
    // Names {"-o", "--out"} with value "FILE" give \fB\-o\fR, \fB\-\-out\fR \fIFILE\fR.
    QStringList names;
    for (const QString &name : option.names)
        names << bold(name);
    QString term = names.join(QStringLiteral(", "));
    if (!option.valueName.isEmpty())
        term += QLatin1Char(' ') + italic(option.valueName);
    return term;
}

// Leaves --help out of each command's option list, since the page's synopsis and opening paragraph
// already name it.
bool isHelpOption(const HelpOption &option) {
    return option.names.contains(QStringLiteral("--help"));
}

// "0 success; 1 ...; 2 ..." as a list of statuses.
QString exitStatusSection(const QString &text) {
    // The text "0 success; 1 findings; 2 usage error." loses its final dot and is split on "; "
    // into three tagged paragraphs, each with its number in bold.
    const QString heading = QStringLiteral(".SH EXIT STATUS\n");
    static const QRegularExpression item(QStringLiteral("^(\\d+) (.*)$"));
    QString body = text.trimmed();
    if (body.endsWith(QLatin1Char('.')))
        body.chop(1);
    QString items;
    for (const QString &part : body.split(QStringLiteral("; "))) {
        const QRegularExpressionMatch m = item.match(part);
        // Another wording than "N meaning; ...": the text as it stands.
        if (!m.hasMatch())
            return heading + helpdoc_Roff(text) + QLatin1Char('\n');
        items +=
            QStringLiteral(".TP\n%1\n%2\n").arg(bold(m.captured(1)), helpdoc_Roff(m.captured(2)));
    }
    return heading + items;
}

// The same places appear in the FILES section of the tool's page, after the text about the working
// folder.
const char kLogPlaces[] =
    "$XDG_STATE_HOME/zephra-hdd-manager/log.txt, or "
    "~/.local/state/zephra-hdd-manager/log.txt when XDG_STATE_HOME is not set";

// The values an option takes, for the completion: the countries for
// --country, the choices written "--option a|b|c" in the command's synopsis,
// else none (a free value).
QStringList optionChoices(const CliDoc &doc, const CliDoc::Command &command,
                          const QString &longName) {
    if (longName == QLatin1String("--country"))
        return doc.countries;
    // The long name, then a space, then two or more words joined by "|", none holding whitespace,
    // "]" or "|". In "[--mode a|b]" the "]" ends the last word, giving {"a", "b"}. A single word
    // such as "--out FILE" does not match, because the group needs at least one "|".
    const QRegularExpression written(QRegularExpression::escape(longName) +
                                     QStringLiteral(" ([^\\s\\]|]+(?:\\|[^\\s\\]|]+)+)"));
    const QRegularExpressionMatch m = written.match(command.synopsis);
    return m.hasMatch() ? m.captured(1).split(QLatin1Char('|')) : QStringList();
}

// A value that names a file or folder: the shell's own file name completion.
bool isPathValue(const QString &valueName) {
    // Compared in upper case, so "file" counts. Only whole names count, so "OUTDIR" does not.
    static const QStringList paths{"DEST", "DIR", "FILE", "FOLDER", "PATH", "OUT", "OUTPUT"};
    return paths.contains(valueName.toUpper());
}

// Single-quotes the words for the generated script; each ' inside becomes '\'' (close, escaped
// quote, reopen), so it's becomes 'it'\''s'.
QString shellWords(const QStringList &words) {
    QString joined = words.join(QLatin1Char(' '));
    joined.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + joined + QLatin1Char('\'');
}

} // namespace

// Expects a "Usage: " line, a description, then "Options:" or "Arguments:" headings whose rows are
// indented two spaces and whose wrapped lines are indented at least three. The row "  -o, --out
// <FILE>  Where to write" gives names {"-o", "--out"}, value "FILE" and description "Where to
// write".
HelpPage helpdoc_Parse(const QString &text) {
    static const QRegularExpression optionLine(
        QStringLiteral("^  ((?:--?[\\w-]+, )*--?[\\w-]+)(?: <([^>]+)>)?(?:\\s+(.*))?$"));
    static const QRegularExpression argumentLine(QStringLiteral("^  (\\S+)(?:\\s+(.*))?$"));
    enum class Section { Head, Options, Arguments, Notes };
    Section section = Section::Head;
    HelpPage page;
    // Points at the description of the last row pushed, so wrapped lines can join it. It is set
    // again after each push_back, because a push may move the vector's elements.
    QString *continued = nullptr;
    // Joins with a single space and skips empty words, so a wrapped description reads as one
    // sentence.
    const auto append = [](QString *to, const QString &words) {
        if (!words.isEmpty())
            *to += (to->isEmpty() ? QString() : QStringLiteral(" ")) + words;
    };
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Usage: "))) {
            // Seven characters is the length of "Usage: ".
            page.usage = line.mid(7).trimmed();
            section = Section::Head;
            continue;
        }
        if (line == QLatin1String("Options:") || line == QLatin1String("Arguments:")) {
            section = line.startsWith(QLatin1Char('O')) ? Section::Options : Section::Arguments;
            continued = nullptr;
            continue;
        }
        if (line.trimmed().isEmpty()) {
            // A blank line ends the description and each table.
            if (section != Section::Head || !page.description.isEmpty())
                section = Section::Notes;
            continued = nullptr;
            continue;
        }
        if (section == Section::Head) {
            append(&page.description, line.trimmed());
            continue;
        }
        // A wrapped description goes on under its first line.
        if (continued && line.startsWith(QLatin1String("   "))) {
            append(continued, line.trimmed());
            continue;
        }
        if (section == Section::Options) {
            const QRegularExpressionMatch m = optionLine.match(line);
            if (m.hasMatch()) {
                page.options.push_back(
                    {m.captured(1).split(QStringLiteral(", ")), m.captured(2), m.captured(3)});
                continued = &page.options.last().description;
                continue;
            }
        } else if (section == Section::Arguments) {
            const QRegularExpressionMatch m = argumentLine.match(line);
            if (m.hasMatch()) {
                page.arguments.push_back({m.captured(1), m.captured(2)});
                continued = &page.arguments.last().description;
                continue;
            }
        }
        // A line that fits no row, and any line after a table or description ends, is kept trimmed
        // as a note.
        continued = nullptr;
        page.notes << line.trimmed();
    }
    return page;
}

QString helpdoc_Roff(const QString &text) {
    QString out;
    bool lineStart = true;
    // Works on code points, so a character outside the basic plane becomes one \[u...] escape
    // rather than two surrogates.
    for (const uint c : text.toUcs4()) {
        // A dot or apostrophe at the start of a line would be read as a troff request; the
        // zero-width \& in front stops that. lineStart is updated only after this check, so just
        // the first character and each one after a newline are guarded.
        if (lineStart && (c == '.' || c == '\''))
            out += QStringLiteral("\\&");
        lineStart = c == '\n';
        // \e prints a backslash, and \- prints a minus sign, so option names come out as typed.
        if (c == '\\')
            out += QStringLiteral("\\e");
        else if (c == '-')
            out += QStringLiteral("\\-");
        else if (c > 126 || (c < 32 && c != '\n'))
            out += QStringLiteral("\\[u%1]").arg(QString::number(c, 16).toUpper(), 4,
                                                 QLatin1Char('0'));
        else
            out += QChar(c);
    }
    return out;
}

CliDoc helpdoc_CollectCli(const QString &releaseDate) {
    CliDoc doc;
    doc.releaseDate = releaseDate;
    const QString version = cli_VersionText();
    // The version is the last word of the version text: "zephra-hdd-cli 1.4" gives "1.4". With no
    // space, lastIndexOf gives -1 and the whole text is kept.
    doc.version = version.mid(version.lastIndexOf(QLatin1Char(' ')) + 1);
    doc.description = helpdoc_Parse(captureCli({QStringLiteral("--help")})).description;
    doc.exitStatus = cli_ExitStatusText();
    doc.countries = songbook::countryNames();
    for (const CliCommandInfo &c : cli_Commands())
        doc.commands.push_back(
            {c.name, c.synopsis, c.summary, helpdoc_Parse(captureCli({c.name, "--help"}))});
    return doc;
}

QString helpdoc_CliManPage(const CliDoc &doc) {
    QString out = titleLine(kCli, doc.version, doc.releaseDate);
    // The \- between the name and the summary is the separator the NAME section of a man page
    // uses.
    out += QStringLiteral(".SH NAME\n%1 \\- batch work on a karaoke player's disk\n")
               .arg(helpdoc_Roff(kCli));
    out += QStringLiteral(".SH SYNOPSIS\n%1 %2 [%3] %4\n.br\n%1 %5\n.br\n%1 %6\n")
               .arg(bold(kCli), italic(QStringLiteral("COMMAND")),
                    italic(QStringLiteral("options")), italic(QStringLiteral("ARGUMENTS")),
                    bold(QStringLiteral("--help")), bold(QStringLiteral("--version")));
    out += QStringLiteral(".SH DESCRIPTION\n%1\n.PP\n").arg(helpdoc_Roff(doc.description));
    out += helpdoc_Roff(QStringLiteral(
               "Every command takes -h or --help, which describes it. On a terminal long "
               "jobs draw a progress bar on the standard error; the first Ctrl-C stops the "
               "job cleanly (the copy in progress is cancelled and leaves no partial song), "
               "a second one ends the program.")) +
           QLatin1Char('\n');
    out += QStringLiteral(".SH COMMANDS\n");
    for (const CliDoc::Command &c : doc.commands) {
        out += QStringLiteral(".SS %1\n").arg(helpdoc_Roff(c.name));
        out += QStringLiteral("%1 %2\n.PP\n")
                   .arg(bold(kCli + QLatin1Char(' ') + c.name), helpdoc_Roff(c.synopsis));
        // Falls back to the command's one-line summary when its help text has no description.
        out += helpdoc_Roff(c.help.description.isEmpty() ? c.summary : c.help.description) +
               QLatin1Char('\n');
        for (const HelpOption &option : c.help.options) {
            if (isHelpOption(option))
                continue;
            out += QStringLiteral(".TP\n%1\n%2\n")
                       .arg(optionTerm(option), helpdoc_Roff(option.description));
        }
        for (const HelpArgument &argument : c.help.arguments)
            out += QStringLiteral(".TP\n%1\n%2\n")
                       .arg(italic(argument.name), helpdoc_Roff(argument.description));
        for (const QString &note : c.help.notes)
            out += QStringLiteral(".PP\n%1\n").arg(helpdoc_Roff(note));
    }
    out += exitStatusSection(doc.exitStatus);
    out += QStringLiteral(".SH ENVIRONMENT\n.TP\n%1\n%2\n")
               .arg(bold(QStringLiteral("XDG_STATE_HOME")),
                    helpdoc_Roff(QStringLiteral("Where the error log goes when the working "
                                                "folder cannot take it (see FILES).")));
    out += QStringLiteral(".SH FILES\n.TP\n%1\n%2\n")
               .arg(italic(QStringLiteral("log.txt")),
                    helpdoc_Roff(QStringLiteral("The error log, in the working folder; when "
                                                "that folder cannot be written, ") +
                                 QLatin1String(kLogPlaces) + QLatin1Char('.')));
    out += QStringLiteral(".TP\n%1\n%2\n")
               .arg(italic(QStringLiteral("DISK/KARAOKE/ZephraDevice.db")),
                    helpdoc_Roff(QStringLiteral("The disk's encrypted song book.")));
    // .RS indents the example and .nf turns filling off, so each command keeps its own line; .fi
    // and .RE below undo both.
    out += QStringLiteral(".SH EXAMPLES\n%1\n.PP\n.RS\n.nf\n")
               .arg(helpdoc_Roff(QStringLiteral(
                   "A batch run that prepares a new disk, imports a collection overnight, "
                   "checks the disk and saves the song list:")));
    const QStringList example{
        QStringLiteral("disk=/media/player"),
        QStringLiteral("%1 prepare \"$disk\"").arg(kCli),
        QStringLiteral("%1 import \"$disk\" --recursive --on-conflict next ~/Karaoke/English")
            .arg(kCli),
        QStringLiteral("%1 import \"$disk\" --recursive --country Vietnam ~/Karaoke/Vietnam")
            .arg(kCli),
        QStringLiteral("%1 check \"$disk\" --fix || echo \"the disk needs a look\" >&2").arg(kCli),
        QStringLiteral("%1 list \"$disk\" > songs.txt").arg(kCli)};
    for (const QString &line : example)
        out += helpdoc_Roff(line) + QLatin1Char('\n');
    out += QStringLiteral(".fi\n.RE\n.SH SEE ALSO\n%1(1)\n").arg(bold(kManager));
    return out;
}

QString helpdoc_ManagerManPage(const QString &helpText, const QString &version,
                               const QString &releaseDate) {
    const HelpPage page = helpdoc_Parse(helpText);
    QString out = titleLine(kManager, version, releaseDate);
    out += QStringLiteral(".SH NAME\n%1 \\- prepares and maintains the hard disk of a karaoke "
                          "player\n")
               .arg(helpdoc_Roff(kManager));
    out += QStringLiteral(".SH SYNOPSIS\n%1 %2\n")
               .arg(bold(kManager), helpdoc_Roff(page.usage.section(QLatin1Char(' '), 1)));
    out += QStringLiteral(".SH DESCRIPTION\n%1\n").arg(helpdoc_Roff(page.description));
    out += QStringLiteral(".SH OPTIONS\n");
    for (const HelpOption &option : page.options)
        out += QStringLiteral(".TP\n%1\n%2\n")
                   .arg(optionTerm(option), helpdoc_Roff(option.description));
    const QString logNote = QStringLiteral("Error log: ");
    QString files;
    // A note starting "Error log: " is moved to FILES, without that prefix, instead of the body.
    // If there are several, the last one wins; with none, no FILES section is written.
    for (const QString &note : page.notes) {
        if (note.startsWith(logNote))
            files = note.mid(logNote.size());
        else
            out += QStringLiteral(".PP\n%1\n").arg(helpdoc_Roff(note));
    }
    out += QStringLiteral(".SH ENVIRONMENT\n.TP\n%1\n%2\n")
               .arg(bold(QStringLiteral("XDG_STATE_HOME")),
                    helpdoc_Roff(QStringLiteral("Where the error log goes when the program was "
                                                "not started from a terminal in a writable "
                                                "folder (see FILES).")));
    if (!files.isEmpty())
        out += QStringLiteral(".SH FILES\n.TP\n%1\n%2\n")
                   .arg(italic(QStringLiteral("log.txt")), helpdoc_Roff(files));
    out += QStringLiteral(".SH SEE ALSO\n%1(1)\n").arg(bold(kCli));
    return out;
}

QString helpdoc_CliCompletion(const CliDoc &doc) {
    QStringList commandWords;
    for (const CliDoc::Command &c : doc.commands)
        commandWords << c.name;
    // In the generated function, the first word completes commands plus --help and --version.
    // Later words branch on the command, then on the word before the cursor.
    QString out =
        QStringLiteral(
            "# bash completion for zephra-hdd-cli, made from the tool's own help when it was\n"
            "# built: commands, each command's options, the values an option takes, and file\n"
            "# names for the disk, media files and folders.\n"
            "_zephra_hdd_cli() {\n"
            "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words=\n"
            "    if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
            "        words=%1\n"
            "    else\n"
            "        case ${COMP_WORDS[1]} in\n")
            .arg(shellWords(commandWords + QStringList{"--help", "--version"}));
    for (const CliDoc::Command &c : doc.commands) {
        QStringList optionWords;
        QString valueCases;
        for (const HelpOption &option : c.help.options) {
            optionWords << option.names;
            if (option.valueName.isEmpty())
                continue;
            // The last name is taken as the long one, as in {"-c", "--country"}.
            const QString longName = option.names.last();
            const QStringList choices = optionChoices(doc, c, longName);
            QString action;
            // Choices are offered as words. A path value returns with no words, so complete -o
            // default lists file names. A free value turns that default off, so nothing is
            // offered.
            if (!choices.isEmpty())
                action = QStringLiteral("words=%1").arg(shellWords(choices));
            else if (isPathValue(option.valueName))
                action = QStringLiteral("return 0"); // the shell's file names
            else
                action = QStringLiteral("compopt +o default 2>/dev/null; return 0");
            // The case pattern joins all the option's names with "|", so "-c|--country)" matches
            // either spelling.
            valueCases += QStringLiteral("                %1) %2 ;;\n")
                              .arg(option.names.join(QLatin1Char('|')), action);
        }
        // After anything else, words starting with "-" complete to the command's options.
        out += QStringLiteral("        %1)\n"
                              "            case $prev in\n"
                              "%2"
                              "                *) [[ $cur == -* ]] && words=%3 ;;\n"
                              "            esac\n"
                              "            ;;\n")
                   .arg(c.name, valueCases, shellWords(optionWords));
    }
    // compgen prints one match per line, and mapfile makes each line one COMPREPLY entry.
    out += QStringLiteral(
        "        esac\n"
        "    fi\n"
        "    # No words: the disk, media files and folders are file names (-o default).\n"
        "    [ -n \"$words\" ] || return 0\n"
        "    mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
        "}\n"
        "complete -o default -F _zephra_hdd_cli zephra-hdd-cli\n");
    return out;
}

QString helpdoc_Changelog(const QString &version, const QString &releaseDate,
                          const QString &maintainer) {
    // The release date is read as ISO (YYYY-MM-DD). The C locale gives English day and month names
    // whatever the user's locale, and the time is fixed at noon UTC.
    const QDate date = QDate::fromString(releaseDate, Qt::ISODate);
    return QStringLiteral("zephra-hdd-manager (%1) unstable; urgency=medium\n\n"
                          "  * Release %1.\n\n"
                          " -- %2  %3 12:00:00 +0000\n")
        .arg(version, maintainer, QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy")));
}
