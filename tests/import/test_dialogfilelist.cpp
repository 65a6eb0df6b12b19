// The import dialog's wiring on the offscreen platform: the folder tree and
// listing, ticking rows, and COPY / CANCEL with their boxes and log lines,
// importing into a temporary disk with the real core.
#include "dialogfilelist.h"

#include "dialogsafety.h"
#include "dialogsonglist.h"
#include "folderlisting.h"
#include "importfixture.h"
#include "mediafixtures.h"
#include "modalanswerer.h"
#include "pf_drives.h"
#include "progress.h"
#include "qcheckboxtablewidget.h"
#include "qfilelistitem.h"
#include "songtrash.h"
#include "testfiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

// A real one-second MP4 made once by ffmpeg: the files the tests import are
// media the import's check judges playable. Each call gives other bytes (a
// free box of another size at the end), so that no file is already on the
// disk as another; sameVideo() gives the bytes of the last call again.
QByteArray lastVideo;
QByteArray goodVideo() {
    static QByteArray made;
    static int calls = 0;
    if (made.isEmpty()) {
        QTemporaryDir dir;
        QString error;
        if (makeVideo(dir.filePath("good.mp4"), "mp4", &error, 1))
            made = readFile(dir.filePath("good.mp4"));
        else
            qWarning("ffmpeg: %s", qPrintable(error));
    }
    QByteArray box(8 + calls++, '\0');
    qToBigEndian<quint32>(quint32(box.size()), box.data());
    std::memcpy(box.data() + 4, "free", 4);
    lastVideo = made + box;
    return lastVideo;
}
QByteArray sameVideo() {
    return lastVideo;
}

// The same video grown to `size` bytes by a free box at its end (still a
// sound MP4), for copies that last long enough to be interrupted.
QByteArray bigVideo(int size) {
    const QByteArray video = goodVideo();
    QByteArray box(qMax(8, size - video.size()), '\0');
    qToBigEndian<quint32>(quint32(box.size()), box.data());
    std::memcpy(box.data() + 4, "free", 4);
    return video + box;
}

// Answers the first conflict question that appears: records its texts,
// ticks "Do this for all conflicts" when asked and presses `button`.
struct ConflictAnswerer : QObject {
    QString text, informative, buttons, defaultButton, escapeButton;
    bool tickForAll = false;
    QString button;
    int answered = 0;
    QTimer timer;
    ConflictAnswerer(const QString &b, bool forAll) : tickForAll(forAll), button(b) {
        connect(&timer, &QTimer::timeout, this, [this]() {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->checkBox() || !box->isVisible())
                return;
            text = box->text();
            informative = box->informativeText();
            QStringList names;
            for (QAbstractButton *b : box->buttons())
                names << b->text();
            buttons = names.join(QLatin1Char(','));
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
            // The box is ticked or unticked before the press, so the answer applies to this file
            // alone or to all conflicts. When no button has the wanted text nothing is clicked,
            // but answered still counts the box.
            box->checkBox()->setChecked(tickForAll);
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    b->click();
            ++answered;
        });
        timer.start(5);
    }
};

// Records the texts of every message box as it is shown.
struct ShownBoxes : QObject {
    // An application-wide event filter sees the Show event of every widget. Each message box's
    // texts are stored as it appears, before any answerer presses a button, so closing counts can
    // be read after the run.
    QList<QPair<QString, QString>> boxes; // text, informative text
    ShownBoxes() { qApp->installEventFilter(this); }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show)
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                boxes.append({box->text(), box->informativeText()});
        // Returning false lets the Show event go on to the box unchanged.
        return false;
    }
    QString informativeOf(const QString &text) const {
        for (const auto &box : boxes)
            if (box.first == text)
                return box.second;
        // A box that never appeared gives a text no dialog shows, so the comparison fails and
        // prints it.
        return QStringLiteral("<not shown>");
    }
};

} // namespace

// One disk serves the whole case. Each test gets a new dialog and song list, a fresh working
// folder as its current directory, and an emptied disk. The media folder is not cleared between
// tests, so each test writes into its own sub-folder.
class TestDialogFileList : public ImportDiskTest {
    Q_OBJECT
    QTemporaryDir *work = nullptr;
    QString savedCwd;
    DialogFileList *dialog = nullptr;
    DialogSongList *songList = nullptr;

    QCheckBoxTableWidget *table() {
        return dialog->findChild<QCheckBoxTableWidget *>("tableWidget");
    }
    QPushButton *button(const char *name) {
        return dialog->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // 60 pixels right of the cell's left edge lands on the name, clear of the check indicator that
    // indicatorAndEmptySpace clicks on purpose.
    QPoint pointOf(int row) {
        const QRect r = table()->visualRect(table()->model()->index(row, 0));
        return QPoint(r.left() + 60, r.center().y());
    }
    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, mods, pointOf(row));
    }
    QString checkedRows() {
        // Gives the ticked rows as "0,2", and an empty string when none is ticked, for comparing
        // with the data columns.
        QStringList rows;
        for (int row = 0; row < table()->rowCount(); ++row)
            if (table()->item(row, 0)->checkState() == Qt::Checked)
                rows << QString::number(row);
        return rows.join(QLatin1Char(','));
    }
    // Lists a media sub-folder and ticks every row.
    void listAndTickAll(const QString &folder) {
        // The box is unticked first so that ticking it is a change and emits its signal even when
        // it was already ticked; otherwise the new rows would stay unticked.
        dialog->listFolder(disk->mediaFolder() + "/" + folder);
        dialog->findChild<QCheckBox *>("ChckBox_SelectAll")->setChecked(false);
        dialog->findChild<QCheckBox *>("ChckBox_SelectAll")->setChecked(true);
    }
    // The dialog writes log.txt in the current directory, which init points at the test's working
    // folder.
    QString logText() { return QString::fromLocal8Bit(readFile(work->filePath("log.txt"))); }

private slots:
    void init();
    void cleanup();
    void formAsDesigned();
    void treeListsDrivesAndFoldersLazily();
    void listingShowsFilesAndLogs();
    void clickShiftClickAndDrag_data();
    void clickShiftClickAndDrag();
    void indicatorAndEmptySpace();
    void copyWithoutTicksDoesNothing();
    void startNumberMessages_data();
    void startNumberMessages();
    void importsTickedFiles();
    void conflictQuestion();
    void conflictQuestionForFilesWithoutRow();
    void conflictAnswers_data();
    void conflictAnswers();
    void treeKeepsFocusAfterListing();
    void cancelDuringCopy();
    void failuresAreShownAndLogged();
    void refusedTextIsShownAndLogged();
    void unplayableQuestion_data();
    void unplayableQuestion();
    void modifySongListShowsSongBook();
    void enterClicksNoButton();
    void alreadyOnTheDiskQuestion_data();
    void alreadyOnTheDiskQuestion();
    void finalBoxCounts_data();
    void finalBoxCounts();
    void leavingDuringImport_data();
    void leavingDuringImport();
    void listingStopsKeepingWhatItFound_data();
    void listingStopsKeepingWhatItFound();
    void reopenedDialogListsNothing();
};

