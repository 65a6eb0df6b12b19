// Writes the manual pages, the bash completion and the package's changelog
// into a folder, from the programs' own help texts:
//   zephra-hdd-gendocs OUTDIR VERSION RELEASE_DATE MAINTAINER
#include "helpdoc.h"
#include "startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

// Writes the text as UTF-8 over any earlier file. A failed open, write or flush prints the path
// and Qt's error string on stderr and gives false.
bool writeText(const QString &path, const QString &text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush()) {
        std::fprintf(stderr, "zephra-hdd-gendocs: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Exactly four operands besides the program name are needed. Any other count prints the usage
    // and exits with 2, while every later failure exits with 1.
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: zephra-hdd-gendocs OUTDIR VERSION RELEASE_DATE MAINTAINER\n");
        return 2;
    }
    const QString outDir = args[1], version = args[2], date = args[3], maintainer = args[4];
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "zephra-hdd-gendocs: cannot make %s\n", qPrintable(outDir));
        return 1;
    }
    const CliDoc cli = helpdoc_CollectCli(date);
    // The help texts come from the tool linked into this program, so a build whose tool reports
    // another version than the VERSION operand stops here, before any file is written.
    if (cli.version != version) {
        std::fprintf(stderr, "zephra-hdd-gendocs: the tool says version %s, the build %s\n",
                     qPrintable(cli.version), qPrintable(version));
        return 1;
    }
    // The && chain stops at the first failed write, leaving the later files unwritten and the
    // earlier ones in place.
    const bool ok = writeText(outDir + "/zephra-hdd-cli.1", helpdoc_CliManPage(cli)) &&
                    writeText(outDir + "/zephra-hdd-manager.1",
                              helpdoc_ManagerManPage(app_HelpText(), version, date)) &&
                    writeText(outDir + "/zephra-hdd-cli", helpdoc_CliCompletion(cli)) &&
                    writeText(outDir + "/changelog", helpdoc_Changelog(version, date, maintainer));
    return ok ? 0 : 1;
}
