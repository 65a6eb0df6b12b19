// The check-box table: ticking by click, Shift-click, indicator press and
// drag, on a real widget on the offscreen platform.
#include "qcheckboxtablewidget.h"

#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

// Each test gets a fresh eight-row, one-column table from init, which cleanup deletes, so ticks,
// selection and any remembered click never carry from one test into the next.
class TestCheckBoxTable : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clickAndShiftClick_data();
    void clickAndShiftClick();
    void indicatorPressTogglesOnlyThatRow();
    void indicatorLeavesTheShiftClickAnchor_data();
    void indicatorLeavesTheShiftClickAnchor();
    void clickRevertedByItsDoubleClick();
    void pressOnEmptySpaceChangesNothing();
    void dragTogglesEveryRowEntered();
    void selectAll();

private:
    // Press and release on `row`, outside the indicator band.
    void clickRow(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // The press lands at the row's vertical centre, 60 pixels into the cell; the 300-pixel
        // column width set in init keeps that point inside column 0.
        const QRect r = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, mods,
                          QPoint(r.left() + 60, r.center().y()));
    }
    // The x coordinate is half the style's indicator width from the cell's left edge: with a width
    // of 16, the press falls 8 pixels in, inside the check box.
    QPoint indicatorPoint(int row) const {
        const QRect r = table->visualRect(table->model()->index(row, 0));
        const int w = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table);
        return QPoint(r.left() + w / 2, r.center().y());
    }
    // Rows come out in ascending order joined by commas, and as an empty string when none is
    // ticked, so they compare directly with the expected strings of the data tables.
    QString checkedRows() const {
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 0)->checkState() == Qt::Checked)
                rows << QString::number(row);
        return rows.join(QLatin1Char(','));
    }

    // Owned by the test between init and cleanup.
    QCheckBoxTableWidget *table = nullptr;
};

void TestCheckBoxTable::init() {
    table = new QCheckBoxTableWidget;
    table->setColumnCount(1);
    table->setRowCount(8);
    // Extended selection of whole rows lets a Shift-click select a range, and no edit triggers
    // keeps a click from opening an editor on the item.
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setColumnWidth(0, 300);
    for (int row = 0; row < 8; ++row) {
        auto *item = new QTableWidgetItem(QStringLiteral("Song %1 - Singer").arg(row));
        // Without the user-checkable flag the item would show no indicator to press.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        table->setItem(row, 0, item);
    }
    // The dialogs' wiring: a click applies the ticking rule unless the
    // press hit an indicator; a drag toggles each row entered.
    connect(table, &QTableWidget::cellClicked, table, [this](int row, int) {
        // The check is made when cellClicked fires, so an indicator press never reaches the
        // ticking rule.
        if (!table->isPressedOnCheck())
            table->applyClickToSelection(row);
    });
    // Each announced row flips its own tick, whatever its state was.
    connect(table, &QCheckBoxTableWidget::hoverIndexChanged, table,
            [this](int row) { table->toggleRowCheck(row); });
    table->resize(400, 400);
    table->show();
    // Waits until the table is exposed, so that visualRect and the mouse events refer to rows
    // actually laid out.
    QVERIFY(QTest::qWaitForWindowExposed(table));
}

void TestCheckBoxTable::cleanup() {
    delete table;
    table = nullptr;
}

void TestCheckBoxTable::clickAndShiftClick_data() {
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("expected");
    // Clicking 2 ticks it, and Shift-clicking 5 ticks the whole range 2 to 5; the reverse order
    // gives the same range.
    QTest::newRow("click 2, shift-click 5") << QString() << 2 << 5 << "2,3,4,5";
    QTest::newRow("click 5, shift-click 2") << QString() << 5 << 2 << "2,3,4,5";
    QTest::newRow("unticks the same way") << "2,3,4,5" << 2 << 5 << "";
    // A second of -1 means no Shift-click: the click on 3 adds row 3 and leaves row 0 ticked.
    QTest::newRow("one row only") << "0" << 3 << -1 << "0,3";
}

void TestCheckBoxTable::clickAndShiftClick() {
    QFETCH(QString, initial);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, expected);
    // SkipEmptyParts keeps an empty initial string from ticking anything.
    for (const QString &row : initial.split(QLatin1Char(','), Qt::SkipEmptyParts))
        table->item(row.toInt(), 0)->setCheckState(Qt::Checked);
    clickRow(first);
    if (second >= 0)
        clickRow(second, Qt::ShiftModifier);
    QCOMPARE(checkedRows(), expected);
}

void TestCheckBoxTable::indicatorPressTogglesOnlyThatRow() {
    clickRow(1);
    QCOMPARE(checkedRows(), QStringLiteral("1"));
    // The selection is kept so the test can show that indicator presses leave it unchanged.
    const auto selectionBefore = table->selectionModel()->selectedRows();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, indicatorPoint(4));
    // The flag still reports the last press after its release.
    QVERIFY(table->isPressedOnCheck());
    QCOMPARE(checkedRows(), QStringLiteral("1,4"));
    QCOMPARE(table->selectionModel()->selectedRows(), selectionBefore);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, indicatorPoint(4));
    QCOMPARE(checkedRows(), QStringLiteral("1"));
    // The selected row's own indicator: only its tick changes.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, indicatorPoint(1));
    QCOMPARE(checkedRows(), QString());
    QCOMPARE(table->selectionModel()->selectedRows(), selectionBefore);
}