// The current directory moves to the work folder before anything runs, so each test's log starts
// empty. The drive provider offers "/" and the media folder with a trailing slash. The dialog is
// set up as the main window does it, and is only used once it is exposed, so mouse and key events
// reach real geometry.
void TestDialogFileList::init() {
    work = new QTemporaryDir;
    savedCwd = QDir::currentPath();
    QDir::setCurrent(work->path());
    QVERIFY(disk->clearSongsAndFiles());
    const QString media = disk->mediaFolder() + "/";
    pf_setDriveProvider([media]() { return QStringList{QStringLiteral("/"), media}; });
    songList = new DialogSongList;
    dialog = new DialogFileList;
    dialog->currentPath = media;
    dialog->initSourceTree();
    dialog->database = disk->db;
    dialog->songListDialog = songList;
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
}

// Undoes init in reverse. The drive provider goes back to an empty function, and the old current
// directory is restored before the work folder is deleted.
void TestDialogFileList::cleanup() {
    delete dialog;
    delete songList;
    pf_setDriveProvider({});
    QDir::setCurrent(savedCwd);
    delete work;
}

void TestDialogFileList::formAsDesigned() {
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Zephra Media HDD Manager"));
    // Minimum equal to maximum fixes the dialog at 1024x768.
    QCOMPARE(dialog->minimumSize(), QSize(1024, 768));
    QCOMPARE(dialog->maximumSize(), QSize(1024, 768));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    auto *combo = dialog->findChild<QComboBox *>("comboBox_country");
    QStringList countries;
    for (int i = 0; i < combo->count(); ++i)
        countries << combo->itemText(i);
    QCOMPARE(countries, (QStringList{"English", "Vietnam", "China", "Spain", "Thai", "Korea",
                                     "Japan", "Philippine", "Kids"}));
    QCOMPARE(table()->columnCount(), 1);
    QCOMPARE(table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QVERIFY(!dialog->includeSubDirs);
}

void TestDialogFileList::treeListsDrivesAndFoldersLazily() {
    auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
    // Three top items: "Source" with no icon, then the two drives from the provider, each with an
    // icon.
    QCOMPARE(tree->topLevelItemCount(), 3);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Source"));
    QVERIFY(tree->topLevelItem(0)->icon(0).isNull());
    QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("/"));
    QVERIFY(!tree->topLevelItem(2)->icon(0).isNull());

    QVERIFY(writeFile(disk->mediaFolder() + "/Pop/Live/a - b.mp4", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/Pop/c - d.avi", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/Rock/e.mkv", "x"));
    QTreeWidgetItem *drive = tree->topLevelItem(2);
    tree->setCurrentItem(drive);
    // Children are added when an item is selected. The drive gets Pop and Rock, and Pop sorts
    // first. Listing Pop shows only c - d.avi, because Pop/Live is a sub-folder and sub-folders
    // are not walked by default.
    QCOMPARE(drive->childCount(), 2);
    QCOMPARE(drive->child(0)->text(0), QStringLiteral("Pop"));
    tree->setCurrentItem(drive->child(0));
    // Below the drive item the path has a doubled separator, as on Windows.
    QCOMPARE(dialog->currentPath, disk->mediaFolder() + "//Pop");
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("c - d.avi"));
    QCOMPARE(drive->child(0)->childCount(), 1);
    // Selecting again does not add the children twice.
    tree->setCurrentItem(drive);
    tree->setCurrentItem(drive->child(0));
    QCOMPARE(drive->child(0)->childCount(), 1);

    // "Source" names a relative folder that does not exist.
    tree->setCurrentItem(tree->topLevelItem(0));
    QCOMPARE(dialog->currentPath, QStringLiteral("Source"));
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(tree->topLevelItem(0)->childCount(), 0);
}

void TestDialogFileList::listingShowsFilesAndLogs() {
    // Three cases in one folder: b.mp4 at the top, a CDG with its matching MP3 in Sub, and a CDG
    // with no MP3, which is logged and not listed.
    QVERIFY(writeFile(disk->mediaFolder() + "/L/b.mp4", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/L/Sub/a - x.cdg", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/L/Sub/a - x.mp3", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/L/Sub/lonely - one.cdg", "x"));
    dialog->listFolder(disk->mediaFolder() + "/L");
    QCOMPARE(table()->rowCount(), 1);
    QVERIFY(!logText().contains("lonely")); // sub-folders were not walked

    // The box applies from the next listing on.
    dialog->findChild<QCheckBox *>("CheckBox_Include_Sub")->setChecked(true);
    QVERIFY(dialog->includeSubDirs);
    QCOMPARE(table()->rowCount(), 1);
    dialog->listFolder(disk->mediaFolder() + "/L");
    // Once sub-folders are walked, Sub's CDG comes first. Its subDirIndex 0 points into
    // subDirList, which holds "Sub"; -1 marks a file of the listed folder itself. New rows are
    // checkable but start unticked.
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("a - x.cdg"));
    QCOMPARE(dynamic_cast<QFileListItem *>(table()->item(0, 0))->subDirIndex(), 0);
    QCOMPARE(dynamic_cast<QFileListItem *>(table()->item(1, 0))->subDirIndex(), -1);
    QCOMPARE(dialog->subDirList, QStringList{"Sub"});
    QCOMPARE(table()->item(1, 0)->checkState(), Qt::Unchecked);
    QVERIFY(table()->item(1, 0)->flags() & Qt::ItemIsUserCheckable);
    // The log line has a [yyyy-mm-dd][hh:mm:ss] stamp, "=>", the file name and the reason. The
    // anchors require it to be the only line, so no other listing wrote to the log.
    QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]=>lonely - one\.cdg )"
                               R"(Can't find a matching mp3 file\n$)")
                .match(logText())
                .hasMatch());
}

void TestDialogFileList::clickShiftClickAndDrag_data() {
    // Each list entry is a click on that row; a negative entry is a Shift-click on the row with
    // the minus removed. In "unticks the range", clicking 2 unticks it and the Shift-click gives
    // rows 3 to 5 that new state, leaving nothing ticked.
    QTest::addColumn<QList<int>>("clicks"); // negative: Shift-click on -row
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("checked");
    QTest::newRow("click") << QList<int>{2} << ""
                           << "2";
    QTest::newRow("click twice") << QList<int>{2, 2} << ""
                                 << "";
    QTest::newRow("click, Shift-click below") << QList<int>{2, -5} << ""
                                              << "2,3,4,5";
    QTest::newRow("click, Shift-click above") << QList<int>{5, -2} << ""
                                              << "2,3,4,5";
    QTest::newRow("unticks the range") << QList<int>{2, -5} << "2,3,4,5"
                                       << "";
}

