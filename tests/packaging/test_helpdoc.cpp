// The manual pages and the bash completion are made from the programs' own
// help: the help layout is read back faithfully, every command and option of
// the tool reaches both, the completion completes in a real bash, and the
// pages pass man's own checks.
#include "commands.h"
#include "helpdoc.h"
#include "startup.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The long options written in a synopsis ("[--start N]", "(--range A-B | ...").
QStringList synopsisOptions(const QString &synopsis) {
    QStringList names;
    // The pattern takes a double hyphen followed by a lower-case letter and then lower-case
    // letters and hyphens. So "[--start N]" yields "--start", while single-letter options,
    // upper-case value names and ranges such as "A-B" are passed over.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("--[a-z][a-z-]*")).globalMatch(synopsis);
    while (it.hasNext())
        names << it.next().captured(0);
    return names;
}

// The manual's part about one command: from its ".SS" line to the next one.
QString commandSection(const QString &page, const QString &name) {
    // The search includes the newline before ".SS" and the one after the name, so the name must
    // fill the whole heading line. A command whose name begins another command's name cannot land
    // on the longer one.
    const int start = page.indexOf(QStringLiteral("\n.SS ") + name + QLatin1Char('\n'));
    if (start < 0)
        return QString();
    // "\n.S" matches both the next ".SS" and the next ".SH", so the section stops at the next
    // command or the next top-level heading. Searching from start + 1 skips the section's own
    // heading, and when nothing follows, mid(start, -1) takes the rest of the page.
    const int end = page.indexOf(QStringLiteral("\n.S"), start + 1);
    return page.mid(start, end < 0 ? -1 : end - start);
}

} // namespace

// Holds the CLI documentation in doc, filled once by initTestCase. The man page, completion and
// version tests all read that same data.
class TestHelpDoc : public QObject {
    Q_OBJECT

    CliDoc doc;

private slots:
    void initTestCase();
    void readsHelpLayout();
    void escapesForRoff_data();
    void escapesForRoff();
    void everyCommandAndOptionDocumented();
    void completes_data();
    void completes();
    void pagesPassManChecks();
    void programsTellVersion_data();
    void programsTellVersion();
};

void TestHelpDoc::initTestCase() {
    // The release date is passed as a fixed string, so the generated pages do not depend on the
    // day the test runs. Every later test fails with nothing to check if no command was collected.
    doc = helpdoc_CollectCli(QStringLiteral("2026-01-02"));
    QVERIFY(!doc.commands.isEmpty());
}

void TestHelpDoc::readsHelpLayout() {
    // QCommandLineParser's layout: wrapped descriptions, a short and a long
    // name, a value, arguments, and paragraphs after the tables.
    const QString help =
        QStringLiteral("Usage: prog cmd [options] DISK PATH...\n"
                       "Does the thing.\n"
                       "\n"
                       "Options:\n"
                       "  -h, --help              Shows this help.\n"
                       "  --on-conflict <ANSWER>  ask, next, overwrite or skip (default: ask on a\n"
                       "                          terminal, else next).\n"
                       "  --recursive             Imports the sub-folders of folders too.\n"
                       "\n"
                       "Arguments:\n"
                       "  DISK                    Root folder of the player's disk.\n"
                       "  PATH                    Media files and\n"
                       "                          folders.\n"
                       "\n"
                       "A note after the tables.\n");
    // The expected values below show the parsing rules. The wrapped continuation lines of an
    // option or argument are joined to the first with one space, the angle brackets around a value
    // name are dropped, and the text after the last table becomes a note.
    const HelpPage page = helpdoc_Parse(help);
    QCOMPARE(page.usage, QStringLiteral("prog cmd [options] DISK PATH..."));
    QCOMPARE(page.description, QStringLiteral("Does the thing."));
    QCOMPARE(page.options.size(), 3);
    QCOMPARE(page.options[0].names, (QStringList{"-h", "--help"}));
    QCOMPARE(page.options[0].valueName, QString());
    QCOMPARE(page.options[1].names, QStringList{"--on-conflict"});
    QCOMPARE(page.options[1].valueName, QStringLiteral("ANSWER"));
    QCOMPARE(page.options[1].description,
             QStringLiteral("ask, next, overwrite or skip (default: ask on a terminal, else "
                            "next)."));
    QCOMPARE(page.options[2].names, QStringList{"--recursive"});
    QCOMPARE(page.arguments.size(), 2);
    QCOMPARE(page.arguments[1].name, QStringLiteral("PATH"));
    QCOMPARE(page.arguments[1].description, QStringLiteral("Media files and folders."));
    QCOMPARE(page.notes, QStringList{"A note after the tables."});
}