void TestCheckBoxTable::indicatorLeavesTheShiftClickAnchor_data() {
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("boxed");
    QTest::addColumn<int>("shifted");
    QTest::addColumn<QString>("expected");
    // The ticked box lies beyond the Shift-clicked row, then between.
    QTest::newRow("box below") << 1 << 7 << 4 << "1,2,3,4,7";
    QTest::newRow("box inside the range") << 1 << 3 << 5 << "1,2,3,4,5";
    QTest::newRow("box above, Shift-click above") << 5 << 0 << 2 << "0,2,3,4,5";
}

void TestCheckBoxTable::indicatorLeavesTheShiftClickAnchor() {
    QFETCH(int, anchor);
    QFETCH(int, boxed);
    QFETCH(int, shifted);
    QFETCH(QString, expected);
    clickRow(anchor);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, indicatorPoint(boxed));
    QCOMPARE(table->currentRow(), anchor);
    clickRow(shifted, Qt::ShiftModifier);
    QCOMPARE(checkedRows(), expected);
    const auto selected = table->selectionModel()->selectedRows();
    // The selection spans anchor to shifted inclusive: from 1 to 4 that is 4 rows.
    QCOMPARE(selected.size(), qAbs(shifted - anchor) + 1);
}

void TestCheckBoxTable::clickRevertedByItsDoubleClick() {
    table->item(6, 0)->setCheckState(Qt::Checked);
    clickRow(2);
    QCOMPARE(checkedRows(), QStringLiteral("2,6"));
    // Another row's double-click leaves the click alone.
    QVERIFY(!table->revertClickOn(3));
    QCOMPARE(checkedRows(), QStringLiteral("2,6"));
    QVERIFY(table->revertClickOn(2));
    QCOMPARE(checkedRows(), QStringLiteral("6"));
    // Once only: a later double-click finds nothing to put back.
    QVERIFY(!table->revertClickOn(2));
    QCOMPARE(checkedRows(), QStringLiteral("6"));

    // A Shift-click's range comes back whole.
    table->item(2, 0)->setCheckState(Qt::Checked);
    clickRow(4, Qt::ShiftModifier);
    QCOMPARE(checkedRows(), QStringLiteral("2,3,4,6"));
    QVERIFY(table->revertClickOn(4));
    QCOMPARE(checkedRows(), QStringLiteral("2,6"));
}

void TestCheckBoxTable::pressOnEmptySpaceChangesNothing() {
    clickRow(2);
    const auto selectionBefore = table->selectionModel()->selectedRows();
    const QRect last = table->visualRect(table->model()->index(7, 0));
    // A point 40 pixels below the last row lies in the viewport's empty space, within the
    // 400-pixel height set in init.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(last.left() + 60, last.bottom() + 40));
    QVERIFY(!table->isPressedOnCheck());
    QCOMPARE(checkedRows(), QStringLiteral("2"));
    QCOMPARE(table->selectionModel()->selectedRows(), selectionBefore);
}

void TestCheckBoxTable::dragTogglesEveryRowEntered() {
    QSignalSpy spy(table, &QCheckBoxTableWidget::hoverIndexChanged);
    table->item(3, 0)->setCheckState(Qt::Checked);
    const auto selectionBefore = table->selectionModel()->selectedRows();
    auto pointOf = [this](int row) {
        const QRect r = table->visualRect(table->model()->index(row, 0));
        return QPoint(r.left() + 60, r.center().y());
    };
    // Moves with the left button held, as a drag from row 1 down to row 4.
    for (int row = 1; row <= 4; ++row) {
        // No button changes, but the left button is held, as in the middle of a drag.
        QMouseEvent move(QEvent::MouseMove, pointOf(row), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        // A second move inside the same row announces nothing.
        QApplication::sendEvent(table->viewport(), &move);
    }
    // Four rows entered give four announcements; each row's repeated move is not counted.
    QCOMPARE(spy.count(), 4);
    // Rows 1, 2 and 4 were unticked and get ticked, while row 3 was ticked and gets unticked.
    QCOMPARE(checkedRows(), QStringLiteral("1,2,4"));
    QCOMPARE(table->selectionModel()->selectedRows(), selectionBefore);
    // The last announced row is remembered: a new drag starting on it does
    // not toggle it until the pointer has left and come back.
    QMouseEvent again(QEvent::MouseMove, pointOf(4), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &again);
    QCOMPARE(checkedRows(), QStringLiteral("1,2,4"));
}

void TestCheckBoxTable::selectAll() {
    table->setAllChecks(true);
    QCOMPARE(checkedRows(), QStringLiteral("0,1,2,3,4,5,6,7"));
    table->setAllChecks(false);
    QCOMPARE(checkedRows(), QString());
}

// Needs the full QApplication, since the test drives a real widget.
QTEST_MAIN(TestCheckBoxTable)
#include "test_checkboxtable.moc"