void TestDialogFileList::clickShiftClickAndDrag() {
    QFETCH(QList<int>, clicks);
    QFETCH(QString, initial);
    QFETCH(QString, checked);
    // Eight files named "0 - s.mp4" to "7 - s.mp4" list as rows 0 to 7 in that order.
    for (int i = 0; i < 8; ++i)
        QVERIFY(writeFile(disk->mediaFolder() + QStringLiteral("/T/%1 - s.mp4").arg(i), "x"));
    dialog->listFolder(disk->mediaFolder() + "/T");
    QCOMPARE(table()->rowCount(), 8);
    for (const QString &row : initial.split(',', Qt::SkipEmptyParts))
        table()->item(row.toInt(), 0)->setCheckState(Qt::Checked);
    for (int c : clicks)
        clickRow(qAbs(c), c < 0 ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(checkedRows(), checked);

    // A drag toggles each row entered, the selection stays.
    const auto selection = table()->selectionModel()->selectedIndexes();
    // Move events with the left button held, but no press, are sent over rows 6 and 7. Every data
    // row leaves those two unticked, so the drag must add exactly them while the selection stays
    // as it was.
    for (int row = 6; row <= 7; ++row) {
        QMouseEvent move(QEvent::MouseMove, pointOf(row), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(table()->viewport(), &move);
    }
    QCOMPARE(checkedRows(), checked.isEmpty() ? QString("6,7") : checked + ",6,7");
    QCOMPARE(table()->selectionModel()->selectedIndexes(), selection);
}

void TestDialogFileList::indicatorAndEmptySpace() {
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeFile(disk->mediaFolder() + QStringLiteral("/I/%1 - s.mp4").arg(i), "x"));
    dialog->listFolder(disk->mediaFolder() + "/I");
    clickRow(0);
    QCOMPARE(checkedRows(), QStringLiteral("0"));
    const auto selection = table()->selectionModel()->selectedIndexes();
    const QRect r = table()->visualRect(table()->model()->index(2, 0));
    // Half the indicator width from the cell's left edge hits the check box itself. That ticks row
    // 2 without selecting it, so the selection made by clicking row 0 is kept.
    const int w = table()->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table());
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(r.left() + w / 2, r.center().y()));
    QCOMPARE(checkedRows(), QStringLiteral("0,2"));
    QCOMPARE(table()->selectionModel()->selectedIndexes(), selection);
    // Below the last row: nothing changes.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(100, table()->viewport()->height() - 5));
    QCOMPARE(checkedRows(), QStringLiteral("0,2"));
    QCOMPARE(table()->selectionModel()->selectedIndexes(), selection);
    // Select All ticks and unticks every row.
    auto *all = dialog->findChild<QCheckBox *>("ChckBox_SelectAll");
    all->setChecked(true);
    QCOMPARE(checkedRows(), QStringLiteral("0,1,2"));
    all->setChecked(false);
    QCOMPARE(checkedRows(), QString());
}

void TestDialogFileList::copyWithoutTicksDoesNothing() {
    QVERIFY(writeFile(disk->mediaFolder() + "/N/a - b.mp4", "x"));
    dialog->listFolder(disk->mediaFolder() + "/N");
    // Nothing is expected, so any box the click opened would show up in seen().
    ModalAnswerer answer;
    button("pushButton_copy")->click();
    // No box of any kind within the short wait, and the dialog is not left in its importing state.
    QVERIFY2(answer.done(200), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    QVERIFY(button("pushButton_modifyList")->isEnabled());
}

void TestDialogFileList::startNumberMessages_data() {
    // The proposal is one past the highest song number: 1 for an empty book, 5 after song 4,
    // 800000 after 799999. That last one fails the limit check when accepted. An entry of 0 or
    // text is refused, and a cancelled input shows no error.
    QTest::addColumn<QList<int>>("songs");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a number") << QList<int>{} << "1"
                                  << "abc" << true << "Check the song number you have entered.";
    QTest::newRow("zero") << QList<int>{4} << "5"
                          << "0" << true << "Check the song number you have entered.";
    QTest::newRow("799999 present") << QList<int>{799999} << "800000"
                                    << "800000" << true << "the song number limit is 799999";
    QTest::newRow("input cancelled") << QList<int>{} << "1"
                                     << "7" << false << "";
}

void TestDialogFileList::startNumberMessages() {
    QFETCH(QList<int>, songs);
    QFETCH(QString, proposed);
    QFETCH(QString, entered);
    QFETCH(bool, accept);
    QFETCH(QString, message);
    QVERIFY(disk->addSongs(songs));
    // The first call lists and ticks the media folder itself; the test's file is then written in S
    // and listed ticked.
    listAndTickAll("");
    QVERIFY(writeFile(disk->mediaFolder() + "/S/a - b.mp4", "x"));
    listAndTickAll("S");

    // Reads the proposal before the answerer replaces it.
    QString seenProposal, okText;
    QTimer peek;
    // The 1 ms timer keeps only the first value it sees, so it reads the proposal before the
    // answerer types over it.
    connect(&peek, &QTimer::timeout, [&]() {
        if (auto *input = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            if (seenProposal.isEmpty()) {
                seenProposal = input->textValue();
                okText = input->okButtonText();
            }
        }
    });
    peek.start(1);
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", entered, accept);
    if (!message.isEmpty())
        answer.messageBox("Error", message, "OK", QMessageBox::Critical);
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(seenProposal, proposed);
    QCOMPARE(okText, QStringLiteral("Copy"));
    QCOMPARE(answer.seen().first().text, QStringLiteral("Start Copy Number"));
    QVERIFY(button("pushButton_modifyList")->isEnabled());
    // Whatever the outcome, no song file was written, and modify list is enabled again.
    QVERIFY(disk->songFiles().isEmpty());
}

void TestDialogFileList::importsTickedFiles() {
    const QByteArray clip = goodVideo();
    // Only row 0, the MP4, gets ticked, so the unticked MKV is not imported.
    QVERIFY(writeFile(disk->mediaFolder() + "/V/It's - Me.mp4", clip));
    QVERIFY(writeFile(disk->mediaFolder() + "/V/noticked.mkv", "x"));
    dialog->listFolder(disk->mediaFolder() + "/V");
    clickRow(0);
    // The country is chosen before COPY and is stored with the song.
    dialog->findChild<QComboBox *>("comboBox_country")->setCurrentText("Vietnam");

    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "41");
    answer.messageBox("Information", "Copy Completed", "OK", QMessageBox::Information);
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY(rows[0].startsWith("41|It's | Me|0001|I|M|"));
    // Unshuffled, the stored data must equal the clip byte for byte.
    QCOMPARE(ImportDisk::storedVideo(41), clip);
    QTest::qWait(30); // the bars follow the shared values on their timer
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar_Total")->value(), 100);
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar_File")->value(), 100);
    QVERIFY(button("pushButton_modifyList")->isEnabled());
    QVERIFY(!dialog->isImporting());
}

