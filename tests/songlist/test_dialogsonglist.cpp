// The song book dialog on the offscreen platform, on a temporary folder
// standing in for the player's disk with a real encrypted book: paging and
// its counters, filters, ticks, in-table edits with their messages, and
// renumbering through the real core (containers moved, rows renumbered,
// refusals that leave both songs as they were).
#include "bookfixture.h"
#include "core_api.h"
#include "db_store.h"
#include "dialogsonglist.h"
#include "hostiletexts.h"
#include "jobrecorder.h"
#include "modalanswerer.h"
#include "songchange.h"
#include "songdata.h"
#include "songfixtures.h"
#include "songtext.h"
#include "testfiles.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

using bookfixture::Row;
using bookfixture::song;

namespace {

// A core job counts as finished only when the recorder saw it end, its last progress value was 100
// and exactly one final report came; if any of these is missing, the copy and export helpers fail.
bool finishedWith100() {
    return jobrecorder::waitForEnd() && jobrecorder::values().last() == 100 &&
           jobrecorder::finalCount() == 1;
}

} // namespace

// Every test gets a fresh dialog from init over one connection opened once for the whole run.
// resetBook empties the book and the song folders so that no test sees another's rows or files,
// and the core runs with work as its current directory.
class TestDialogSongList : public QObject {
    Q_OBJECT
    QTemporaryDir work;  // working directory: log.txt
    QTemporaryDir disk;  // the player's disk
    QTemporaryDir media; // the PC's media files
    // Restored in cleanupTestCase so the process leaves the temporary work folder before that
    // folder is removed.
    QString savedCwd;
    // Opened by the core in initTestCase and shared by the dialog and by every bookfixture helper;
    // closed only in cleanupTestCase.
    sqlite3 *db = nullptr;
    // Created in init and deleted in cleanup, so no state of one test's dialog carries over into
    // the next test.
    DialogSongList *dialog = nullptr;

    // Looks up a child by object name; qFatal ends the run when it is absent, so a renamed widget
    // shows at once instead of as a null dereference later.
    template <typename T> T *widget(const char *name) {
        T *w = dialog->findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }
    QTableWidget *table() { return widget<QTableWidget>("SongTableWidget"); }
    QString cell(int row, int column) {
        const QTableWidgetItem *item = table()->item(row, column);
        return item ? item->text() : QStringLiteral("<none>");
    }
    // The country column holds a combo box as its cell widget, not an item; the cast gives null
    // when the cell holds another widget or none.
    QComboBox *rowCombo(int row) { return qobject_cast<QComboBox *>(table()->cellWidget(row, 3)); }
    void click(const char *button) {
        QTest::mouseClick(widget<QPushButton>(button), Qt::LeftButton);
    }
    // Joins the small-page and big-page labels with a space, for example "1/3(100) 1/1(1000)" for
    // the first page of 250 songs.
    QString pageLabels() {
        return widget<QLabel>("label_page")->text() + QLatin1Char(' ') +
               widget<QLabel>("label_page_big")->text();
    }
    // log.txt is read from work because initTestCase made that the current directory before the
    // core started.
    QString logText() { return QString::fromUtf8(readFile(work.filePath("log.txt"))); }

