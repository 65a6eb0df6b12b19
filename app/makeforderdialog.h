// Asks whether to prepare the chosen drive's KARAOKE folder tree; the
// question names the drive and Cancel is its default answer.
#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class MakeForderDialog;
}

class MakeForderDialog : public QDialog {
    Q_OBJECT
public:
    explicit MakeForderDialog(QWidget *parent = nullptr);
    ~MakeForderDialog() override;

    QString rootPath;

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void on_buttonBox_accepted();
    void on_buttonBox_rejected();

private:
    Ui::MakeForderDialog *ui;
};
