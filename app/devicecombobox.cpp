/*
 * Emits PopupSignal before the list opens, so a connected slot can refill the entries first. It
 * also paints the closed box itself, so the current text is cut in the middle to fit the edit
 * field.
 */
#include "devicecombobox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>

void DeviceComboBox::showPopup() {
    emit PopupSignal();
    view()->setTextElideMode(Qt::ElideMiddle);
    QComboBox::showPopup();
}

void DeviceComboBox::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect text =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // An icon takes its width plus 4 more pixels from the field: for example, a 200-pixel field
    // with a 16-pixel icon leaves 180 pixels for the text.
    const int room = text.width() - (option.currentIcon.isNull() ? 0 : iconSize().width() + 4);
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, room);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
