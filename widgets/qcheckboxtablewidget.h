// A table whose rows carry a check box in column 0, ticked with the mouse:
// a click on a row's check indicator toggles only that row (the selection,
// the current row and the Shift-click anchor stay where they were), and
// dragging with a button held announces every row the pointer enters through
// hoverIndexChanged, so that the dialog can toggle it.
#pragma once

#include <QPair>
#include <QTableWidget>
#include <QVector>

class QCheckBoxTableWidget : public QTableWidget {
    Q_OBJECT
public:
    explicit QCheckBoxTableWidget(QWidget *parent = nullptr);

    // True when the last mouse press hit a row's check indicator.
    bool isPressedOnCheck() const { return pressedOnCheck; }

    // Checked becomes unchecked; any other state becomes checked.
    void toggleRowCheck(int row);
    // Ticks (or unticks) every row that has an item in column 0.
    void setAllChecks(bool checked);
    // The ticking rule of a click on `row` with the current selection: a
    // single-row range at `row` toggles it; a range whose top is `row` takes
    // the bottom row's state above the bottom; a range whose bottom is `row`
    // takes the top row's state throughout. A Shift-click thus carries the
    // anchor row's state over the whole new selection.
    void applyClickToSelection(int row);
    // Puts back the ticks the last applyClickToSelection changed, when that
    // click was on `row`: the first click of a double-click on a row is no
    // tick. False when there was nothing to put back.
    bool revertClickOn(int row);

    int hoverRow = 0;
    int lastHoverRow = -1;
    bool pressedOnCheck = false;

signals:
    void hoverIndexChanged(int nRow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The indicator band of `row`'s column-0 cell contains `pos`.
    bool onIndicator(int row, const QPoint &pos) const;

    int checkPressRow_ = -1; // row whose indicator the button went down on
    // The ticks before the last click's rule was applied: row and state.
    int lastClickRow_ = -1;
    QVector<QPair<int, Qt::CheckState>> lastClickTicks_;
};