    // Empties the book and the disk's song folders and enters the rows; every
    // CDG or video row gets a header file of its number, so that an edit has
    // a header to rewrite.
    bool resetBook(const QVector<Row> &rows) {
        // SONG and MTV* folders are removed so that files left by an earlier test cannot make a
        // number look taken.
        for (const QString &folder : QDir(disk.path()).entryList({"SONG", "MTV*"}, QDir::Dirs))
            QDir(disk.filePath(folder)).removeRecursively();
        // ORV_Extension is emptied too, because renumbering a video moves its extension row and a
        // leftover row would follow into later tests.
        if (!bookfixture::exec(db, "DELETE FROM ORV_SongData") ||
            !bookfixture::exec(db, "DELETE FROM ORV_Extension") || !bookfixture::insert(db, rows))
            return false;
        for (const Row &r : rows) {
            const int type = r.songType.toInt();
            // Only types 12 and 2 with numbers from 1 to 999999 get a header file; rows of other
            // types or numbers are entered without any file.
            if ((type != 12 && type != 2) || r.songNo < 1 || r.songNo > 999999)
                continue;
            SongFileContext ctx{};
            ctx.songNumber = int(r.songNo);
            ctx.songKind = type == 12 ? kSongKindCdg : kSongKindVideo;
            songdata_FillHeader(&ctx);
            unsigned char image[kSongHeaderSize];
            // The header image is exactly kSongHeaderSize bytes and becomes the whole file at
            // orvPath(n), which gives edits a header to rewrite.
            songdata_WriteHeader(&ctx, image);
            if (!writeFile(orvPath(int(r.songNo)),
                           QByteArray(reinterpret_cast<const char *>(image), kSongHeaderSize)))
                return false;
        }
        return true;
    }
    // Opens the dialog the way the import dialog's MODIFY SONG LIST does.
    void openAsImportDoes() {
        // The flag is raised before the load, as the import dialog raises it; paging checks that
        // it is cleared again once the page is shown.
        dialog->loading = true;
        // Offset 0, country "All" and empty filters load the unfiltered first page, whatever
        // filter texts the fields still hold.
        dialog->loadSongPage(0, QStringLiteral("All"), QString(), QString());
        dialog->show();
    }
    // Edits a cell through its editor (as a double click or F2 opens it),
    // typing `text` and pressing Enter.
    bool editCell(int row, int column, const QString &text, bool fromKeyboard = false) {
        QTableWidget *t = table();
        // The current cell is set first because F2 acts on the current cell, so both ways of
        // opening the editor reach this cell.
        t->setCurrentCell(row, column);
        if (fromKeyboard)
            QTest::keyClick(t, Qt::Key_F2);
        else
            t->editItem(t->item(row, column));
        QLineEdit *editor = nullptr;
        // The last visible line edit in the viewport is taken as the open editor; finding none
        // means the column opened no editor.
        for (QLineEdit *e : t->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                editor = e;
        if (!editor)
            return false;
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits the editor's text through a queued call.
        QCoreApplication::processEvents();
        return true;
    }
    // A CDG song (graphics and audio) or a video song copied onto the disk
    // through the core, with its row in the book.
    bool copySong(int songNo, int songType, const QByteArray &data, const QByteArray &graphics) {
        // The source is named .mp4 at first; for a CDG song it becomes a .cdg graphics file with
        // an .mp3 of the same name beside it, and the .cdg is handed to the core.
        QString source = media.filePath(QStringLiteral("s%1.mp4").arg(songNo));
        writeFile(source, data);
        if (songType == 12) {
            writeFile(media.filePath(QStringLiteral("s%1.mp3").arg(songNo)), data);
            source = media.filePath(QStringLiteral("s%1.cdg").arg(songNo));
            writeFile(source, graphics);
        }
        // The recorder is cleared so that finishedWith100 judges only this copy's progress.
        jobrecorder::reset();
        // Over the header file resetBook gave the row: the operator's overwrite.
        SongCopyRequest r = request(songNo, songType, source, "Title", "Singer");
        r.overwrite = 1;
        // The row is read before the copy so it can be entered again afterwards, keeping the
        // test's own title, singer and codes.
        const bookfixture::Row kept = bookfixture::read(db, songNo);
        // This fails if the core refuses the copy, its job does not end at 100 with one final
        // report, or finishing the copy in the book is not ok.
        if (ORV_Karaoke_SongCopy(&r) != 0 || !finishedWith100() ||
            !songchange_FinishCopy(db, {songNo, "Title", "Singer", 12, songType}).ok)
            return false;
        // The row resetBook gave stays as it was; a number without one keeps none.
        return kept.found ? bookfixture::insert(db, {kept})
                          : bookfixture::exec(db, QStringLiteral("DELETE FROM ORV_SongData "
                                                                 "WHERE songNo = %1")
                                                      .arg(songNo));
    }
    // Exports a song through the core into a new folder; the folder's files.
    QStringList exportSong(int songNo, int songType, QString *folderOut) {
        // One folder per number keeps exports of different songs from mixing; the returned names
        // are sorted.
        const QString folder = media.filePath(QStringLiteral("out%1").arg(songNo));
        QDir().mkpath(folder);
        jobrecorder::reset();
        const SongCopyRequest r = request(songNo, songType, folder, "T", "S");
        // On failure folderOut is left untouched and the list is empty.
        if (ORV_Karaoke_SongExport(&r) != 0 || !finishedWith100())
            return {};
        *folderOut = folder;
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void formAsTabled();
    void paging_data();
    void paging();
    void noMatchingSong();
    void filterStoredWithoutEnter();
    void enterFiltersWithQuotes();
    void reopenedThroughImportShowsFirstPage();
    void ticksChangeNothing();
    void clickAndShiftClickTick();
    void enterClicksNoButton_data();
    void enterClicksNoButton();
    void doubleClickedNumberKeepsItsTick();
    void selectAllFollowsFreshPages();
    void editTitleOrSinger_data();
    void editTitleOrSinger();
    void rejectedEditPutsBackTextOfItsOwnCell();
    void typeNeverChanges();
    void countryOfOneRowOrTickedRows();
    void unknownCountryShowsNoneAndStays();
    void typedKeysNeverEdit();
    void tabReachesEveryControl();
    void longTextsHaveTooltips();
    void renumberCdg();
    void renumberVideo();
    void renumberRefused_data();
    void renumberRefused();
    void renumberIntoHiddenRange();
    void videoNotRenumberedIntoHiddenRange();
};

void TestDialogSongList::initTestCase() {
    // The three temporary folders must exist before anything is written into them.
    QVERIFY(work.isValid() && disk.isValid() && media.isValid());
    savedCwd = QDir::currentPath();
    // The working directory is switched before the core starts, so its log.txt goes into work.
    QDir::setCurrent(work.path());
    QVERIFY(startCore(disk.path()));
    // The KARAOKE folder must exist before OpenDB opens the book below the disk root.
    QVERIFY(QDir().mkpath(disk.filePath("KARAOKE")));
    char path[2048] = {0};
    // The buffer is zero-filled and at most size-1 bytes are copied, so the path always stays
    // terminated.
    std::strncpy(path, disk.path().toUtf8().constData(), sizeof path - 1);
    QCOMPARE(ORV_Karaoke_OpenDB(path, &db), 0);
    // Both calls must return 0 before any test runs; db is then the connection that every test and
    // bookfixture helper uses.
    QCOMPARE(ORV_Karaoke_AttachDB(db), 0);
}

void TestDialogSongList::cleanupTestCase() {
    // The core is stopped before its database is closed, and the working directory is restored
    // last so that work can be removed.
    ORV_Karaoke_Terminate();
    ORV_Karaoke_CloseDB(db);
    QDir::setCurrent(savedCwd);
}

void TestDialogSongList::init() {
    dialog = new DialogSongList;
    dialog->setDatabase(db);
    // The root the dialog gets ends in a slash, as the main window passes it on.
    dialog->deviceRoot = disk.path() + QLatin1Char('/');
}

void TestDialogSongList::cleanup() {
    delete dialog;
    dialog = nullptr;
}

// Checks the fresh dialog before any load: fixed size, no rows, the default range 1 to 100, and
// editReady false until a page has been shown.
void TestDialogSongList::formAsTabled() {
    QCOMPARE(dialog->windowTitle(),
             QStringLiteral("Song List      \"F1\" key for save songlist file      \"F8\" export"
                            "      \"Ctrl+P\" song book (PDF)"));
    QCOMPARE(dialog->minimumSize(), QSize(1021, 630));
    QCOMPARE(dialog->maximumSize(), QSize(1021, 630));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    QCOMPARE(table()->columnCount(), 5);
    QCOMPARE(table()->rowCount(), 0);
    QStringList headers;
    for (int c = 0; c < 5; ++c)
        headers << table()->horizontalHeaderItem(c)->text();
    QCOMPARE(headers, (QStringList{"Song No", "Title", "Singer", "Country", "Song File Type"}));
    QCOMPARE(table()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(table()->geometry(), QRect(10, 20, 1001, 475));
    QComboBox *country = widget<QComboBox>("comboBox_country");
    QStringList items;
    for (int i = 0; i < country->count(); ++i)
        items << country->itemText(i);
    QCOMPARE(items, (QStringList{"All", "English", "Vietnam", "China", "Spain", "Thai", "Korea",
                                 "Japan", "Philippine", "Kids"}));
    QCOMPARE(widget<QLabel>("label_page")->text(), QStringLiteral("small"));
    QCOMPARE(widget<QLabel>("label_page_big")->text(), QStringLiteral("big"));
    QCOMPARE(widget<QLineEdit>("lineEdit_start")->text(), QStringLiteral("1"));
    QCOMPARE(widget<QLineEdit>("lineEdit_end")->text(), QStringLiteral("100"));
    QCOMPARE(widget<QPushButton>("pushButton_check_delete")->text(), QStringLiteral("DELETE"));
    QCOMPARE(widget<QPushButton>("pushButton_check_delete")->parentWidget()->objectName(),
             QStringLiteral("groupBox_3"));
    QCOMPARE(widget<QPushButton>("pushButton_close")->geometry(), QRect(911, 557, 101, 60));
    QVERIFY(!dialog->editReady);
}

void TestDialogSongList::paging_data() {
    QTest::addColumn<int>("songs");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("labels");
    const QString next = "pushButton_next_small", nextBig = "pushButton_next_big",
                  back = "pushButton_pre", backBig = "pushButton_pre_big";
    // 250 songs in small pages of 100 give 3 pages, the last holding 50; all of them fit on one
    // big page of 1000.
    QTest::newRow("250 first page") << 250 << QStringList{} << 0LL << 100 << "1/3(100) 1/1(1000)";
    QTest::newRow("250 >> >>") << 250 << QStringList{next, next} << 200LL << 50
                               << "3/3(100) 1/1(1000)";
    // A third >> on the last page leaves offset 200, so the following << lands on 100, page 2.
    QTest::newRow("250 >> >> >> does nothing, << still works")
        << 250 << QStringList{next, next, next, back} << 100LL << 100 << "2/3(100) 1/1(1000)";
    // With a single big page, >>> still moves from offset 0 to the last small page, offset 200
    // with 50 rows.
    QTest::newRow("250 >>>") << 250 << QStringList{nextBig} << 200LL << 50 << "3/3(100) 1/1(1000)";
    QTest::newRow("300 >>>") << 300 << QStringList{nextBig} << 200LL << 100 << "3/3(100) 1/1(1000)";
    // 1500 songs give 15 small pages and 2 big ones; >>> moves from 0 to 1000, small page 11 on
    // big page 2.
    QTest::newRow("1500 >>>") << 1500 << QStringList{nextBig} << 1000LL << 100
                              << "11/15(100) 2/2(1000)";
    // A second >>> from 1000 stops at the last small page, offset 1400, rather than going past the
    // end.
    QTest::newRow("1500 >>> >>>") << 1500 << QStringList{nextBig, nextBig} << 1400LL << 100
                                  << "15/15(100) 2/2(1000)";
    // Three >> reach offset 300; <<< then goes back to 0 rather than below it.
    QTest::newRow("<<< from 300") << 1500 << QStringList{next, next, next, backBig} << 0LL << 100
                                  << "1/15(100) 1/2(1000)";
    // From 1400, <<< goes back 1000 and lands on offset 400, page 5.
    QTest::newRow("<<< from 1400")
        << 1500 << QStringList{nextBig, nextBig, backBig} << 400LL << 100 << "5/15(100) 1/2(1000)";
    // << on offset 0 stays there.
    QTest::newRow("<< on the first page")
        << 1500 << QStringList{back} << 0LL << 100 << "1/15(100) 1/2(1000)";
}

// Songs 1..n, and songs of the hidden range that never count.
void TestDialogSongList::paging() {
    QFETCH(int, songs);
    QFETCH(QStringList, clicks);
    QFETCH(qint64, offset);
    QFETCH(int, rows);
    QFETCH(QString, labels);
    // The hidden-range songs 800000 and 900001 go in first; totalCount and the labels must still
    // count only songs 1 to n.
    QVERIFY(resetBook({song(800000, "Hidden"), song(900001, "Hidden")}));
    QVERIFY(bookfixture::insertNumbered(db, 1, songs));

    ModalAnswerer answer;
    openAsImportDoes();
    for (const QString &button : clicks)
        click(button.toLatin1().constData());
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(dialog->pageOffset, offset);
    QCOMPARE(table()->rowCount(), rows);
    // The first and last cells read offset+1 and offset+rows, for example 201 and 250 on the third
    // page of 250 songs.
    QCOMPARE(cell(0, 0), QString::number(offset + 1));
    QCOMPARE(cell(rows - 1, 0), QString::number(offset + rows));
    // insertNumbered leaves songType at the default "0012", which the table shows as CDG.
    QCOMPARE(cell(0, 4), QStringLiteral("CDG"));
    QCOMPARE(pageLabels(), labels);
    QCOMPARE(dialog->totalCount, QString::number(songs));
    QVERIFY(dialog->editReady);
    QVERIFY(!dialog->loading);
}

void TestDialogSongList::noMatchingSong() {
    // The only song is hidden, so nothing can be listed; two identical warnings are expected,
    // across the opening load and the >>> click.
    QVERIFY(resetBook({song(800001, "Hidden")}));
    ModalAnswerer answer;
    answer.messageBox("warning", "No such song.", "OK", QMessageBox::Warning)
        .messageBox("warning", "No such song.", "OK", QMessageBox::Warning);
    openAsImportDoes();
    click("pushButton_next_big");
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // With no rows the offset ends at -100 and both labels read 0/0.
    QCOMPARE(dialog->pageOffset, -100LL);
    QCOMPARE(table()->rowCount(), 0);
    QCOMPARE(pageLabels(), QStringLiteral("0/0(100) 0/0(1000)"));
    QVERIFY(dialog->editReady);
}

// Leaving a filter field stores the text; the list follows at the next
// country change.
void TestDialogSongList::filterStoredWithoutEnter() {
    QVERIFY(resetBook({song(1, "Love me"), song(2, "Other"), song(3, "Lovely", "S", "0001"),
                       song(4, "Endless love", "S", "0001")}));
    openAsImportDoes();
    QLineEdit *title = widget<QLineEdit>("lineEdit_title");
    title->setText("love");
    // Emitting editingFinished directly stands for leaving the field; the table keeps its 4 rows
    // because the filter only takes effect at the next load.
    QVERIFY(QMetaObject::invokeMethod(title, "editingFinished"));
    QCOMPARE(dialog->titleFilter, QStringLiteral("love"));
    QCOMPARE(table()->rowCount(), 4);

    // Of the four "love" titles only songs 3 and 4 carry code 0001, so the stored filter and
    // Vietnam together leave 2 rows from offset 0.
    widget<QComboBox>("comboBox_country")->setCurrentIndex(2); // Vietnam
    QCOMPARE(table()->rowCount(), 2);
    QCOMPARE(cell(0, 0), QStringLiteral("3"));
    QCOMPARE(cell(1, 0), QStringLiteral("4"));
    QCOMPARE(dialog->countryText, QStringLiteral("Vietnam"));
    QCOMPARE(dialog->pageOffset, 0LL);
}

void TestDialogSongList::enterFiltersWithQuotes() {
    QVERIFY(resetBook(
        {song(1, "Don't stop", "Queen"), song(2, "Say \"Hi\"", "O'Neil"), song(3, "Plain")}));
    openAsImportDoes();
    QLineEdit *title = widget<QLineEdit>("lineEdit_title");
    QLineEdit *singer = widget<QLineEdit>("lineEdit_singer");
    // A lone apostrophe, and then a lone double quote, must work as plain text in the filter; each
    // of them matches exactly one title.
    QTest::keyClicks(title, "'");
    QTest::keyClick(title, Qt::Key_Return);
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(cell(0, 1), QStringLiteral("Don't stop"));

    title->clear();
    QTest::keyClicks(title, "\"");
    QTest::keyClick(title, Qt::Key_Return);
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(cell(0, 0), QStringLiteral("2"));

    title->clear();
    // Enter on the emptied title clears that filter first, so only the singer filter "o'n"
    // remains, and it matches O'Neil despite the case.
    QTest::keyClick(title, Qt::Key_Return);
    QTest::keyClicks(singer, "o'n");
    QTest::keyClick(singer, Qt::Key_Return);
    QCOMPARE(dialog->singerFilter, QStringLiteral("o'n"));
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(cell(0, 2), QStringLiteral("O'Neil"));
    QCOMPARE(pageLabels(), QStringLiteral("1/1(100) 1/1(1000)"));
}

// CLOSE keeps the filter texts; the import dialog's reopening shows the
// unfiltered first page and the next navigation applies the stored filters.
void TestDialogSongList::reopenedThroughImportShowsFirstPage() {
    QVERIFY(resetBook({}));
    QVERIFY(bookfixture::insertNumbered(db, 1, 150));
    openAsImportDoes();
    QLineEdit *title = widget<QLineEdit>("lineEdit_title");
    QTest::keyClicks(title, "Song 14");
    QTest::keyClick(title, Qt::Key_Return);
    // "Song 14" matches 14 and 140 to 149 of the 150 songs, 11 rows in all.
    QCOMPARE(table()->rowCount(), 11); // 14, 140..149
    // The country is changed before CLOSE so the check that follows shows that closing puts the
    // combo back to All.
    widget<QComboBox>("comboBox_country")->setCurrentIndex(1);
    click("pushButton_close");
    QVERIFY(!dialog->isVisible());
    QCOMPARE(widget<QComboBox>("comboBox_country")->currentIndex(), 0);

    openAsImportDoes();
    QCOMPARE(table()->rowCount(), 100);
    QCOMPARE(cell(0, 1), QStringLiteral("Song 1"));
    QCOMPARE(pageLabels(), QStringLiteral("1/2(100) 1/1(1000)")); // counted as shown
    QCOMPARE(title->text(), QStringLiteral("Song 14"));

    // <<< on the first page reloads with the stored title filter, which brings the 11 rows back.
    click("pushButton_pre_big");
    QCOMPARE(table()->rowCount(), 11);
    QCOMPARE(cell(0, 1), QStringLiteral("Song 14"));
}

void TestDialogSongList::ticksChangeNothing() {
    QVERIFY(resetBook({song(1, "A"), song(2, "B"), song(3, "C")}));
    openAsImportDoes();
    widget<QCheckBox>("CheckBox_SelectAll")->setChecked(true);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(table()->item(row, 0)->checkState(), Qt::Checked);
    // Invoking hoverIndexChanged for row 1 leaves that row unticked, although Select All had
    // ticked it.
    QMetaObject::invokeMethod(table(), "hoverIndexChanged", Q_ARG(int, 1));
    QCOMPARE(table()->item(1, 0)->checkState(), Qt::Unchecked);
    widget<QCheckBox>("CheckBox_SelectAll")->setChecked(false);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(table()->item(row, 0)->checkState(), Qt::Unchecked);
        // Ticks are display only: the stored initials keep the fixture's XX and the code keeps its
        // default 0012.
        const Row stored = bookfixture::read(db, row + 1);
        QCOMPARE(stored.titleInitial, QStringLiteral("XX"));
        QCOMPARE(stored.nationalCode, QStringLiteral("0012"));
    }
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{1, 2, 3}));
}

