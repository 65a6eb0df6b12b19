// Collects the critical-level lines written while it lives (diagnostic lines
// of the song-file layer), instead of printing them.
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class MessageCapture {
public:
    MessageCapture() {
        lines().clear();
        // The earlier handler is saved so the destructor can put it back.
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture() { qInstallMessageHandler(m_previous); }

    QStringList critical() const {
        QMutexLocker lock(&mutex());
        return lines();
    }

private:
    // Kept in a function-local static because the installed handler is a plain function with no
    // object to reach, so every instance shares it.
    static QStringList &lines() {
        static QStringList l;
        return l;
    }
    static QMutex &mutex() {
        static QMutex m;
        return m;
    }
    // Only critical messages of the default category are kept; all others are dropped, not passed
    // to the earlier handler.
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &msg) {
        if (type != QtCriticalMsg || qstrcmp(context.category, "default") != 0)
            return;
        QMutexLocker lock(&mutex());
        lines().append(msg);
    }

    QtMessageHandler m_previous = nullptr;
};
