#include "errorlog.h"

#include <QDateTime>
#include <QFile>
#include <QMessageBox>
#include <QTextStream>

bool ErrorLog_Append(const QString &text, QString *error) {
    QFile file(QStringLiteral("log.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(QStringLiteral("[yyyy-MM-dd][HH:mm:ss]")) << "=>"
        << text << '\n';
    out.flush();
    file.close();
    return true;
}

void ErrorLog(const QString &text) {
    QString error;
    if (!ErrorLog_Append(text, &error))
        QMessageBox::information(nullptr, QStringLiteral("error"), error);
}