// A click on a number cell ticks its row; a Shift-click carries the anchor
// row's tick over the rows between; clicks on other columns tick nothing.
void TestDialogSongList::clickAndShiftClickTick() {
    QVERIFY(resetBook({song(1, "A"), song(2, "B"), song(3, "C"), song(4, "D")}));
    openAsImportDoes();
    QTableWidget *t = table();
    // Gives the centre of a cell in viewport coordinates, which is where mouse events must be
    // aimed.
    const auto at = [t](int row, int column) {
        return t->visualRect(t->model()->index(row, column)).center();
    };
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at(1, 0));
    // The Shift-click from anchor row 1 to row 3 copies row 1's Checked state onto rows 2 and 3.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ShiftModifier, at(3, 0));
    // A click in the title column of row 0 must leave that row unticked.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at(0, 1));
    const Qt::CheckState expected[] = {Qt::Unchecked, Qt::Checked, Qt::Checked, Qt::Checked};
    for (int row = 0; row < 4; ++row)
        QCOMPARE(t->item(row, 0)->checkState(), expected[row]);
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{1, 2, 3, 4}));
}

void TestDialogSongList::enterClicksNoButton_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("range");
    QTest::addColumn<int>("rowsAfter"); // rows shown after the Enter
    // Each field is tried with the range box both off and on; "Song" leaves 2 rows, "Bob" leaves
    // 1, and the range fields keep all 3.
    for (bool range : {false, true}) {
        const char *box = range ? "range box on" : "range box off";
        // The filters' Enter loads the first page with the typed filter.
        QTest::newRow(qPrintable(QStringLiteral("title, %1").arg(box)))
            << "lineEdit_title" << range << 2;
        QTest::newRow(qPrintable(QStringLiteral("singer, %1").arg(box)))
            << "lineEdit_singer" << range << 1;
        // The range fields' Enter does nothing at all.
        QTest::newRow(qPrintable(QStringLiteral("start, %1").arg(box)))
            << "lineEdit_start" << range << 3;
        QTest::newRow(qPrintable(QStringLiteral("end, %1").arg(box)))
            << "lineEdit_end" << range << 3;
    }
}

