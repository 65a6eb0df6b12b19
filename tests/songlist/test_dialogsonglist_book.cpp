// The song book dialog's Ctrl+P on a real encrypted book: the file chooser,
// the PDF of the dialog's country and title filters, the box saying where it
// went, a cancelled chooser, and the failure box naming the path.
#include "dialogsonglist.h"
#include "filesizelimit.h"
#include "modalanswerer.h"
#include "songdisk.h"

#include <QComboBox>
#include <QFileInfo>
#include <QtTest>

namespace {

QString pdfText(const QString &pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestDialogSongListBook : public QObject {
    Q_OBJECT
    QTemporaryDir work; // working directory: log.txt lands here
    QTemporaryDir *out = nullptr;
    SongDisk *disk = nullptr;
    DialogSongList *dialog = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void savesTheFilteredBook_data();
    void savesTheFilteredBook();
    void savesThePageForPhones();
    void cancelledChooserWritesNothing();
    void failureNamesThePath();
};

void TestDialogSongListBook::initTestCase() {
    // Every test runs with this as the working directory, so the log.txt that the dialog writes
    // here can be found and removed by each test.
    QVERIFY(QDir::setCurrent(work.path()));
}

// Builds a fresh disk with four rows for every test. Under the Vietnam country and "Hồng" title
// filters, only rows 11 and 12 should pass: row 13's title lacks "Hồng", and row 14 differs only
// in its last field, which the country filter has to exclude.
void TestDialogSongListBook::init() {
    disk = new SongDisk;
    QVERIFY(disk->isValid());
    QVERIFY(disk->addRow(11, "0012", QString::fromUtf8("Mưa Hồng"), "Trịnh", "0001"));
    QVERIFY(disk->addRow(12, "0012", QString::fromUtf8("Hồng Nhung"), "Bích", "0001"));
    QVERIFY(disk->addRow(13, "0012", "Mua", "Other", "0001"));
    QVERIFY(disk->addRow(14, "0012", QString::fromUtf8("Hồng English"), "Pop", "0012"));
    dialog = new DialogSongList;
    dialog->setDatabase(disk->db());
    dialog->deviceRoot = disk->root();
    dialog->loadSongPage(0, QStringLiteral("All"), QString(), QString());
    dialog->show();
    // pressPrint sends its key to whatever widget holds the focus, so the dialog must be the
    // active window first; otherwise focusWidget() can be null.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Clears any earlier log so that a log check sees only the lines from this test.
    QFile::remove(work.filePath("log.txt"));
    // A new empty folder per test, so the entryList checks see only files written by this test.
    out = new QTemporaryDir;
}

namespace {
// The print key, pressed where the focus is.
void pressPrint() {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::ControlModifier);
}
} // namespace

// The dialog goes before the disk because it was handed the disk's database in init.
void TestDialogSongListBook::cleanup() {
    delete dialog;
    dialog = nullptr;
    delete disk;
    disk = nullptr;
    delete out;
    out = nullptr;
}

// Column key: 0 means Ctrl+P through pressPrint; any other value is sent as a plain key to the
// focused field. The F2 row checks that the same save is reached from the title field.
void TestDialogSongListBook::savesTheFilteredBook_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key"); // 0: Ctrl+P
    QTest::newRow("Ctrl+P in the table") << "SongTableWidget" << 0;
    QTest::newRow("Ctrl+P in the singer field") << "lineEdit_singer" << 0;
    QTest::newRow("F2 in the title field") << "lineEdit_title" << int(Qt::Key_F2);
}

