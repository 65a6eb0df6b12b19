/*
 * Keeps presses on a row's column-0 check indicator away from QTableWidget's selection handling,
 * and toggles that tick on release only when the left button comes up over the same row's
 * indicator. Other presses, and the releases after them, reach the base class as usual;
 * pressedOnCheck, set on every press, decides which path the release takes. Moves with a button
 * held report each newly entered row through hoverIndexChanged and are never forwarded.
 * applyClickToSelection snapshots every tick before applying its rule, and revertClickOn restores
 * that snapshot once, for the same row.
 */
#include "qcheckboxtablewidget.h"

#include <QMouseEvent>
#include <QStyle>

QCheckBoxTableWidget::QCheckBoxTableWidget(QWidget *parent) : QTableWidget(parent) {}

bool QCheckBoxTableWidget::onIndicator(int row, const QPoint &pos) const {
    // The band is the cell's left PM_IndicatorWidth pixels at full height: with a width of 13 and
    // a cell starting at x=0, x from 0 to 12 counts as a hit.
    const QRect cell = visualRect(model()->index(row, 0));
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    return QRect(cell.left(), cell.top(), indicator, cell.height()).contains(pos);
}

void QCheckBoxTableWidget::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->pos());
    // Cleared on every press, so a release can never toggle a row recorded by an earlier press.
    checkPressRow_ = -1;
    if (!index.isValid()) {
        // Empty space below the rows neither selects nor deselects.
        pressedOnCheck = false;
        return;
    }
    if (onIndicator(index.row(), event->pos())) {
        // The view never sees this press: it would make the row current and
        // move the anchor of the next Shift-click there. The tick toggles
        // when the button is released over the same indicator.
        pressedOnCheck = true;
        // Presses with other buttons on an indicator are still swallowed, but their release
        // toggles nothing.
        if (event->button() == Qt::LeftButton)
            checkPressRow_ = index.row();
        event->accept();
        return;
    }
    pressedOnCheck = false;
    QTableWidget::mousePressEvent(event);
}

void QCheckBoxTableWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (!pressedOnCheck) {
        QTableWidget::mouseReleaseEvent(event);
        return;
    }
    const int row = checkPressRow_;
    checkPressRow_ = -1;
    const QModelIndex index = indexAt(event->pos());
    // Dragging off the indicator, or onto another row, before release cancels the tick.
    if (row >= 0 && event->button() == Qt::LeftButton && index.isValid() && index.row() == row &&
        onIndicator(row, event->pos())) {
        QTableWidgetItem *cell = item(row, 0);
        if (cell && (cell->flags() & Qt::ItemIsUserCheckable) &&
            (cell->flags() & Qt::ItemIsEnabled))
            toggleRowCheck(row);
    }
    event->accept();
}

void QCheckBoxTableWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    // The second press of a double-click on an indicator is one more tick.
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && onIndicator(index.row(), event->pos())) {
        // Treated as a fresh press, so the release that follows toggles once more.
        mousePressEvent(event);
        return;
    }
    QTableWidget::mouseDoubleClickEvent(event);
}

void QCheckBoxTableWidget::mouseMoveEvent(QMouseEvent *event) {
    // Without mouse tracking this runs only while a button is held. The move
    // is not passed on, so a drag never extends the selection.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // lastHoverRow starts at -1, so the first move over row 0 still emits.
    hoverRow = index.row();
    if (hoverRow != lastHoverRow) {
        emit hoverIndexChanged(hoverRow);
        lastHoverRow = hoverRow;
    }
}

void QCheckBoxTableWidget::toggleRowCheck(int row) {
    QTableWidgetItem *cell = item(row, 0);
    if (!cell)
        return;
    cell->setCheckState(cell->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void QCheckBoxTableWidget::setAllChecks(bool checked) {
    for (int row = 0; row < rowCount(); ++row) {
        if (QTableWidgetItem *cell = item(row, 0))
            cell->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
}

void QCheckBoxTableWidget::applyClickToSelection(int row) {
    lastClickRow_ = row;
    lastClickTicks_.clear();
    for (int r = 0; r < rowCount(); ++r)
        if (const QTableWidgetItem *cell = item(r, 0))
            lastClickTicks_.append({r, cell->checkState()});
    // Example: rows 2 to 5 are selected. A click on row 2 gives rows 2 to 4 the state of row 5; a
    // click on row 5 gives rows 2 to 5 the state of row 2; a click on row 3 leaves the range
    // alone.
    for (const QTableWidgetSelectionRange &range : selectedRanges()) {
        const int top = range.topRow();
        const int bottom = range.bottomRow();
        if (row == top && row == bottom) {
            toggleRowCheck(row);
        } else if (row == top) {
            const QTableWidgetItem *last = item(bottom, 0);
            const Qt::CheckState state = last ? last->checkState() : Qt::Unchecked;
            for (int r = top; r < bottom; ++r)
                if (QTableWidgetItem *cell = item(r, 0))
                    cell->setCheckState(state);
        } else if (row == bottom) {
            const QTableWidgetItem *first = item(top, 0);
            const Qt::CheckState state = first ? first->checkState() : Qt::Unchecked;
            for (int r = top; r <= bottom; ++r)
                if (QTableWidgetItem *cell = item(r, 0))
                    cell->setCheckState(state);
        }
    }
}

bool QCheckBoxTableWidget::revertClickOn(int row) {
    // The snapshot is cleared after use, so a second call for the same row returns false.
    if (row != lastClickRow_ || lastClickTicks_.isEmpty())
        return false;
    for (const auto &tick : lastClickTicks_) {
        // Rows removed since the snapshot return no item and are skipped.
        QTableWidgetItem *cell = item(tick.first, 0);
        if (cell && cell->checkState() != tick.second)
            cell->setCheckState(tick.second);
    }
    lastClickRow_ = -1;
    lastClickTicks_.clear();
    return true;
}