// DELETE must never be what Enter presses: no button is a default one, and
// Enter in each field does only that field's own job.
void TestDialogSongList::enterClicksNoButton() {
    QFETCH(QString, field);
    QFETCH(bool, range);
    QFETCH(int, rowsAfter);
    QVERIFY(
        resetBook({song(1, "Song A", "Ann"), song(2, "Song B", "Bob"), song(3, "Other", "Bo")}));
    openAsImportDoes();
    // The dialog must be exposed before keys are sent, so that Enter reaches a real window the way
    // a user's would.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    // The range box and one tick are set so that an Enter reaching DELETE would have something to
    // delete, which the unchanged numbers would reveal.
    widget<QCheckBox>("checkBox_delete")->setChecked(range);
    table()->item(0, 0)->setCheckState(Qt::Checked);
    QLineEdit *edit = widget<QLineEdit>(qPrintable(field));
    if (field == "lineEdit_title")
        edit->setText("Song");
    else if (field == "lineEdit_singer")
        edit->setText("Bob");
    edit->setFocus();
    ModalAnswerer answer; // any box is a failure
    QTest::keyClick(edit, Qt::Key_Return);
    // Both Return and keypad Enter are sent, since a dialog's default button reacts to either key.
    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
    // done(200) waits up to 200 ms for boxes; an empty seen() proves that none appeared.
    QVERIFY2(answer.done(200), qPrintable(answer.report()));
    QVERIFY(answer.seen().isEmpty());
    QCOMPARE(table()->rowCount(), rowsAfter);
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{1, 2, 3}));
    QVERIFY(dialog->isVisible());
}

