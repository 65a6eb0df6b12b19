// A table whose rows carry a check box in column 0, ticked with the mouse:
// a press on a row's check indicator toggles only that row (the selection
// stays), and dragging with a button held announces every row the pointer
// enters through hoverIndexChanged, so that the dialog can toggle it.
#pragma once

#include <QTableWidget>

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

    int hoverRow = 0;
    int lastHoverRow = -1;
    bool pressedOnCheck = false;

signals:
    void hoverIndexChanged(int nRow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
};