void TestHelpDoc::escapesForRoff_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("roff");
    // Each hyphen becomes "\-", which is also the form the documentation test searches for when it
    // looks up option names in the page.
    QTest::newRow("minus") << "--start N"
                           << "\\-\\-start N";
    QTest::newRow("backslash") << "SONG\\100000"
                               << "SONG\\e100000";
    // A dot or apostrophe gets "\&" only at the start of a line, where roff would take it as a
    // request. The "dot inside" row shows that a dot elsewhere stays as it is.
    QTest::newRow("leading dot") << ".hidden"
                                 << "\\&.hidden";
    QTest::newRow("leading apostrophe") << "'quoted'"
                                        << "\\&'quoted'";
    QTest::newRow("dot after a line end") << "a\n.b"
                                          << "a\n\\&.b";
    QTest::newRow("dot inside") << "a.b"
                                << "a.b";
    // Characters beyond ASCII become "\[u...]" with the code point in upper-case hex. For a
    // character outside the BMP, the surrogate pair is joined into a single escape, as in
    // "\[u1F3A4]".
    QTest::newRow("beyond ASCII") << QString::fromUtf8("Ti\xe1\xba\xbfng") << "Ti\\[u1EBF]ng";
    QTest::newRow("beyond the BMP") << QString::fromUtf8("\xf0\x9f\x8e\xa4") << "\\[u1F3A4]";
}

void TestHelpDoc::escapesForRoff() {
    QFETCH(QString, text);
    QFETCH(QString, roff);
    QCOMPARE(helpdoc_Roff(text), roff);
}

void TestHelpDoc::everyCommandAndOptionDocumented() {
    const QString page = helpdoc_CliManPage(doc);
    const QString completion = helpdoc_CliCompletion(doc);
    // The collected commands must match the tool's own command list in count, so a command left
    // out of the collection fails here.
    QCOMPARE(doc.commands.size(), cli_Commands().size());
    for (const CliDoc::Command &c : doc.commands) {
        const QString section = commandSection(page, c.name);
        QVERIFY2(!section.isEmpty(), qPrintable(c.name));
        // The generated completion is expected to hold a case branch for each command, a line of
        // eight spaces followed by "name)".
        QVERIFY2(completion.contains(QStringLiteral("\n        ") + c.name + QLatin1Char(')')),
                 qPrintable(c.name));
        // The options the help table lists must include those of the synopsis:
        // an empty or misread table shows here.
        QStringList parsed;
        for (const HelpOption &option : c.help.options)
            parsed << option.names;
        QVERIFY2(parsed.contains(QStringLiteral("--help")), qPrintable(c.name));
        for (const QString &name : synopsisOptions(c.synopsis))
            QVERIFY2(parsed.contains(name), qPrintable(c.name + QLatin1Char(' ') + name));
        for (const HelpOption &option : c.help.options) {
            if (option.names.contains(QStringLiteral("--help")))
                continue;
            for (const QString &name : option.names)
                QVERIFY2(section.contains(QStringLiteral("\\fB") + helpdoc_Roff(name) +
                                          QStringLiteral("\\fR")),
                         qPrintable(c.name + QLatin1Char(' ') + name));
            QVERIFY2(section.contains(helpdoc_Roff(option.description)),
                     qPrintable(c.name + QLatin1Char(' ') + option.description));
        }
    }
    // Each of the exit statuses 0, 1 and 2 needs its own ".TP" entry with the number in bold.
    for (const char *status : {"0", "1", "2"})
        QVERIFY(page.contains(QStringLiteral(".SH EXIT STATUS")) &&
                page.contains(QStringLiteral(".TP\n\\fB%1\\fR\n").arg(status)));
    QVERIFY(page.contains(QStringLiteral("zephra\\-hdd\\-cli prepare \"$disk\"")));
}

void TestHelpDoc::completes_data() {
    QTest::addColumn<QStringList>("words"); // after the program name; the last is completed
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("command") << QStringList{"im"} << QStringList{"import"};
    QTest::newRow("version") << QStringList{"--v"} << QStringList{"--version"};
    QTest::newRow("option") << QStringList{"import", "/disk", "--rec"}
                            << QStringList{"--recursive"};
    QTest::newRow("conflict answers") << QStringList{"import", "/disk", "--on-conflict", ""}
                                      << QStringList{"ask", "next", "overwrite", "skip"};
    QTest::newRow("country") << QStringList{"import", "/disk", "--country", "Eng"}
                             << QStringList{"English"};
    QTest::newRow("list format") << QStringList{"list", "/disk", "--format", ""}
                                 << QStringList{"list", "csv", "json"};
    QTest::newRow("option of another command")
        << QStringList{"check", "/disk", "--rec"} << QStringList();
    QTest::newRow("free value") << QStringList{"import", "/disk", "--start", ""} << QStringList();
    QTest::newRow("path") << QStringList{"import", "/disk", "so"} << QStringList();
}