// A double-click on a number opens its editor; the click before it must not
// leave the row ticked (a later DELETE by ticks would take it).
void TestDialogSongList::doubleClickedNumberKeepsItsTick() {
    QVERIFY(resetBook({song(1, "A"), song(2, "B"), song(3, "C")}));
    openAsImportDoes();
    QTableWidget *t = table();
    // Row 2 is ticked beforehand so the check also shows that the double-click clears no other
    // tick.
    t->item(2, 0)->setCheckState(Qt::Checked);
    const QPoint number = t->visualRect(t->model()->index(1, 0)).center();
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, number);
    const Qt::CheckState expected[] = {Qt::Unchecked, Qt::Unchecked, Qt::Checked};
    for (int row = 0; row < 3; ++row)
        QCOMPARE(t->item(row, 0)->checkState(), expected[row]);
    // A single click still ticks.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {},
                      t->visualRect(t->model()->index(0, 0)).center());
    QCOMPARE(t->item(0, 0)->checkState(), Qt::Checked);
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{1, 2, 3}));
}

// "Select All" unticks with every fresh page, however the page came.
void TestDialogSongList::selectAllFollowsFreshPages() {
    QVERIFY(resetBook({song(1, "Alpha"), song(2, "Beta", "S", "0001")}));
    openAsImportDoes();
    QCheckBox *all = widget<QCheckBox>("CheckBox_SelectAll");
    // Three ways to a fresh page: the import dialog's reopening, a country change, and Enter in
    // the title field.
    const std::function<void()> reloads[] = {
        [&] { openAsImportDoes(); },
        [&] { widget<QComboBox>("comboBox_country")->setCurrentIndex(1); },
        [&] { QTest::keyClick(widget<QLineEdit>("lineEdit_title"), Qt::Key_Return); },
    };
    for (const auto &reload : reloads) {
        // Select All is ticked again before each reload, so that every path starts from the ticked
        // state.
        all->setChecked(true);
        QVERIFY(table()->rowCount() > 0);
        reload();
        QVERIFY(table()->rowCount() > 0);
        QVERIFY(!all->isChecked());
        for (int row = 0; row < table()->rowCount(); ++row)
            QCOMPARE(table()->item(row, 0)->checkState(), Qt::Unchecked);
    }
}

// The first character of a text: two UTF-16 units beyond U+FFFF.
static QString firstCharacter(const QString &text) {
    // A character beyond U+FFFF is stored as a surrogate pair, so left(2) keeps both units; any
    // other character gives left(1).
    return text.left(text.at(0).isHighSurrogate() ? 2 : 1);
}

void TestDialogSongList::editTitleOrSinger_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    // An apostrophe, and a title equal to a column name, must be stored literally and not be read
    // as SQL.
    QTest::newRow("title with apostrophe") << 1 << "Don't cry" << true;
    QTest::newRow("title equal to a column name") << 1 << "Device" << true;
    QTest::newRow("singer with apostrophe") << 2 << "O'Neil" << true;
    // The song text rule, over the texts every entry point is tried with.
    for (const HostileText &h : hostileTexts()) {
        QTest::addRow("title: %s", h.name) << 1 << h.text << h.accepted;
        QTest::addRow("singer: %s", h.name) << 2 << h.text << h.accepted;
    }
    QTest::newRow("empty title") << 1 << "" << false;
}

void TestDialogSongList::editTitleOrSinger() {
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QVERIFY(resetBook({song(7, "Old title", "Old singer", "0001"), song(8, "Next")}));
    openAsImportDoes();
    ModalAnswerer answer;
    // For a refused text, the expected box quotes songtext_Fault for that field, so the expected
    // message follows the rule itself.
    if (!accepted)
        answer.messageBox(
            "Error",
            "Modify item info fail: the " + QString(column == 1 ? "title " : "singer ") +
                songtext_Fault(text, column == 1 ? SongTextField::Title : SongTextField::Singer),
            "OK", QMessageBox::Critical);
    QVERIFY(editCell(0, column, text));
    QVERIFY2(answer.done(), qPrintable(answer.report()));

    const Row stored = bookfixture::read(db, 7);
    const QString oldText =
        column == 1 ? QStringLiteral("Old title") : QStringLiteral("Old singer");
    // A refused edit must put the old text back in the cell as well as leave it in the book.
    QCOMPARE(cell(0, column), accepted ? text : oldText);
    QCOMPARE(column == 1 ? stored.title : stored.singer, accepted ? text : oldText);
    // A title or singer edit must not touch the stored country code.
    QCOMPARE(stored.nationalCode, QStringLiteral("0001"));
    // An accepted edit rewrites both initials from the first characters of the stored texts; a
    // refused one leaves XX and YY, showing that nothing was written.
    QCOMPARE(stored.titleInitial, accepted ? firstCharacter(stored.title) : QStringLiteral("XX"));
    QCOMPARE(stored.singerInitial, accepted ? firstCharacter(stored.singer) : QStringLiteral("YY"));
    // Song 8 is checked so that the edit is known to have reached only song 7.
    QCOMPARE(bookfixture::read(db, 8).title, QStringLiteral("Next"));
    QVERIFY(dialog->editReady);
}

// A rejected edit started from the keyboard puts back the text its own cell
// had, not that of the cell last pressed with the mouse.
void TestDialogSongList::rejectedEditPutsBackTextOfItsOwnCell() {
    QVERIFY(resetBook({song(1, "First"), song(2, "Second")}));
    openAsImportDoes();
    QTableWidget *t = table();
    const QPoint second = t->visualRect(t->model()->index(1, 1)).center();
    // The mouse press on row 1 stores "Second" as cellTextBeforeEdit; the keyboard edit of row 0
    // that follows must restore "First" instead.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, second);
    QCOMPARE(dialog->cellTextBeforeEdit, QStringLiteral("Second"));

    ModalAnswerer answer;
    answer.messageBox("Error", "Modify item info fail: the title holds a tab (U+0009)");
    QVERIFY(editCell(0, 1, "a\tb", /*fromKeyboard=*/true));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(cell(0, 1), QStringLiteral("First"));
    QCOMPARE(cell(1, 1), QStringLiteral("Second"));
    QCOMPARE(bookfixture::read(db, 1).title, QStringLiteral("First"));
}

