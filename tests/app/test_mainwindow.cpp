#include "mainwindow.h"

#include <QComboBox>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void startsWithNone();
};

void TestMainWindow::startsWithNone() {
    MainWindow w;
    auto *combo = w.findChild<QComboBox *>(QStringLiteral("comboBox_device"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 1);
    QCOMPARE(combo->itemText(0), QStringLiteral("NONE"));
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