// A file whose bytes are already on the disk (here: stored by the same run)
// is asked about; Skip leaves it out, "Import anyway" copies it.
void TestDialogFileList::alreadyOnTheDiskQuestion_data() {
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("rows");
    QTest::newRow("skip") << "Skip" << 1;
    QTest::newRow("import anyway") << "Import anyway" << 2;
}

void TestDialogFileList::alreadyOnTheDiskQuestion() {
    QFETCH(QString, press);
    QFETCH(int, rows);
    // The second file gets the very bytes of the first. The first is stored as No. 1 in this run,
    // and the second is then asked about.
    QVERIFY(writeFile(disk->mediaFolder() + "/D/First - A.mp4", goodVideo()));
    QVERIFY(writeFile(disk->mediaFolder() + "/D/Second - B.mp4", sameVideo()));
    listAndTickAll("D");
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "1");
    answer.messageBox("Import", "Second - B.mp4 is already on the disk.", press,
                      QMessageBox::Question);
    answer.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(disk->shellRows().size(), rows);
    // Skip keeps one row and logs which number already holds the bytes; "Import anyway" stores
    // both.
    if (press == QLatin1String("Skip"))
        QVERIFY2(logText().contains("=>Skipped, already on the disk as No. 1: "),
                 qPrintable(logText()));
}

void TestDialogFileList::conflictQuestion() {
    // Numbers 1 and 2 are taken. Answering Next No. with the box ticked asks once, and both files
    // move past the taken numbers to 3 and 4.
    QVERIFY(disk->addSongs({1, 2}));
    QVERIFY(writeFile(disk->mediaFolder() + "/C/First - A.mp4", goodVideo()));
    QVERIFY(writeFile(disk->mediaFolder() + "/C/Second - B.mp4", goodVideo()));
    listAndTickAll("C");
    ConflictAnswerer conflict("Next No.", true);
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "1");
    answer.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(conflict.answered, 1);
    QCOMPARE(conflict.text,
             QStringLiteral("<font size = 4>No. 1 is already a song number assigned.</font>"));
    QCOMPARE(conflict.informative,
             QStringLiteral("New: First - A.mp4\nExisting : Old1-Singer1\n\nDo you want to "
                            "overwrite or assign the next number?"));
    // Four buttons in this order. Next No. is the default, so Return never overwrites, and Escape
    // means Cancel.
    QCOMPARE(conflict.buttons, QStringLiteral("Overwrite,Next No.,Skip,Cancel"));
    QCOMPARE(conflict.defaultButton, QStringLiteral("Next No."));
    QCOMPARE(conflict.escapeButton, QStringLiteral("Cancel"));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 4);
    QVERIFY(rows[2].startsWith("3|First | A|"));
    QVERIFY(rows[3].startsWith("4|Second | B|"));
}

// Song files without a row take their number: the question says so, and
// Cancel leaves them as they were.
void TestDialogFileList::conflictQuestionForFilesWithoutRow() {
    // A song file for number 1 with no row in ORV_SongData. Cancel must leave its bytes untouched
    // and add no row.
    QVERIFY(writeFile(ImportDisk::orvFile(1), "old song"));
    QVERIFY(writeFile(disk->mediaFolder() + "/W/First - A.mp4", goodVideo()));
    listAndTickAll("W");
    ConflictAnswerer conflict("Cancel", false);
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "1");
    answer.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(conflict.answered, 1);
    QCOMPARE(conflict.text,
             QStringLiteral("<font size = 4>No. 1 is already a song number assigned.</font>"));
    QCOMPARE(conflict.informative,
             QStringLiteral("New: First - A.mp4\nExisting : song files on the disk that the "
                            "song list does not show\n\nDo you want to overwrite or assign the "
                            "next number?"));
    QVERIFY(disk->shellRows().isEmpty());
    QCOMPARE(readFile(ImportDisk::orvFile(1)), QByteArray("old song"));
}

void TestDialogFileList::conflictAnswers_data() {
    // Six columns: the answers, whether the "for all" box is ticked, the rows after the run as
    // "number|title", the closing box's text, its counts, and the songs in the trash as
    // "number|title".
    QTest::addColumn<QStringList>("answers"); // one per question, in turn
    QTest::addColumn<bool>("forAll");
    QTest::addColumn<QStringList>("rows"); // number|title of each row after the run
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("counts");
    QTest::addColumn<QStringList>("trash"); // number|title of each song in the trash
    const QString ret = ModalAnswerer::returnKey(), esc = ModalAnswerer::escapeKey();
    const QStringList none, oldInTrash{"1|Old1"};
    // Song 1 is in the book; "First - A" and then "Second - B" start at 1.
    QTest::newRow("Return keeps the song: Next No.")
        << QStringList{ret} << false << QStringList{"1|Old1", "2|First ", "3|Second "}
        << "Copy Completed"
        << "2 song(s) imported, 0 failed" << none;
    // Escape leaves out only the file asked about. The second file still meets the taken number 1
    // and is asked again, so two Escapes leave both out.
    QTest::newRow("Escape leaves each file out")
        << QStringList{esc, esc} << false << QStringList{"1|Old1"} << "Copy Completed"
        << "0 song(s) imported, 0 failed, 2 left out" << none;
    // With the box ticked, Escape still covers First alone. Second is asked again and overwrites
    // No. 1, which moves Old1 to the trash.
    QTest::newRow("Escape with the box ticked leaves one file out")
        << QStringList{esc, "Overwrite"} << true << QStringList{"1|Second "} << "Copy Completed"
        << "1 song(s) imported, 0 failed, 1 left out\n1 replaced song(s) moved to the trash"
        << oldInTrash;
    // After First is skipped, Second tries 1 again, then takes the next number, 2, without a
    // second question.
    QTest::newRow("Skip: the next file takes the next number")
        << QStringList{"Skip"} << false << QStringList{"1|Old1", "2|Second "} << "Copy Completed"
        << "1 song(s) imported, 0 failed, 1 left out" << none;
    QTest::newRow("Cancel for all ends the run with its summary")
        << QStringList{"Cancel"} << true << QStringList{"1|Old1"} << "Copy Stopped"
        << "0 song(s) imported, 0 failed, 2 left out" << none;
    // The replaced song goes into the trash.
    QTest::newRow("Overwrite")
        << QStringList{"Overwrite"} << false << QStringList{"1|First ", "2|Second "}
        << "Copy Completed"
        << "2 song(s) imported, 0 failed\n1 replaced song(s) moved to the trash" << oldInTrash;
}