void TestDialogSongList::typeNeverChanges() {
    QVERIFY(resetBook({song(1, "A", "S", "0012", "0002"), song(2, "B", "S", "0012", "0003")}));
    openAsImportDoes();
    // The type column still opens an editor, but the shown MTV and CHORUS and the stored 0002 stay
    // as they were.
    QVERIFY(editCell(0, 4, "CDG"));
    QVERIFY(editCell(1, 4, "MTV", true));
    QCOMPARE(cell(0, 4), QStringLiteral("MTV"));
    QCOMPARE(cell(1, 4), QStringLiteral("CHORUS"));
    QCOMPARE(bookfixture::read(db, 1).songType, QStringLiteral("0002"));
    // XX also shows that the row was not written at all.
    QCOMPARE(bookfixture::read(db, 1).titleInitial, QStringLiteral("XX"));
    QVERIFY(dialog->editReady);
}

void TestDialogSongList::countryOfOneRowOrTickedRows() {
    QVERIFY(resetBook({song(1, "a1"), song(2, "b2"), song(3, "c3"), song(4, "d4"), song(5, "e5")}));
    openAsImportDoes();

    // No row ticked: only the changed row.
    rowCombo(1)->setCurrentIndex(1); // Vietnam
    // Choosing Vietnam stores 0001 and rewrites only this row's initials, from "b2" and "S".
    QCOMPARE(bookfixture::read(db, 2).nationalCode, QStringLiteral("0001"));
    QCOMPARE(bookfixture::read(db, 2).titleInitial, QStringLiteral("b"));
    QCOMPARE(bookfixture::read(db, 2).singerInitial, QStringLiteral("S"));
    for (qint64 n : {1, 3, 4, 5})
        QCOMPARE(bookfixture::read(db, n).titleInitial, QStringLiteral("XX"));

    // Rows 1, 3 and 4 ticked; the combo of the unticked row 5 chooses Kids.
    for (int row : {0, 2, 3})
        table()->item(row, 0)->setCheckState(Qt::Checked);
    // Index 8 is Kids; with rows ticked, the choice goes to every ticked row and not to the
    // unticked row whose combo changed, so songs 1, 3 and 4 get 0019 and song 5 keeps 0012.
    rowCombo(4)->setCurrentIndex(8);
    const char *codes[] = {"0019", "0001", "0019", "0019", "0012"};
    for (int n = 1; n <= 5; ++n)
        QCOMPARE(bookfixture::read(db, n).nationalCode, QString::fromLatin1(codes[n - 1]));
    QCOMPARE(bookfixture::read(db, 4).titleInitial, QStringLiteral("d"));
    QCOMPARE(bookfixture::read(db, 5).titleInitial, QStringLiteral("XX"));
    // The page was reloaded: the changed row shows its stored country again.
    QCOMPARE(rowCombo(4)->currentText(), QStringLiteral("English"));
    QCOMPARE(rowCombo(0)->currentText(), QStringLiteral("Kids"));
    QCOMPARE(table()->item(0, 0)->checkState(), Qt::Unchecked);
}

// A code outside the table shows no country; neither the filling nor an edit
// of the row's title changes the stored code.
void TestDialogSongList::unknownCountryShowsNoneAndStays() {
    QVERIFY(resetBook({song(1, "a", "S", "0077"), song(2, "b", "S", "0000")}));
    openAsImportDoes();
    // Code 0077 matches no combo entry, so that combo has no current item (-1); 0000 shows Korea.
    QCOMPARE(rowCombo(0)->currentIndex(), -1);
    QCOMPARE(rowCombo(1)->currentText(), QStringLiteral("Korea"));
    // Filling the combos writes nothing to the book.
    QCOMPARE(bookfixture::read(db, 1).titleInitial, QStringLiteral("XX"));
    QVERIFY(editCell(0, 1, "new"));
    QCOMPARE(bookfixture::read(db, 1).title, QStringLiteral("new"));
    QCOMPARE(bookfixture::read(db, 1).nationalCode, QStringLiteral("0077"));
}

// 123 -> 456 on the first row: the container is rewritten under 456 (the
// export decodes the graphics with the new number's key) and the row follows.
// Keys typed while the table has focus never change a song: letters move to
// a row whose cell starts with them, a click elsewhere writes nothing, and
// only the edit key (or a double-click) opens an editor.
void TestDialogSongList::typedKeysNeverEdit() {
    QVERIFY(resetBook({song(7, "Apple"), song(8, "Banana"), song(9, "Cherry")}));
    // Song 7's header file is read before any keys, so that any rewrite of it would show.
    const QByteArray header7 = readFile(orvPath(7));
    openAsImportDoes();
    // Key clicks need the dialog active and the table focused; QTRY_VERIFY waits until the focus
    // arrives.
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    table()->setFocus();
    QTRY_VERIFY(table()->hasFocus());
    const auto editorOpen = [this] {
        for (QLineEdit *e : table()->viewport()->findChildren<QLineEdit *>())
            if (e->isVisible())
                return true;
        return false;
    };
    ModalAnswerer none; // no box and no file chooser at all

    table()->setCurrentCell(0, 1);
    // Typing "c" moves to the row whose title cell starts with it: row 2, Cherry.
    QTest::keyClicks(table(), "c");
    QCOMPARE(table()->currentRow(), 2); // "Cherry"
    table()->setCurrentCell(0, 1);
    QTest::keyClicks(table(), "x");
    QVERIFY(!editorOpen());
    table()->setCurrentCell(1, 0);
    // Digits typed on a number cell open no editor either, so typing "99" cannot renumber song 8.
    QTest::keyClicks(table(), "99");
    QVERIFY(!editorOpen());
    // Clicking another widget would commit any open editor; the checks after it show that nothing
    // was written.
    QTest::mouseClick(widget<QLineEdit>("lineEdit_title"), Qt::LeftButton);
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{7, 8, 9}));
    QCOMPARE(bookfixture::read(db, 7).title, QStringLiteral("Apple"));
    QCOMPARE(readFile(orvPath(7)), header7);
    QCOMPARE(cell(0, 1), QStringLiteral("Apple"));
    QCOMPARE(cell(1, 0), QStringLiteral("8"));

    // F2 is the table's edit key; it opens the editor, not the PDF.
    table()->setFocus();
    table()->setCurrentCell(0, 1);
    QTest::keyClick(table(), Qt::Key_F2);
    QVERIFY(editorOpen());
    // Escape closes the editor without committing, so the title stays Apple.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY2(none.done(200), qPrintable(none.report()));
    QVERIFY(none.seen().isEmpty());
    QCOMPARE(bookfixture::read(db, 7).title, QStringLiteral("Apple"));
}