// Expects "2 songs", both Hồng titles, and neither the English row nor the "Other" singer's row.
// The print key must work from the table and from the filter fields.
void TestDialogSongListBook::savesTheFilteredBook() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    dialog->findChild<QComboBox *>("comboBox_country")->setCurrentText("Vietnam");
    dialog->titleFilter = QString::fromUtf8("Hồng");
    QWidget *target = dialog->findChild<QWidget *>(focus);
    target->setFocus();
    // Setting the focus can take effect only after events are processed, hence the retrying check.
    QTRY_VERIFY(target->hasFocus());
    const QString chosen = out->filePath("SongBook.pdf");
    ModalAnswerer answerer;
    // The answers are queued before the key is pressed, because the chooser and the box are modal
    // and block inside the key press.
    answerer.fileDialog(chosen).messageBox("Song Book",
                                           "Song book saved:\n" + QDir::toNativeSeparators(chosen),
                                           "OK", QMessageBox::Information);
    if (key)
        QTest::keyClick(target, Qt::Key(key));
    else
        pressPrint();
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    QVERIFY(QFileInfo::exists(chosen));
    const QString text = pdfText(chosen);
    QVERIFY2(text.contains("2 songs"), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("Mưa Hồng")), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("Hồng Nhung")), qPrintable(text));
    QVERIFY2(!text.contains("English") && !text.contains("Other"), qPrintable(text));
    // The wait cursor must be restored even after the modal box has closed.
    QVERIFY(!QApplication::overrideCursor()); // the wait cursor is gone
}

void TestDialogSongListBook::savesThePageForPhones() {
    dialog->findChild<QComboBox *>("comboBox_country")->setCurrentText("Vietnam");
    dialog->titleFilter = QString::fromUtf8("Hồng");
    // An .html name yields a page rather than a PDF; the same filters must apply to it.
    const QString chosen = out->filePath("SongBook.html");
    ModalAnswerer answerer;
    answerer.fileDialog(chosen).messageBox("Song Book",
                                           "Song book saved:\n" + QDir::toNativeSeparators(chosen),
                                           "OK", QMessageBox::Information);
    pressPrint();
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    const QString page = QString::fromUtf8(readFile(chosen));
    QVERIFY(page.startsWith("<!DOCTYPE html>"));
    QVERIFY2(page.contains(QString::fromUtf8("Mưa Hồng")) &&
                 page.contains(QString::fromUtf8("Hồng Nhung")),
             qPrintable(page.left(400)));
    QVERIFY(!page.contains("Hồng English") && !page.contains("Other"));
    // A successful save writes nothing to the log.
    QVERIFY(!QFileInfo::exists(work.filePath("log.txt")));
}

void TestDialogSongListBook::cancelledChooserWritesNothing() {
    ModalAnswerer answerer;
    // The false argument makes the chooser come back without a file, so nothing else should
    // appear.
    answerer.fileDialog(out->filePath("SongBook.pdf"), false);
    pressPrint();
    QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    // Only the chooser was shown, with no success or error box after it.
    QCOMPARE(answerer.seen().size(), 1);
    QCOMPARE(QDir(out->path()).entryList(QDir::Files), QStringList());
}

void TestDialogSongListBook::failureNamesThePath() {
    // A full disk: the book stops growing after a few kilobytes.
    const QString chosen = out->filePath("SongBook.pdf");
    ModalAnswerer answerer;
    answerer.fileDialog(chosen).messageBox(
        "Error",
        "Failed to save the song book (the file could not be written):\n" +
            QDir::toNativeSeparators(chosen),
        "OK", QMessageBox::Critical);
    {
        // Caps the size of written files at 4000 bytes for this block only; the limit ends before
        // the checks below read log.txt. The active() check keeps the test from passing without
        // the limit in force.
        const FileSizeLimit limit(4000);
        QVERIFY(limit.active());
        pressPrint();
        QVERIFY2(answerer.done(), qPrintable(answerer.report()));
    }
    // The partly written PDF must be removed, not left behind.
    QCOMPARE(QDir(out->path()).entryList(QDir::Files), QStringList()); // no half file
    // The log names the path as given, while the box shows it with native separators.
    QVERIFY(readFile(work.filePath("log.txt"))
                .contains("Failed to save the song book " + chosen.toUtf8()));
    QVERIFY(!QApplication::overrideCursor());
}

QTEST_MAIN(TestDialogSongListBook)
#include "test_dialogsonglist_book.moc"