void TestHelpDoc::completes() {
    QFETCH(QStringList, words);
    QFETCH(QStringList, expected);
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    // The test is skipped rather than failed when bash cannot be found on the path.
    if (bash.isEmpty())
        QSKIP("bash is not installed");
    QTemporaryDir dir;
    QFile script(dir.filePath(QStringLiteral("completion")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write(helpdoc_CliCompletion(doc).toUtf8());
    script.close();

    QStringList quoted{QStringLiteral("zephra-hdd-cli")};
    // Each word is single-quoted so that an empty last word becomes '' and is kept as a real empty
    // element of COMP_WORDS.
    for (const QString &word : words)
        quoted << QLatin1Char('\'') + word + QLatin1Char('\'');
    // COMP_CWORD is words.size() because index 0 holds the program name, so it points at the last
    // word. For example, {"import","/disk","--start",""} gives COMP_CWORD=4, the empty word.
    // "complete -p" fails the chain, and the exit code, when sourcing did not register a
    // completion for the program.
    const QString program =
        QStringLiteral("source \"$1\" && complete -p zephra-hdd-cli >/dev/null && "
                       "COMP_WORDS=(%1) && COMP_CWORD=%2 && _zephra_hdd_cli && "
                       "printf '%s\\n' \"${COMPREPLY[@]}\"")
            .arg(quoted.join(QLatin1Char(' ')))
            .arg(words.size());
    QProcess run;
    // "bash" fills $0, so the script path arrives as "$1" for the source command.
    run.start(bash, {QStringLiteral("-c"), program, QStringLiteral("bash"), script.fileName()});
    QVERIFY(run.waitForFinished(30000));
    QCOMPARE(run.readAllStandardError(), QByteArray());
    QCOMPARE(run.exitCode(), 0);
    QStringList got = QString::fromUtf8(run.readAllStandardOutput()).split(QLatin1Char('\n'));
    // printf given an empty COMPREPLY still prints one empty line, and the output ends with a
    // newline. Dropping empty strings turns both cases into an empty list.
    got.removeAll(QString());
    got.sort();
    // Both lists are sorted because the order of the completion's replies is not part of what is
    // checked.
    expected.sort();
    QCOMPARE(got, expected);
}

void TestHelpDoc::pagesPassManChecks() {
    const QString man = QStandardPaths::findExecutable(QStringLiteral("man"));
    if (man.isEmpty())
        QSKIP("man is not installed");
    QTemporaryDir dir;
    const QVector<QPair<QString, QString>> pages{
        {QStringLiteral("zephra-hdd-cli.1"), helpdoc_CliManPage(doc)},
        {QStringLiteral("zephra-hdd-manager.1"),
         helpdoc_ManagerManPage(app_HelpText(), doc.version, doc.releaseDate)}};
    for (const auto &page : pages) {
        QFile file(dir.filePath(page.first));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(page.second.toUtf8());
        file.close();
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // MANWIDTH fixes the rendering width, so the line layout, and any warnings it causes, do
        // not depend on the terminal.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        run.setProcessEnvironment(env);
        // "--warnings" makes the formatter report problems on stderr, "-E UTF-8" sets the output
        // encoding, and "-l" reads the argument as a local file rather than a page name. Any
        // stderr text fails the test.
        run.start(man, {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                        QStringLiteral("-l"), file.fileName()});
        QVERIFY(run.waitForFinished(30000));
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        QCOMPARE(QString::fromUtf8(run.readAllStandardError()), QString());
        QCOMPARE(run.exitCode(), 0);
        // Rendered output containing "NAME" shows that the page's headings were formatted rather
        // than printed as raw requests.
        QVERIFY2(out.contains(QStringLiteral("NAME")), qPrintable(page.first));
        // The manager's page tells where the log goes.
        if (page.first.startsWith(QLatin1String("zephra-hdd-manager")))
            QVERIFY(out.contains(QStringLiteral("zephra-hdd-manager/log.txt")));
        else
            QVERIFY(out.contains(QStringLiteral("on-conflict")));
    }
}

void TestHelpDoc::programsTellVersion_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    // ZEPHRA_VERSION is joined to the literals at compile time, so each program's answer must be
    // its name, a space, that version and a newline.
    const QString cli = QStringLiteral("zephra-hdd-cli " ZEPHRA_VERSION "\n");
    const QString manager = QStringLiteral("zephra-hdd-manager " ZEPHRA_VERSION "\n");
    QTest::newRow("tool") << ZEPHRA_CLI_PATH << "--version" << cli;
    QTest::newRow("desktop program") << ZEPHRA_MANAGER_PATH << "--version" << manager;
    QTest::newRow("desktop program, short") << ZEPHRA_MANAGER_PATH << "-v" << manager;
    // The help text must match app_HelpText() exactly, the same text the manager's man page is
    // built from.
    QTest::newRow("desktop program, help") << ZEPHRA_MANAGER_PATH << "--help" << app_HelpText();
}

void TestHelpDoc::programsTellVersion() {
    QFETCH(QString, program);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    // No display at all: the answer comes before Qt looks for one.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With every display variable removed, a program that reached Qt's display lookup before
    // answering would fail. A passing run shows the answer is printed first.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(program, {argument});
    QVERIFY(run.waitForFinished(30000));
    // NormalExit rules out a crash, which could otherwise leave an exit code of 0 with partial
    // output.
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(run.readAllStandardOutput()), expected);
}

QTEST_GUILESS_MAIN(TestHelpDoc)
#include "test_helpdoc.moc"
