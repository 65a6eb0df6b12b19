// Device state calls: start, database path building, close and attach.
#include "core_api.h"

#include <QtTest>
#include <cstring>

namespace {
// Does nothing, so the "no callback" row differs from a valid record only by the null pointer.
void ignoreProgress(int) {}
} // namespace

class TestCoreDevice : public QObject {
    Q_OBJECT
private slots:
    void initializeRejectsBadRecords_data();
    void initializeRejectsBadRecords();
    void openDbRewritesPathBuffer_data();
    void openDbRewritesPathBuffer();
    void closeAndAttach();
};

void TestCoreDevice::initializeRejectsBadRecords_data() {
    QTest::addColumn<bool>("nullRecord");
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<bool>("withCallback");
    // Each row breaks exactly one requirement (record, root, callback) and keeps the other two
    // valid, so the failure code 1 points at that one.
    QTest::newRow("null record") << true << QByteArray("C:/") << true;
    QTest::newRow("empty root") << false << QByteArray() << true;
    QTest::newRow("no callback") << false << QByteArray("C:/") << false;
}

void TestCoreDevice::initializeRejectsBadRecords() {
    QFETCH(bool, nullRecord);
    QFETCH(QByteArray, root);
    QFETCH(bool, withCallback);
    CoreInit init;
    std::memset(&init, 0, sizeof init);
    // The rootPath was zeroed, so the empty row copies nothing and leaves an empty string.
    std::memcpy(init.rootPath, root.constData(), size_t(root.size()));
    init.progress = withCallback ? ignoreProgress : nullptr;
    QCOMPARE(ORV_Karaoke_Initialize(nullRecord ? nullptr : &init), 1);
}

void TestCoreDevice::openDbRewritesPathBuffer_data() {
    QTest::addColumn<QByteArray>("drive");
    QTest::addColumn<QByteArray>("expected");
    // The suffix is appended as is: "C:/" gives a doubled slash, and an empty drive leaves a path
    // starting with "/KARAOKE".
    QTest::newRow("drive letter") << QByteArray("C:/") << QByteArray("C://KARAOKE/ZephraDevice.db");
    QTest::newRow("empty") << QByteArray() << QByteArray("/KARAOKE/ZephraDevice.db");
    QTest::newRow("mount point") << QByteArray("/media/op/KDISK/")
                                 << QByteArray("/media/op/KDISK//KARAOKE/ZephraDevice.db");
}

void TestCoreDevice::openDbRewritesPathBuffer() {
    QFETCH(QByteArray, drive);
    QFETCH(QByteArray, expected);
    char path[2048] = {0};
    std::memcpy(path, drive.constData(), size_t(drive.size()));
    // A null connection pointer fails after the buffer has been rewritten.
    QCOMPARE(ORV_Karaoke_OpenDB(path, nullptr), 1);
    QCOMPARE(QByteArray(path), expected);
    // A null path buffer is refused too.
    QCOMPARE(ORV_Karaoke_OpenDB(nullptr, nullptr), 1);
}

void TestCoreDevice::closeAndAttach() {
    // Closing a null connection is refused with 1.
    QCOMPARE(ORV_Karaoke_CloseDB(nullptr), 1);
    // This pointer is only compared: attach must return 0 and core_AttachedDB must give back the
    // same value, and attaching nullptr must clear it.
    auto *fake = reinterpret_cast<sqlite3 *>(0x1234);
    QCOMPARE(ORV_Karaoke_AttachDB(fake), 0);
    QCOMPARE(core_AttachedDB(), fake);
    QCOMPARE(ORV_Karaoke_AttachDB(nullptr), 0);
    QCOMPARE(core_AttachedDB(), static_cast<sqlite3 *>(nullptr));
}

QTEST_GUILESS_MAIN(TestCoreDevice)
#include "test_core_device.moc"