// Tab walks every control once, in reading order, and leaves the table at
// once; the rows' country lists are no stops.
void TestDialogSongList::tabReachesEveryControl() {
    QVERIFY(resetBook({song(1, "One"), song(2, "Two")}));
    openAsImportDoes();
    QApplication::setActiveWindow(dialog);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    widget<QComboBox>("comboBox_country")->setFocus();
    QTRY_VERIFY(widget<QComboBox>("comboBox_country")->hasFocus());
    // The list starts and ends at the country combo, so the walk also shows the order wrapping
    // round; the table appears once and no row combo appears.
    const QStringList expected{
        "comboBox_country",        "lineEdit_title",          "lineEdit_singer",
        "SongTableWidget",         "CheckBox_SelectAll",      "pushButton_pre_big",
        "pushButton_pre",          "pushButton_next_small",   "pushButton_next_big",
        "checkBox_delete",         "lineEdit_start",          "lineEdit_end",
        "pushButton_check_delete", "pushButton_check_cancel", "pushButton_duplicates",
        "pushButton_trash",        "pushButton_close",        "comboBox_country"};
    // Each Tab goes to whatever widget holds focus at the time, so a stop inside the table would
    // show in the walked list.
    QStringList walked{QApplication::focusWidget()->objectName()};
    for (int press = 1; press < expected.size(); ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        walked << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(walked, expected);
}

// Long texts are cut by the columns; their tooltips show them whole.
void TestDialogSongList::longTextsHaveTooltips() {
    const QString title(120, QLatin1Char('T'));
    QVERIFY(resetBook({song(1, title, "A singer with a long name")}));
    openAsImportDoes();
    QCOMPARE(table()->item(0, 1)->toolTip(), title);
    QCOMPARE(table()->item(0, 2)->toolTip(), QStringLiteral("A singer with a long name"));
}

void TestDialogSongList::renumberCdg() {
    // The sources are patterned bytes, so the export comparison later detects any byte decoded
    // wrongly.
    const QByteArray audio = patternBytes(40000, 7);
    const QByteArray graphics = patternBytes(9600, 8);
    // Code 0006 is checked after the move to show that the row keeps its fields.
    QVERIFY(resetBook({song(123, "Cdg song", "Singer", "0006"), song(124, "Next")}));
    QVERIFY(copySong(123, 12, audio, graphics));
    const QByteArray before = readFile(orvPath(123));
    openAsImportDoes();

    ModalAnswerer answer;
    answer.messageBox("Song No", "Move song 123 to 456?", "Yes", QMessageBox::Question);
    QVERIFY(editCell(0, 0, "456"));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QVERIFY(!QFileInfo::exists(orvPath(123)));
    const QByteArray after = readFile(orvPath(456));
    // Same size but different bytes: the container is rewritten for 456, not merely renamed.
    QCOMPARE(after.size(), before.size());
    QVERIFY(after != before);
    QVERIFY(!bookfixture::read(db, 123).found);
    const Row moved = bookfixture::read(db, 456);
    QCOMPARE(moved.title, QStringLiteral("Cdg song"));
    QCOMPARE(moved.singer, QStringLiteral("Singer"));
    QCOMPARE(moved.nationalCode, QStringLiteral("0006"));
    // rowSongNo holds the number each table row addresses, and it must follow the move.
    QCOMPARE(dialog->rowSongNo[0], 456);
    QCOMPARE(cell(0, 0), QStringLiteral("456"));

    QString folder;
    const QStringList files = exportSong(456, 12, &folder);
    // The export of 456 gives T-S.cdg and T-S.mp3 equal to the original sources, so the rewritten
    // container still decodes under its new number.
    QCOMPARE(files, (QStringList{"T-S.cdg", "T-S.mp3"}));
    QCOMPARE(readFile(folder + "/T-S.cdg"), graphics);
    QCOMPARE(readFile(folder + "/T-S.mp3"), audio);

    // A later edit of the row addresses the song by its new number.
    QVERIFY(editCell(0, 1, "Renamed"));
    QCOMPARE(bookfixture::read(db, 456).title, QStringLiteral("Renamed"));
}

void TestDialogSongList::renumberVideo() {
    const QByteArray video = patternBytes(50000, 9);
    // Song 321 has type 0002, a video, so the move must take its data file and its header file
    // together.
    QVERIFY(resetBook({song(320, "First"), song(321, "Clip", "S", "0002", "0002")}));
    QVERIFY(copySong(321, 2, video, {}));
    openAsImportDoes();

    ModalAnswerer answer;
    answer.messageBox("Song No", "Move song 321 to 654?", "Yes");
    QVERIFY(editCell(1, 0, "654"));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // Neither file is left under 321, and the data under 654 keeps its full size.
    QVERIFY(!QFileInfo::exists(bmvPath(321)));
    QVERIFY(!QFileInfo::exists(orvPath(321)));
    QVERIFY(QFileInfo::exists(orvPath(654)));
    QCOMPARE(readFile(bmvPath(654)).size(), video.size());
    QVERIFY(!bookfixture::read(db, 321).found);
    QCOMPARE(bookfixture::read(db, 654).title, QStringLiteral("Clip"));
    QCOMPARE(bookfixture::read(db, 654).nationalCode, QStringLiteral("0002"));

    // The extension row moves with the song, so the export has its extension.
    QString folder;
    const QStringList exported = exportSong(654, 2, &folder);
    QCOMPARE(exported.size(), 1);
    QCOMPARE(readFile(folder + "/" + exported.first()), video);
    // The file comes out as .mp4, the extension the song was copied with.
    QCOMPARE(exported.first(), QStringLiteral("T-S.mp4"));
}

void TestDialogSongList::renumberRefused_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("newNumber");
    QTest::addColumn<QString>("move");    // the answer to "Move song ...?" (empty: not asked)
    QTest::addColumn<QString>("boxText"); // the "Error" box after it (empty: none)
    QTest::addColumn<bool>("logged");
    // The three taken-number cases fill in the refused number.
    const QString taken = QStringLiteral("No. %1 is already a song number assigned.");
    // MIDI, CHORUS and TRAINNING are refused before any question is asked, and they add no log
    // line.
    QTest::newRow("MIDI") << "0001"
                          << "456"
                          << ""
                          << "Not CDG OR MTV Type" << false;
    QTest::newRow("CHORUS") << "0003"
                            << "456"
                            << ""
                            << "Not CDG OR MTV Type" << false;
    QTest::newRow("TRAINNING") << "0011"
                               << "456"
                               << ""
                               << "Not CDG OR MTV Type" << false;
    // Zero, non-numbers, negatives and 1000000 are refused without a question, each adding one log
    // line.
    QTest::newRow("zero") << "0012"
                          << "0"
                          << ""
                          << "Edit SongNo Fail" << true;
    QTest::newRow("not a number") << "0012"
                                  << "abc"
                                  << ""
                                  << "Edit SongNo Fail" << true;
    QTest::newRow("negative") << "0012"
                              << "-5"
                              << ""
                              << "Edit SongNo Fail" << true;
    QTest::newRow("too large") << "0012"
                               << "1000000"
                               << ""
                               << "Edit SongNo Fail" << true;
    // A taken number is asked about first and refused afterwards: 130 is a listed song, 140 has
    // files but no row, 800130 is a hidden-range row.
    QTest::newRow("taken by another song") << "0012"
                                           << "130"
                                           << "Yes" << taken.arg(130) << false;
    QTest::newRow("files of a song the book does not list") << "0012"
                                                            << "140"
                                                            << "Yes" << taken.arg(140) << false;
    QTest::newRow("taken by a hidden song") << "0012"
                                            << "800130"
                                            << "Yes" << taken.arg(800130) << false;
    // No, or Return on the question, leaves everything as it was and shows no error box.
    QTest::newRow("move answered No") << "0012"
                                      << "456"
                                      << "No"
                                      << "" << false;
    QTest::newRow("move answered with Return")
        << "0012"
        << "456" << ModalAnswerer::returnKey() << "" << false;
}

