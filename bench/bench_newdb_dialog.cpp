// New DB -> Create of the rebuild dialog on Qt's offscreen platform beside
// the rebuild the command-line tool runs (rebuild_Book, no window) on the
// same disk of N songs, in the same run. The dialog shows its progress label
// and bar and processes events while it runs; the ratio says what that costs.
//
//   bench_newdb_dialog [songs] [--every-row] [--display]
//     songs: default 20000; the target is set for 100000
//     --every-row: the dialog once more with every row told (the label and
//     bar redrawn and events processed per row), for comparison
//     --display: on the display of $DISPLAY (an X server such as Xvfb)
//     instead of the offscreen platform, where repaints cost what they cost
//     an operator; the wall clock from Create to the closing box is compared
#include "benchdisk.h"
#include "newdbdialog.h"
#include "rebuild.h"

#include "core_api.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// One rebuild as the tool runs it: the book moved aside, a fresh one filled.
double toolRun(const QString &root, sqlite3 *&db, std::int64_t *rows) {
    QElapsedTimer clock;
    clock.start();
    const RebuildOutcome outcome = rebuild_Book(db, {root}, RunHooks());
    *rows = outcome.run.summary.stored;
    return clock.nsecsElapsed() / 1e9;
}

// One New DB -> Create in the dialog, up to its closing message box, which
// is answered as soon as it shows.
double dialogRun(const QString &root, sqlite3 *&db, int *answered) {
    CoreInit init{};
    std::strncpy(init.rootPath, root.toUtf8().constData(), sizeof init.rootPath - 1);
    NewDBDialog dialog(init, db);
    dialog.show();
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [answered]() {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            ++*answered;
            box->accept();
        }
    });
    answer.start(1);
    QPushButton *create = dialog.findChild<QPushButton *>(QStringLiteral("Create_Button"));
    QElapsedTimer clock;
    clock.start();
    create->click();
    return clock.nsecsElapsed() / 1e9;
}

bool hasOption(int argc, char **argv, const char *option) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], option) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char **argv) {
    const bool onDisplay = hasOption(argc, argv, "--display");
    if (onDisplay)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const BenchDisk disk(argc, argv);
    const QString &root = disk.root;
    const int count = disk.count;

    // A first rebuild brings the tree into the cache and leaves a full book,
    // so that every timed run below replaces a book of the same size.
    sqlite3 *db = nullptr;
    std::int64_t rows = 0;
    toolRun(root, db, &rows);
    const double toolBefore = toolRun(root, db, &rows);
    int answered = 0;
    const double dialogSeconds = dialogRun(root, db, &answered);
    std::int64_t dialogRows = 0;
    toolRun(root, db, &dialogRows); // the dialog's book, counted
    const double toolAfter = toolRun(root, db, &rows);
    double everyRowSeconds = 0;
    int everyRowAnswered = 0;
    if (hasOption(argc, argv, "--every-row")) {
        RunPacer::interval() = std::chrono::milliseconds(0);
        everyRowSeconds = dialogRun(root, db, &everyRowAnswered);
    }
    ORV_Karaoke_CloseDB(db);
    ORV_Karaoke_AttachDB(nullptr);

    const double tool = (toolBefore + toolAfter) / 2;
    std::printf("tool rebuild (rebuild_Book): %.3f s and %.3f s, %lld rows\n", toolBefore,
                toolAfter, static_cast<long long>(rows));
    std::printf("New DB dialog:               %.3f s (closing message answered: %s)\n",
                dialogSeconds, answered == 1 ? "yes" : "no");
    std::printf("ratio dialog / tool (%s): %.2f (target <= %s)\n",
                onDisplay ? "on the X display" : "offscreen", dialogSeconds / std::max(tool, 1e-9),
                onDisplay ? "1.3" : "1.5");
    if (everyRowSeconds > 0)
        std::printf("New DB dialog, every row told: %.3f s, ratio to the tool %.2f\n",
                    everyRowSeconds, everyRowSeconds / std::max(tool, 1e-9));
    const bool everyRowClosed = everyRowSeconds == 0 || everyRowAnswered == 1;
    return rows == count && dialogRows == count && answered == 1 && everyRowClosed ? 0 : 1;
}
