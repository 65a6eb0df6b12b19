#include "makeforderdialog.h"
#include "ui_makeforderdialog.h"

#include "devicetree.h"
#include "errorlog.h"

#include <QApplication>
#include <QMessageBox>

MakeForderDialog::MakeForderDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::MakeForderDialog) {
    ui->setupUi(this);
}

MakeForderDialog::~MakeForderDialog() {
    delete ui;
}

// OK: the form's connection has already accepted (and hidden) the dialog;
// the tree is built before the caller's exec() returns. A folder that cannot
// be created turns the result into Rejected, so the caller does not take the
// disk for prepared.
void MakeForderDialog::on_buttonBox_accepted() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const FolderTreeReport report = buildFolderTree(rootPath);
    QApplication::restoreOverrideCursor();
    if (report.failed.isEmpty())
        return;
    setResult(QDialog::Rejected);
    QString text = QStringLiteral("Cannot create the folder %1").arg(report.failed.first());
    if (report.failed.size() > 1)
        text += QStringLiteral(" (and %1 more)").arg(report.failed.size() - 1);
    ErrorLog(text);
    QMessageBox::critical(nullptr, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void MakeForderDialog::on_buttonBox_rejected() {}
