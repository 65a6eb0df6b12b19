// The pacing of a run's hooks: a run of many quick steps tells its progress
// and processes events a few dozen times a second, never once per step, and
// always tells the final count; the stop request is looked at every time.
#include "runcontrol.h"

#include <QThread>
#include <QtTest>

class TestRunControl : public QObject {
    Q_OBJECT
private slots:
    void manyQuickStepsAreToldByTime();
    void slowStepsAreEachTold();
    void nothingToCountTellsNothing();
    void stopIsLookedAtEveryTime();
    void zeroIntervalTellsEveryStep();
};

void TestRunControl::manyQuickStepsAreToldByTime() {
    QList<std::int64_t> told;
    int idles = 0;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t done, std::int64_t total) {
        QCOMPARE(total, std::int64_t(100000));
        told << done;
    };
    hooks.keepResponsive = [&]() { ++idles; };
    RunPacer pacer(hooks, 100000);
    for (std::int64_t done = 0; done < 100000; ++done)
        pacer.step(done);
    pacer.finish(100000);
    pacer.finish(100000); // told once
    // A step costs nanoseconds here: one report at the start and the end,
    // and one per interval that passed between them.
    QVERIFY2(told.size() < 100, qPrintable(QString::number(told.size())));
    QCOMPARE(told.first(), std::int64_t(0));
    QCOMPARE(told.last(), std::int64_t(100000));
    QCOMPARE(told.count(100000), 1);
    QCOMPARE(idles, told.size() - 1);
}

void TestRunControl::slowStepsAreEachTold() {
    QList<std::int64_t> told;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t done, std::int64_t) { told << done; };
    RunPacer pacer(hooks, 3);
    for (std::int64_t done = 0; done < 3; ++done) {
        pacer.step(done);
        QThread::msleep(RunPacer::interval().count() + 5);
    }
    pacer.finish(3);
    QCOMPARE(told, (QList<std::int64_t>{0, 1, 2, 3}));
}

void TestRunControl::nothingToCountTellsNothing() {
    int told = 0;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t, std::int64_t) { ++told; };
    RunPacer pacer(hooks);
    pacer.step(0);
    pacer.finish(0);
    QCOMPARE(told, 0);
    // Empty hooks: nothing is called, nothing is asked.
    RunPacer quiet(RunHooks{}, 5);
    quiet.step(1);
    quiet.poll();
    quiet.finish(5);
    QVERIFY(!quiet.stop());
    QCOMPARE(int(quiet.decide({}).answer), int(RunAnswer::Overwrite));
}

void TestRunControl::stopIsLookedAtEveryTime() {
    int looks = 0;
    RunHooks hooks;
    hooks.stopRequested = [&]() { return ++looks >= 3; };
    RunPacer pacer(hooks, 10);
    QVERIFY(!pacer.stop());
    QVERIFY(!pacer.stop());
    QVERIFY(pacer.stop());
    QVERIFY(pacer.stop()); // a look, not a take
    QCOMPARE(looks, 4);
}

void TestRunControl::zeroIntervalTellsEveryStep() {
    const auto saved = RunPacer::interval();
    RunPacer::interval() = std::chrono::milliseconds(0);
    QList<std::int64_t> told;
    RunHooks hooks;
    hooks.progress = [&](std::int64_t done, std::int64_t) { told << done; };
    RunPacer pacer(hooks, 4);
    for (std::int64_t done = 0; done < 4; ++done)
        pacer.step(done);
    pacer.finish(4);
    RunPacer::interval() = saved;
    QCOMPARE(told, (QList<std::int64_t>{0, 1, 2, 3, 4}));
}

QTEST_MAIN(TestRunControl)
#include "test_runcontrol.moc"