// The conflict question answered by keys and buttons: Return never replaces
// the existing song, Escape leaves only this file out, and every end of the
// run is told with its counts, the TOTAL bar at its end.
void TestDialogFileList::conflictAnswers() {
    QFETCH(QStringList, answers);
    QFETCH(bool, forAll);
    QFETCH(QStringList, rows);
    QFETCH(QString, end);
    QFETCH(QString, counts);
    QFETCH(QStringList, trash);
    QVERIFY(disk->addSongs({1}));
    QVERIFY(writeFile(disk->mediaFolder() + "/Q/First - A.mp4", goodVideo()));
    QVERIFY(writeFile(disk->mediaFolder() + "/Q/Second - B.mp4", goodVideo()));
    listAndTickAll("Q");
    ShownBoxes shown;
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "1");
    // Each conflict box is expected with an empty title and the check box set as the row says.
    for (const QString &a : answers)
        answer
            .messageBox(QString(), "<font size = 4>No. 1 is already a song number assigned.</font>",
                        a)
            .withCheckBox(forAll);
    answer.messageBox("Information", end, "OK", QMessageBox::Information);
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // Entry 0 of seen() is the start number input, entry 1 the first conflict box; Return must
    // have pressed Next No. there.
    if (answers.first() == ModalAnswerer::returnKey())
        QCOMPARE(answer.seen().at(1).pressed, QStringLiteral("Next No."));
    QCOMPARE(shown.informativeOf(end), counts);
    QStringList got;
    for (const QString &row : disk->shellRows())
        got << row.section('|', 0, 1);
    QCOMPARE(got, rows);
    QStringList trashed;
    for (const TrashEntry &e : songtrash_List(disk->root()))
        trashed << QStringLiteral("%1|%2").arg(e.songNo).arg(e.title);
    QCOMPARE(trashed, trash);
    // The TOTAL bar ends at 100 however the run ended, stopped or completed.
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar_Total")->value(), 100);
}

// An operator browsing the folders with the keys stays in the tree after
// each listing: the next arrow key moves on in the tree.
void TestDialogFileList::treeKeepsFocusAfterListing() {
    // The case's media folder: the first folders of its drive item are these.
    QVERIFY(writeFile(disk->mediaFolder() + "/0first/a - b.mp4", "x"));
    QVERIFY(writeFile(disk->mediaFolder() + "/0second/c - d.mp4", "x"));
    // Under the offscreen platform the window must be made active and the tree focused for real,
    // or the key clicks would not move the current item.
    auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    tree->setCurrentItem(tree->topLevelItem(2)); // the media drive: lists its folders
    tree->topLevelItem(2)->setExpanded(true);
    tree->setFocus();
    QTRY_VERIFY(tree->hasFocus());
    QTest::keyClick(tree, Qt::Key_Down);
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("0first"));
    QCOMPARE(table()->rowCount(), 1);
    QVERIFY(tree->hasFocus());
    // Sending the second key to whatever has focus proves the listing handed focus back to the
    // tree rather than to the table.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QCOMPARE(tree->currentItem()->text(0), QStringLiteral("0second"));
    QCOMPARE(table()->item(0, 0)->text(), QStringLiteral("c - d.mp4"));
    QVERIFY(tree->hasFocus());
}

void TestDialogFileList::cancelDuringCopy() {
    // 8 MiB makes the first copy last long enough for the 1 ms timer to see a percent strictly
    // between 0 and 100.
    QVERIFY(writeFile(disk->mediaFolder() + "/B/Big - One.mp4", bigVideo(8 << 20)));
    QVERIFY(writeFile(disk->mediaFolder() + "/B/Small - Two.mp4", goodVideo()));
    listAndTickAll("B");
    // While the first file is copied: a second COPY is refused, then CANCEL.
    bool pressed = false;
    QTimer during;
    connect(&during, &QTimer::timeout, [&]() {
        const int percent = copyPercent.load();
        // pressed makes the timer act only once. The second COPY must open no start number input,
        // since only one is expected; CANCEL then brings "Cancel!" and the run ends with "Copy
        // Stopped".
        if (!pressed && dialog->isImporting() && percent > 0 && percent < 100) {
            pressed = true;
            button("pushButton_copy")->click();
            button("pushButton_cancel")->click();
        }
    });
    during.start(1);
    {
        ModalAnswerer answer;
        answer.inputDialog("Start Copy Number", "60");
        answer.messageBox("Information", "Cancel!", "OK", QMessageBox::Information);
        answer.messageBox("Information", "Copy Stopped", "OK", QMessageBox::Information);
        button("pushButton_copy")->click();
        QVERIFY2(answer.done(), qPrintable(answer.report()));
    }
    QVERIFY(pressed);
    QVERIFY(!dialog->isImporting());
    QVERIFY(disk->shellRows().isEmpty());
    // Files may vanish slightly after the run ends, so the check retries until the disk holds
    // neither the song nor a temporary.
    QTRY_VERIFY(disk->songFiles().isEmpty()); // no song file, no temporary
    QVERIFY(button("pushButton_modifyList")->isEnabled());

    // CANCEL with no run: the request does not cut the next listing short.
    ModalAnswerer idle;
    idle.messageBox("Information", "Cancel!");
    button("pushButton_cancel")->click();
    QVERIFY2(idle.done(), qPrintable(idle.report()));
    // A CANCEL with no run still sets the request; the next listing clears it and lists both files
    // of B in full.
    QVERIFY(dialog->cancelRequested);
    dialog->listFolder(disk->mediaFolder() + "/B");
    QVERIFY(!dialog->cancelRequested);
    QCOMPARE(table()->rowCount(), 2);
}

void TestDialogFileList::failuresAreShownAndLogged() {
    QVERIFY(writeFile(disk->mediaFolder() + "/F/Gone - Away.mp4", "x"));
    dialog->listFolder(disk->mediaFolder() + "/F");
    const QString gone = disk->mediaFolder() + "/F/Gone - Away.mp4";
    // The file is removed after listing, so its row exists but the copy cannot read it.
    QVERIFY(QFile::remove(gone));
    // A name without an extension, as a listing on Windows can show it.
    table()->setRowCount(2);
    auto *item = new QFileListItem(".mp4");
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    table()->setItem(1, 0, item);
    dialog->findChild<QCheckBox *>("ChckBox_SelectAll")->setChecked(true);

    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "70");
    // The file cannot be read, so the check before the copy asks first.
    answer.messageBox("Import", "Gone - Away.mp4 will not play.", "Import anyway",
                      QMessageBox::Warning);
    // Copy failures use the title "error" in lower case and the dialog's current path. Both files
    // end with "Import anyway" before their failure, and neither leaves a row.
    answer.messageBox("error", "Song Copy Fail:" + dialog->currentPath + "/Gone - Away.mp4",
                      "Continue");
    answer.messageBox("Import", ".mp4 will not play.", "Import anyway", QMessageBox::Warning);
    answer.messageBox("Error", "Not found file extension : .mp4", "OK", QMessageBox::Information);
    answer.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    const QString log = logText();
    QVERIFY2(log.contains("=>ORV_Karaoke_SongCopy fail:" + gone + "\n"), qPrintable(log));
    QVERIFY2(log.contains("=>Not found file extension : .mp4\n"), qPrintable(log));
    QVERIFY(disk->shellRows().isEmpty());
}

