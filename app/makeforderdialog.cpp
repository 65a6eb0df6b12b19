#include "makeforderdialog.h"
#include "ui_makeforderdialog.h"

#include "devicetree.h"
#include "errorlog.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

MakeForderDialog::MakeForderDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui::MakeForderDialog) {
    ui->setupUi(this);
}

MakeForderDialog::~MakeForderDialog() {
    delete ui;
}

void MakeForderDialog::showEvent(QShowEvent *event) {
    // The drive, cut in the middle when long, and whole in the tooltip.
    const QString drive = QDir::toNativeSeparators(rootPath);
    QFont small = ui->label->font();
    small.setPointSize(10);
    const QString shown =
        QFontMetrics(small).elidedText(drive, Qt::ElideMiddle, ui->label->width() - 8);
    ui->label->setText(QStringLiteral("MAKE THE KARAOKE DEVICE?<br><span style=\"font-size:10pt\">"
                                      "%1</span>")
                           .arg(shown.toHtmlEscaped()));
    ui->label->setTextFormat(Qt::RichText);
    ui->label->setToolTip(drive);
    // Enter answers Cancel: a disk is prepared only by a deliberate OK.
    QPushButton *ok = ui->buttonBox->button(QDialogButtonBox::Ok);
    QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel);
    ok->setAutoDefault(false);
    ok->setDefault(false);
    cancel->setAutoDefault(true);
    cancel->setDefault(true);
    cancel->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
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
