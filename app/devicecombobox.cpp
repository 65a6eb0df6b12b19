#include "devicecombobox.h"

void DeviceComboBox::showPopup() {
    emit PopupSignal();
    QComboBox::showPopup();
}
