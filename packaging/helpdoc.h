// The manual pages and the bash completion of the two programs, made from
// their own help texts at build time: a command or option added to the tool
// shows up in both without anyone editing them.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// One option of a help text laid out by QCommandLineParser.
struct HelpOption {
    QStringList names; // as written, with their dashes: "-h", "--help"
    QString valueName; // empty for a switch
    QString description;
};

struct HelpArgument {
    QString name;
    QString description;
};

// A help text: "Usage: ..." line, description, "Options:" and "Arguments:"
// tables, and any paragraphs after them.
struct HelpPage {
    QString usage; // the words after "Usage: "
    QString description;
    QVector<HelpOption> options;
    QVector<HelpArgument> arguments;
    QStringList notes;
};

// Reads a help text in QCommandLineParser's layout; wrapped descriptions are
// joined back into one line.
HelpPage helpdoc_Parse(const QString &text);

// A text as roff shows it: backslashes, minus signs, a leading dot or
// apostrophe and characters beyond ASCII are escaped.
QString helpdoc_Roff(const QString &text);

// What the tool says about itself.
struct CliDoc {
    QString version;
    QString releaseDate; // yyyy-MM-dd
    QString description; // the program help's description line
    QString exitStatus;
    QStringList countries;
    struct Command {
        QString name;
        QString synopsis;
        QString summary;
        HelpPage help;
    };
    QVector<Command> commands;
};

// Runs the tool's help for the program and for each of its commands.
CliDoc helpdoc_CollectCli(const QString &releaseDate);

QString helpdoc_CliManPage(const CliDoc &doc);
QString helpdoc_CliCompletion(const CliDoc &doc);

// The desktop program's page, from its help text.
QString helpdoc_ManagerManPage(const QString &helpText, const QString &version,
                               const QString &releaseDate);

// A Debian changelog entry for the release (the package's changelog.gz).
QString helpdoc_Changelog(const QString &version, const QString &releaseDate,
                          const QString &maintainer);
