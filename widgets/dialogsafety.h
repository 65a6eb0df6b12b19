// What the dialogs share so that they never act on their own:
//
// - no push button of a dialog is a default button, so Enter in a field
//   never clicks one (a dialog's default button would be the first in the
//   form's order, whatever it does);
// - a process-wide count of the long runs in progress (import, deletion,
//   export, rebuild), which the main window follows to keep CONFIRM, New DB
//   and the drive list off while any of them works on the open database.
#pragma once

#include <QObject>

class QWidget;

// Makes every push button below `dialog` neither default nor auto-default.
void clearDefaultButtons(QWidget *dialog);

class RunActivity : public QObject {
    Q_OBJECT
public:
    static RunActivity &instance();
    // True while at least one run is in progress.
    bool active() const { return runs_ > 0; }

signals:
    // The first run began (true) or the last one ended (false).
    void activeChanged(bool active);

private:
    friend class RunGuard;
    RunActivity() = default;
    void begin();
    void end();
    int runs_ = 0;
};

// Marks a run in progress for as long as it lives.
class RunGuard {
public:
    RunGuard() { RunActivity::instance().begin(); }
    ~RunGuard() { RunActivity::instance().end(); }
    RunGuard(const RunGuard &) = delete;
    RunGuard &operator=(const RunGuard &) = delete;
};
