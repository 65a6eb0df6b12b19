// Combo box that announces that its list is about to open, so that the main
// window can refill the drive list first. A drive path wider than the box is
// cut in the middle with a mark ("/media/us…label/"), so that its start and
// its end stay readable.
#pragma once

#include <QComboBox>

class DeviceComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent *event) override;

signals:
    void PopupSignal();
};
