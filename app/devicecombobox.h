// Combo box that announces that its list is about to open, so that the main
// window can refill the drive list first.
#pragma once

#include <QComboBox>

class DeviceComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void PopupSignal();
};
