// The song book dialog: the songs of the device's book one page of 100 at a
// time, filtered by country, title and singer; ticks, in-table editing of
// titles, singers, countries and numbers, deletion and export of songs and
// the song list file. The statements and the paging arithmetic live in
// songbook.h; this class turns their results into the table and the messages.
#pragma once

#include <QAbstractItemView>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <QVector>
#include <functional>
#include <memory>

struct sqlite3;
struct ExportHooks;
struct RunHooks;
struct ExportResult;
class RunGuard;

namespace Ui {
class DialogSongList;
}

class DialogSongList : public QDialog {
    Q_OBJECT
public:
    explicit DialogSongList(QWidget *parent = nullptr);
    ~DialogSongList() override;

    void setDatabase(sqlite3 *db) { database_ = db; }
    sqlite3 *database() const { return database_; }

    // Fills the table with the page after `offset` matching songs for the
    // country name (or "All") and the filter texts, and updates totalCount and
    // the page counters. Does not change pageOffset, countryText or the filters.
    void loadSongPage(qint64 offset, const QString &country, const QString &title,
                      const QString &singer);
    // Clears the filter fields and the stored filters and shows the first
    // page of every song (the song book opened from the import dialog).
    void showAllSongs();
    // The number of songs matching national code `code` (99: all countries)
    // and the stored filters, as text; stored in totalCount when the count ran.
    QString countSongs(int code);

    bool eventFilter(QObject *watched, QEvent *event) override;
    // Closing (CLOSE, the close button, Escape) during a deletion or an
    // export stops it as CANCEL does; the dialog stays until the run has
    // ended.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

public:
    // Root of the song folders: the drive text chosen in the main window.
    QString deviceRoot;
    // Matching songs before the first row shown.
    qint64 pageOffset = 0;
    // Song number of each row as loaded (and as renumbered since).
    qint32 rowSongNo[100] = {};
    // National code of each row as loaded (-1 when the stored text is none).
    int rowNationalCode[100] = {};
    QString totalCount;
    QString countryText = QStringLiteral("All");
    QString titleFilter;
    QString singerFilter;
    // No handler that changes the table or the book is running.
    bool editReady = false;
    // A page load is running (the import dialog sets it before its own load).
    bool loading = false;
    // A deletion is running: cell edits are ignored meanwhile.
    bool deleting = false;
    // CANCEL was pressed during a deletion or an export.
    bool stopRequested = false;
    // The number the song being edited has in the book before the edit.
    QString previousSongNo;
    // The text of the title, singer or type cell when its edit began.
    QString cellTextBeforeEdit;
    // Refreshes the progress bars while a deletion or export runs.
    QTimer progressTimer;

private slots:
    void on_comboBox_country_currentIndexChanged(const QString &text);
    void on_pushButton_check_delete_clicked();
    void EditSongInfo(const QString &songNo, const QString &title, const QString &singer,
                      const QString &country, const QString &songType);
    void on_pushButton_pre_clicked();
    void on_pushButton_pre_big_clicked();
    void on_pushButton_next_big_clicked();
    void on_SongTableWidget_cellClicked(int row, int column);
    void on_SongTableWidget_cellChanged(int row, int column);
    void EditCountry();
    void updatePG();
    void on_lineEdit_title_returnPressed();
    void on_lineEdit_singer_editingFinished();
    void on_pushButton_next_small_clicked();
    void on_pushButton_close_clicked();
    void pushButton_check_Export_clicked();
    void on_pushButton_check_cancel_clicked();
    QString cellTextFault(int column, const QString &text);
    void on_SongTableWidget_cellPressed(int row, int column);
    void on_lineEdit_title_editingFinished();
    void on_lineEdit_singer_returnPressed();
    void tableWidget_HoverIndexChanged(int nRow);
    void on_CheckBox_SelectAll_stateChanged(int state);
    // F1: saves the song list file.
    void downloadSongList();
    // Ctrl+P (and F2 from a filter field): saves the printable song book of the current filters
    // (dialogsonglist_book.cpp).
    void saveSongBook();
    // TRASH: the Trash window; the page is read again when songs came back
    // (dialogsonglist_files.cpp).
    void openTrash();
    // DUPLICATES: the Duplicates window; the page is read again when songs
    // went to the trash (dialogsonglist_files.cpp).
    void openDuplicates();

private:
    // Loads the page at `offset` with the filter combo's country and the
    // stored filters, as the navigation buttons do.
    void navigateTo(qint64 offset);
    // False for the page click that ends a cell edit (editReady false): that
    // click only makes the buttons ready again.
    bool pageClickAllowed();
    // The number of songs of the country chosen in the combo box and the filters.
    qint64 countSelectedCountry();
    // Writes one row's metadata (the work of EditSongInfo, without touching
    // editReady) and tells the operator when it fails. True when written.
    bool writeSongInfo(const QString &songNo, const QString &title, const QString &singer,
                       int nationalCode);
    void renumberRow(int row);
    // Puts the song's number as the book has it back into the row.
    void restoreSongNo(int row, const QString &songNo);
    // National code of the row's country combo; the row's stored code when
    // the combo shows no country.
    int rowCountryCode(int row) const;
    QString cellText(int row, int column) const;
    // Puts `text` into a cell without it counting as an edit.
    void putBack(int row, int column, const QString &text);

    Ui::DialogSongList *ui;
    sqlite3 *database_ = nullptr;

    // ---- Deletion, export and the song list file (dialogsonglist_files.cpp) ----
public:
    // Folder chosen for the last export; the ticked-rows export starts there.
    QString exportDir;

private:
    struct TickedRow {
        int row;
        int songNo;
        QString typeText;
    };
    // The ticked rows among the first 100 of the table.
    QVector<TickedRow> tickedRows() const;
    void deleteRange();
    void deleteTicked();
    // Reloads the page in place after a deletion, the view where it was;
    // the row where firstTicked was becomes current (none for -1).
    void finishDeletion(int firstTicked);
    // F7 (deletion true) and F8: the songs of the range fields when
    // checkBox_delete is ticked, else the ticked rows; nothing while a
    // deletion or an export runs.
    void runFileWork(bool deletion);
    // The hooks of a run from the dialog: events are processed between steps,
    // CANCEL stops the run, and `progress` gets the songs done so far.
    RunHooks runHooks(const std::function<void(int done)> &progress);
    // Start and end of a deletion (deletion true) or an export.
    void startRun(bool deletion);
    void endRun();
    void exportRange();
    void exportTicked();
    ExportHooks exportHooks();
    // The folder chooser; the choice goes into exportDir. False when cancelled.
    bool chooseExportDir(const QString &start);
    // Counters, cursor and the closing message of an export.
    void endExport(const ExportResult &result);
    // The range fields' count; a statement that cannot be prepared is told
    // and counts as 0.
    int countSongsInRange(int first, int last);
    void showWaitCursor();
    void restoreCursor();
    // Opens (true) or closes the table's editors and the rows' country combos.
    void setEditingEnabled(bool enabled);
    // True while a deletion, an export or the song list file runs: DELETE,
    // F8 and F1 wait until it has ended.
    bool fileWorkRunning_ = false;
    bool waitCursor_ = false;
    QAbstractItemView::EditTriggers savedEditTriggers_;
    // Marks a deletion or export as a run in progress for the main window.
    std::unique_ptr<RunGuard> runGuard_;
};
