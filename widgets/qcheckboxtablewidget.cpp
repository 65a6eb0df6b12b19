#include "qcheckboxtablewidget.h"

#include <QMouseEvent>
#include <QStyle>

QCheckBoxTableWidget::QCheckBoxTableWidget(QWidget *parent) : QTableWidget(parent) {}

void QCheckBoxTableWidget::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) {
        // Empty space below the rows neither selects nor deselects.
        pressedOnCheck = false;
        return;
    }
    const QRect cell = visualRect(model()->index(index.row(), 0));
    const int indicator = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
    const QRect band(cell.left(), cell.top(), indicator, cell.height());
    if (band.contains(event->pos())) {
        // The item delegate toggles the check when the button is released
        // over the indicator; the view must see the press for that, but the
        // selection must not change, so it sees it with selection off.
        pressedOnCheck = true;
        const SelectionMode mode = selectionMode();
        setSelectionMode(NoSelection);
        QTableWidget::mousePressEvent(event);
        setSelectionMode(mode);
        return;
    }
    pressedOnCheck = false;
    QTableWidget::mousePressEvent(event);
}

void QCheckBoxTableWidget::mouseMoveEvent(QMouseEvent *event) {
    // Without mouse tracking this runs only while a button is held. The move
    // is not passed on, so a drag never extends the selection.
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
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
