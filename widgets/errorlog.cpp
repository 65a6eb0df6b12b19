#include "errorlog.h"

#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>

void ErrorLog(const QString &text) {
    QFile file(QStringLiteral("log.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        QMessageBox::information(nullptr, QStringLiteral("error"), file.errorString());
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd][HH:mm:ss]")) << "=>"
        << text << '\n';
    out.flush();
    file.close();
}