// A title the song text rule refuses (a tab in the file name): the file is
// told of and left out, and the next file takes the number.
void TestDialogFileList::refusedTextIsShownAndLogged() {
    // The tab is part of the file name. Both files list, the tabbed one is refused before it takes
    // a number, and Plain gets 71.
    QVERIFY(writeFile(disk->mediaFolder() + "/G/Tab\tbed - Band.mp4", goodVideo()));
    QVERIFY(writeFile(disk->mediaFolder() + "/G/Plain - Band.mp4", goodVideo()));
    dialog->listFolder(disk->mediaFolder() + "/G");
    QCOMPARE(table()->rowCount(), 2);
    dialog->findChild<QCheckBox *>("ChckBox_SelectAll")->setChecked(true);

    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "71");
    answer.messageBox("Error", "Not imported: Tab\tbed - Band.mp4: the title holds a tab (U+0009)",
                      "OK", QMessageBox::Information);
    answer.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY2(logText().contains("=>Song text refused: Tab\tbed - Band.mp4: the title holds a tab"),
             qPrintable(logText()));
    const QStringList rows = disk->shellRows();
    QCOMPARE(rows.size(), 1);
    QVERIFY2(rows[0].startsWith("71|Plain | Band|"), qPrintable(rows[0]));
}

void TestDialogFileList::unplayableQuestion_data() {
    // Titles are expected at numbers 20, 21 and on in order, so a file left out takes no number.
    // "Skip all such files" answers B and covers C, so only one question is asked.
    QTest::addColumn<QStringList>("answers"); // one per question, in turn
    QTest::addColumn<QStringList>("titles");  // the rows' titles, numbered from 20 on
    QTest::addColumn<QString>("counts");
    const QString ret = ModalAnswerer::returnKey(), esc = ModalAnswerer::escapeKey();
    // The folder: A (good MP4), B (random bytes named .mp4), C (an MP4 cut
    // before its index), D (a good CDG with its MP3); B and C are asked about.
    QTest::newRow("Skip each") << QStringList{"Skip", "Skip"} << QStringList{"A", "D"}
                               << "2 song(s) imported, 0 failed, 2 left out (2 will not play)";
    QTest::newRow("Skip all such files asks once")
        << QStringList{"Skip all such files"} << QStringList{"A", "D"}
        << "2 song(s) imported, 0 failed, 2 left out (2 will not play)";
    QTest::newRow("Import anyway")
        << QStringList{"Import anyway", "Import anyway"} << QStringList{"A", "B", "C", "D"}
        << "4 song(s) imported, 0 failed";
    QTest::newRow("Return and Escape skip")
        << QStringList{ret, esc} << QStringList{"A", "D"}
        << "2 song(s) imported, 0 failed, 2 left out (2 will not play)";
    QTest::newRow("Import one, skip one")
        << QStringList{"Import anyway", "Skip"} << QStringList{"A", "B", "D"}
        << "3 song(s) imported, 0 failed, 1 left out (1 will not play)";
}

// Each file is judged before it takes a number: only the files that really
// will not play are asked about, the answer decides, a file left out takes
// no number, and the closing box counts the files that will not play.
void TestDialogFileList::unplayableQuestion() {
    QFETCH(QStringList, answers);
    QFETCH(QStringList, titles);
    QFETCH(QString, counts);
    const QByteArray good = goodVideo();
    QVERIFY(!good.isEmpty());
    QByteArray mp3;
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY2(makeMp3(dir.filePath("s.mp3"), 2, &error), qPrintable(error));
        mp3 = readFile(dir.filePath("s.mp3"));
    }
    const QString folder = disk->mediaFolder() + "/U/";
    QVERIFY(writeFile(folder + "A - s.mp4", good));
    // B is 30000 bytes from patternBytes named .mp4; C is the first half of the good video.
    QVERIFY(writeFile(folder + "B - s.mp4", patternBytes(30000, 9)));
    QVERIFY(writeFile(folder + "C - s.mp4", good.left(good.size() / 2)));
    QVERIFY(writeFile(folder + "D - s.cdg", cdgBytes(2)));
    QVERIFY(writeFile(folder + "D - s.mp3", mp3));
    listAndTickAll("U");
    QCOMPARE(table()->rowCount(), 4);

    // The question's buttons and default, read when it is shown.
    QStringList buttons;
    QString defaultButton, escapeButton;
    QTimer peek;
    // Reads the first "will not play" box only; buttons stays filled afterwards, so later boxes
    // are ignored.
    connect(&peek, &QTimer::timeout, [&]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!buttons.isEmpty() || !box || !box->text().endsWith(" will not play."))
            return;
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        escapeButton = box->escapeButton() ? box->escapeButton()->text() : QString();
    });
    peek.start(1);
    ShownBoxes shown;
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "20");
    const QStringList asked{"B - s.mp4", "C - s.mp4"};
    for (int i = 0; i < answers.size(); ++i)
        answer.messageBox("Import", asked[i] + " will not play.", answers[i], QMessageBox::Warning);
    answer.messageBox("Information", "Copy Completed", "OK", QMessageBox::Information);
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(10000), qPrintable(answer.report()));

    // Sorted, since the order of a box's buttons can follow their roles rather than the order they
    // were added in.
    std::sort(buttons.begin(), buttons.end());
    QCOMPARE(buttons, (QStringList{"Import anyway", "Skip", "Skip all such files"}));
    QCOMPARE(defaultButton, QStringLiteral("Skip"));
    // Return and Escape both mean Skip, so a key alone never imports a file that will not play.
    QCOMPARE(escapeButton, QStringLiteral("Skip"));
    // The reason is told: random bytes are no known format, the cut MP4 has
    // lost its index.
    QVERIFY2(shown.informativeOf("B - s.mp4 will not play.").contains("(unknown-format)"),
             qPrintable(shown.informativeOf("B - s.mp4 will not play.")));
    // C is asked about only when two answers are given; after "Skip all such files" its box never
    // appears.
    if (answers.size() > 1)
        QVERIFY2(shown.informativeOf("C - s.mp4 will not play.").contains("(no-index)"),
                 qPrintable(shown.informativeOf("C - s.mp4 will not play.")));
    QCOMPARE(shown.informativeOf("Copy Completed"), counts);

    QStringList got;
    for (const QString &row : disk->shellRows())
        got << row.section('|', 0, 1);
    QStringList expected;
    for (int i = 0; i < titles.size(); ++i)
        expected << QStringLiteral("%1|%2 ").arg(20 + i).arg(titles[i]);
    QCOMPARE(got, expected);
    // A file left out is logged with its reason.
    const QString log = logText();
    // A skip line is logged exactly when the file has no row, and it carries the reason code the
    // question showed.
    QCOMPARE(log.contains("=>Skipped, will not play (unknown-format): " + folder + "B - s.mp4\n"),
             !titles.contains("B"));
    QCOMPARE(log.contains("=>Skipped, will not play (no-index): " + folder + "C - s.mp4\n"),
             !titles.contains("C"));
}

