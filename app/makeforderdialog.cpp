#include "makeforderdialog.h"
#include "ui_makeforderdialog.h"

MakeForderDialog::MakeForderDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::MakeForderDialog) {
    ui->setupUi(this);
}

MakeForderDialog::~MakeForderDialog() {
    delete ui;
}

void MakeForderDialog::on_buttonBox_accepted() {}

void MakeForderDialog::on_buttonBox_rejected() {}