// Nothing moves: both songs' files and rows stay, and the row shows (and
// later edits use) the song's real number.
void TestDialogSongList::renumberRefused() {
    QFETCH(QString, type);
    QFETCH(QString, newNumber);
    QFETCH(QString, move);
    QFETCH(QString, boxText);
    QFETCH(bool, logged);
    const QByteArray graphics = patternBytes(4800, 3);
    // Song 125 gets this case's type; 130 and 800130 exist as rows for it to collide with.
    QVERIFY(resetBook(
        {song(125, "Mine", "S", "0012", type), song(130, "Theirs"), song(800130, "Hidden")}));
    QVERIFY(copySong(125, 12, patternBytes(20000, 1), graphics));
    QVERIFY(copySong(130, 12, patternBytes(20000, 2), patternBytes(4800, 4)));
    // resetBook gave 140 no row and copySong enters none, leaving files under a number the book
    // does not list.
    QVERIFY(copySong(140, 12, patternBytes(20000, 5), patternBytes(4800, 6)));
    const QByteArray mine = readFile(orvPath(125));
    const QByteArray theirs = readFile(orvPath(130));
    const QByteArray unlisted = readFile(orvPath(140));
    // Log lines are counted beforehand, so that only the lines the refused renumber adds are
    // compared.
    const int logLines = logText().count('\n');
    openAsImportDoes();

    ModalAnswerer answer;
    if (!move.isEmpty())
        answer.messageBox("Song No", "Move song 125 to " + newNumber + "?", move);
    if (!boxText.isEmpty())
        answer.messageBox("Error", boxText);
    QVERIFY(editCell(0, 0, newNumber));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    QCOMPARE(readFile(orvPath(125)), mine);
    QCOMPARE(readFile(orvPath(130)), theirs);
    QCOMPARE(readFile(orvPath(140)), unlisted);
    QCOMPARE(bookfixture::read(db, 125).title, QStringLiteral("Mine"));
    QCOMPARE(bookfixture::read(db, 130).title, QStringLiteral("Theirs"));
    QCOMPARE(bookfixture::numbers(db), (QVector<qint64>{125, 130, 800130}));
    QCOMPARE(cell(0, 0), QStringLiteral("125"));
    QCOMPARE(dialog->rowSongNo[0], 125);
    const QString log = logText();
    QCOMPARE(log.count('\n') - logLines, logged ? 1 : 0);
    if (logged)
        QVERIFY(log.endsWith("=>ORV_Karaoke_EditSong() Fail\n"));

    // A later title edit must still reach 125 and not 130, proving that the row kept its real
    // number.
    QVERIFY(editCell(0, 1, "Still mine"));
    QCOMPARE(bookfixture::read(db, 125).title, QStringLiteral("Still mine"));
    QCOMPARE(bookfixture::read(db, 130).title, QStringLiteral("Theirs"));
}

void TestDialogSongList::renumberIntoHiddenRange() {
    QVERIFY(resetBook({song(126, "Going"), song(127, "Staying")}));
    QVERIFY(copySong(126, 12, patternBytes(3000, 5), patternBytes(960, 6)));
    openAsImportDoes();
    ModalAnswerer answer;
    answer.messageBox("Song No", "Move song 126 to 800000?", "Yes");
    QVERIFY(editCell(0, 0, "800000"));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // A CDG song may move into the hidden range: the container and row now sit under 800000.
    QVERIFY(QFileInfo::exists(orvPath(800000)));
    QCOMPARE(bookfixture::read(db, 800000).title, QStringLiteral("Going"));

    // <<< reloads the page, and the moved song, now hidden, leaves only 127 listed.
    click("pushButton_pre_big");
    QCOMPARE(table()->rowCount(), 1);
    QCOMPARE(cell(0, 0), QStringLiteral("127"));
}

// A video song is refused the MIDI songs' numbers, as the import refuses
// them: there it would drop out of the list.
void TestDialogSongList::videoNotRenumberedIntoHiddenRange() {
    const QByteArray video = patternBytes(20000, 4);
    QVERIFY(resetBook({song(320, "First"), song(321, "Clip", "S", "0002", "0002")}));
    QVERIFY(copySong(321, 2, video, {}));
    openAsImportDoes();
    ModalAnswerer answer;
    // The video is refused with the number limit message and without the move question.
    answer.messageBox("Error", "the song number limit is 799999", "OK", QMessageBox::Critical);
    QVERIFY(editCell(1, 0, "800000"));
    QVERIFY2(answer.done(), qPrintable(answer.report()));
    // Nothing is created under 800000, and the video stays whole under 321, both in the book and
    // in the table.
    QVERIFY(!QFileInfo::exists(orvPath(800000)));
    QCOMPARE(readFile(bmvPath(321)).size(), video.size());
    QCOMPARE(bookfixture::read(db, 321).title, QStringLiteral("Clip"));
    QCOMPARE(cell(1, 0), QStringLiteral("321"));
}

QTEST_MAIN(TestDialogSongList)
#include "test_dialogsonglist.moc"