void TestDialogFileList::modifySongListShowsSongBook() {
    // Songs 3 and 7 exist, and stale filters are set on the song list and its fields before it is
    // shown.
    QVERIFY(disk->addSongs({3, 7}));
    songList->setDatabase(disk->db);
    songList->titleFilter = QStringLiteral("no such title");
    songList->findChild<QLineEdit *>("lineEdit_title")->setText("no such title");
    songList->findChild<QLineEdit *>("lineEdit_singer")->setText("nobody");
    QVERIFY(!songList->isVisible());
    button("pushButton_modifyList")->click();
    QVERIFY(songList->isVisible());
    // The first page, unfiltered, and the fields say so.
    QCOMPARE(songList->findChild<QTableWidget *>("SongTableWidget")->rowCount(), 2);
    QCOMPARE(songList->findChild<QLineEdit *>("lineEdit_title")->text(), QString());
    QCOMPARE(songList->findChild<QLineEdit *>("lineEdit_singer")->text(), QString());
    QCOMPARE(songList->titleFilter, QString());
    QVERIFY(dialog->isVisible());
    // Hidden again so that cleanup deletes a closed window.
    songList->hide();
}

void TestDialogFileList::enterClicksNoButton() {
    // No button may be default or auto-default, or Return in any child would press it.
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    QVERIFY(writeFile(disk->mediaFolder() + "/E/a - b.mp4", "x"));
    listAndTickAll("E");
    ModalAnswerer answer; // COPY would ask for the start number
    // Return is sent to the table, the country box and the tree in turn; had COPY fired, the start
    // number input would appear in seen().
    for (QWidget *w : {static_cast<QWidget *>(table()),
                       static_cast<QWidget *>(dialog->findChild<QComboBox *>("comboBox_country")),
                       static_cast<QWidget *>(dialog->findChild<QTreeWidget *>("treeWidget"))}) {
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Return);
    }
    QVERIFY2(answer.done(200), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    QVERIFY(disk->shellRows().isEmpty());
}

void TestDialogFileList::finalBoxCounts_data() {
    // The missing column names files deleted after listing. Each one is answered "Import anyway"
    // and then fails its copy with Continue, as traced by the answers below.
    QTest::addColumn<QStringList>("missing"); // listed files removed before COPY
    QTest::addColumn<QString>("counts");
    QTest::newRow("all imported") << QStringList{} << "2 song(s) imported, 0 failed";
    QTest::newRow("one failed") << QStringList{"B - 2.mp4"}
                                << "1 song(s) imported, 1 failed (see log.txt)";
    QTest::newRow("every file failed")
        << QStringList{"A - 1.mp4", "B - 2.mp4"} << "0 song(s) imported, 2 failed (see log.txt)";
}

// "Copy Completed" keeps its title and text and says what became of the files.
void TestDialogFileList::finalBoxCounts() {
    QFETCH(QStringList, missing);
    QFETCH(QString, counts);
    for (const QString &name : {QStringLiteral("A - 1.mp4"), QStringLiteral("B - 2.mp4")})
        QVERIFY(writeFile(disk->mediaFolder() + "/K/" + name, goodVideo()));
    listAndTickAll("K");
    for (const QString &name : missing)
        QVERIFY(QFile::remove(disk->mediaFolder() + "/K/" + name));
    // Read when the box is shown, before anything can answer it.
    ShownBoxes shown;
    ModalAnswerer answer;
    answer.inputDialog("Start Copy Number", "10");
    for (const QString &name : missing) {
        answer.messageBox("Import", name + " will not play.", "Import anyway");
        // The failure message uses the listed folder, the folder the rows came from.
        answer.messageBox("error", "Song Copy Fail:" + dialog->listedFolder() + "/" + name,
                          "Continue");
    }
    answer.messageBox("Information", "Copy Completed", "OK", QMessageBox::Information);
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(shown.informativeOf("Copy Completed"), counts);
    QCOMPARE(disk->shellRows().size(), 2 - missing.size());
}

void TestDialogFileList::leavingDuringImport_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("answer");
    // Three ways of leaving, each answered Yes (stop) and No (go on), give six rows such as "EXIT,
    // stop".
    for (const char *how : {"EXIT", "close button", "Escape"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, stop").arg(how))) << how << "Yes";
        QTest::newRow(qPrintable(QStringLiteral("%1, go on").arg(how))) << how << "No";
    }
}

// Leaving while a copy runs asks first. Stopping ends the run as CANCEL does
// (the song being copied gets no entry), closes the dialog and shows no
// closing box; going on finishes the run in the open dialog.
void TestDialogFileList::leavingDuringImport() {
    QFETCH(QString, how);
    QFETCH(QString, answer);
    const bool stop = answer == "Yes";
    // 32 MiB keeps the first copy running long enough to leave in its middle.
    QVERIFY(writeFile(disk->mediaFolder() + "/X/Big - One.mp4", bigVideo(32 << 20)));
    QVERIFY(writeFile(disk->mediaFolder() + "/X/Small - Two.mp4", goodVideo()));
    listAndTickAll("X");
    bool left = false, activeDuring = false;
    QTimer during;
    connect(&during, &QTimer::timeout, [&]() {
        const int percent = copyPercent.load();
        QWidget *modal = QApplication::activeModalWidget();
        // Acts once, only while the dialog is the sole modal, which rules out the start number
        // input, and only while a percent strictly between 0 and 100 shows a copy under way.
        if (left || !dialog->isImporting() || (modal && modal != dialog) || percent <= 0 ||
            percent >= 100)
            return;
        left = true;
        // Records that the shared run activity was on during the copy; after the run it must be
        // off again, whichever answer was given.
        activeDuring = RunActivity::instance().active();
        if (how == "EXIT")
            button("pushButton_EXIT")->click();
        else if (how == "close button")
            dialog->close();
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    during.start(1);
    ModalAnswerer boxes;
    boxes.inputDialog("Start Copy Number", "80");
    boxes.messageBox("Import", "A copy is running. Stop it and close?", answer,
                     QMessageBox::Question);
    if (!stop)
        boxes.messageBox("Information", "Copy Completed");
    button("pushButton_copy")->click();
    QVERIFY2(boxes.done(), qPrintable(boxes.report()));
    QVERIFY(left);
    QVERIFY(activeDuring);
    QVERIFY(!dialog->isImporting());
    QVERIFY(!RunActivity::instance().active());
    // Stopping closes the dialog with no closing box; going on leaves it open and shows "Copy
    // Completed".
    QCOMPARE(dialog->isVisible(), !stop);
    const QStringList rows = disk->shellRows();
    if (stop) {
        // The song being copied gets no entry; one whose copy had already
        // ended while the question was open keeps its row. Never files
        // without a row, and the next file is never copied.
        QVERIFY(rows.size() <= 1);
        if (rows.isEmpty())
            QTRY_VERIFY(disk->songFiles().isEmpty()); // no song file, no temporary
        else
            QVERIFY(rows[0].startsWith("80|Big | One|"));
        // Every file left must belong to a row, and to song 80, whose number appears zero-padded
        // in the file names.
        for (const QString &file : disk->songFiles())
            QVERIFY2(!rows.isEmpty() && file.contains("000080"), qPrintable(file));
    } else {
        QCOMPARE(rows.size(), 2);
    }
    // Nothing more appears once the run has ended.
    QVERIFY2(boxes.done(100), qPrintable(boxes.report()));
}

void TestDialogFileList::listingStopsKeepingWhatItFound_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("CANCEL") << false;
    QTest::newRow("Escape") << true;
}

// A walk over many folders keeps the dialog responsive, counts what it saw
// on the TOTAL bar, and CANCEL or Escape stop it keeping the files found.
void TestDialogFileList::listingStopsKeepingWhatItFound() {
    QFETCH(bool, escape);
    // 300 folders with one file each, so the walk lasts long enough to be stopped part way.
    const int folders = 300;
    for (int i = 0; i < folders; ++i)
        QVERIFY(writeFile(
            disk->mediaFolder() + QStringLiteral("/W/D%1/s%1.mp4").arg(i, 3, 10, QChar('0')), "x"));
    auto *selectAll = dialog->findChild<QCheckBox *>("ChckBox_SelectAll");
    // Select All is ticked and sub-folders included before listing; the walk must untick the box
    // and leave its rows unticked.
    selectAll->setChecked(true);
    dialog->findChild<QCheckBox *>("CheckBox_Include_Sub")->setChecked(true);
    auto *bar = dialog->findChild<QProgressBar *>("progressBar_Total");
    auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
    QStringList seen;
    bool treeOffDuring = false;
    QTimer during;
    // The 0 ms timer can fire only while the walk lets events through. It acts once the bar's text
    // counts at least 50 folders, checks that tree and COPY are off, and stops the walk.
    connect(&during, &QTimer::timeout, [&]() {
        if (!dialog->isListing() || !seen.isEmpty())
            return;
        const QString text = bar->format();
        if (text.section(' ', 0, 0).toInt() < 50)
            return;
        seen << text;
        treeOffDuring = !tree->isEnabled() && !button("pushButton_copy")->isEnabled();
        if (escape)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else
            button("pushButton_cancel")->click();
    });
    during.start(0);
    ModalAnswerer answer; // stopping a walk asks nothing
    dialog->listFolder(disk->mediaFolder() + "/W");
    QVERIFY2(answer.done(100), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    QCOMPARE(seen.size(), 1);
    QVERIFY2(seen.first().contains(QRegularExpression("^\\d+ folders, \\d+ files seen$")),
             qPrintable(seen.first()));
    QVERIFY(treeOffDuring);
    QVERIFY(dialog->isVisible());
    QVERIFY(!dialog->isListing());
    const int rows = table()->rowCount();
    // Some rows were kept, but fewer than the 300 files, so the walk did end early.
    QVERIFY2(rows >= 40 && rows < folders, qPrintable(QString::number(rows)));
    // Only the folders with a listed file are kept, and each row leads to it.
    QCOMPARE(dialog->subDirList.size(), rows);
    for (int row = 0; row < rows; ++row) {
        auto *item = dynamic_cast<QFileListItem *>(table()->item(row, 0));
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QVERIFY(QFile::exists(listedFilePath(dialog->listedFolder(), dialog->subDirList,
                                             item->subDirIndex(), item->text())));
    }
    QVERIFY(!selectAll->isChecked());
    // The bar's text returns to its percent format, and the cancel request is cleared, so the next
    // listing is not cut short.
    QCOMPARE(bar->format(), QStringLiteral("%p%"));
    QVERIFY(tree->isEnabled());
    QVERIFY(button("pushButton_copy")->isEnabled());
    QVERIFY(!dialog->cancelRequested);
}

// SONG MANAGER again: no folder is selected in the new tree, so nothing of
// the earlier folder stays listed and COPY has nothing to copy.
void TestDialogFileList::reopenedDialogListsNothing() {
    QVERIFY(writeFile(disk->mediaFolder() + "/R/a - b.mp4", "x"));
    // The working folder holds a video too: an emptied tree must not list it.
    QVERIFY(writeFile(work->filePath("cwd - file.mp4"), "x"));
    auto *tree = dialog->findChild<QTreeWidget *>("treeWidget");
    tree->setCurrentItem(tree->topLevelItem(2));
    listAndTickAll("R");
    QCOMPARE(table()->rowCount(), 1);
    // Bars left part way must read 0 once the dialog is shown again.
    dialog->findChild<QProgressBar *>("progressBar_Total")->setValue(33);
    dialog->findChild<QProgressBar *>("progressBar_File")->setValue(27);
    button("pushButton_EXIT")->click();
    QVERIFY(!dialog->isVisible());

    // As the main window's SONG MANAGER does.
    dialog->currentPath = disk->mediaFolder();
    // initSourceTree rebuilds the tree with no current item. The table, the listed folder, Select
    // All and both bars must all start empty.
    dialog->initSourceTree();
    dialog->show();
    QVERIFY(!tree->currentItem());
    QCOMPARE(table()->rowCount(), 0);
    QVERIFY(dialog->listedFolder().isEmpty());
    QVERIFY(!dialog->findChild<QCheckBox *>("ChckBox_SelectAll")->isChecked());
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar_Total")->value(), 0);
    QCOMPARE(dialog->findChild<QProgressBar *>("progressBar_File")->value(), 0);
    ModalAnswerer answer;
    // With no rows COPY opens nothing and writes no row.
    button("pushButton_copy")->click();
    QVERIFY2(answer.done(200), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    QVERIFY(disk->shellRows().isEmpty());
}

// The widgets need a full application object, unlike the duplicate tests' core one.
QTEST_MAIN(TestDialogFileList)
#include "test_dialogfilelist.moc"
