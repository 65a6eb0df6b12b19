// Answers the modal boxes that a GUI test's action opens: message boxes,
// input dialogs and file choosers. Each expected box is checked (kind, title,
// text, icon) and answered; an unexpected box is recorded and closed so that
// a test never hangs on it.
//
//   ModalAnswerer answer;
//   answer.messageBox("SUCCESS", "DB Opened", "OK", QMessageBox::Information);
//   QTest::mouseClick(button, Qt::LeftButton);
//   QVERIFY2(answer.done(), qPrintable(answer.report()));
#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    enum Kind { MessageBoxKind, InputDialogKind, FileDialogKind, OtherKind };

    struct Seen {
        Kind kind;
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QString pressed{};     // the message box's button that answered it
        QString informative{}; // the message box's informative text
    };

    ModalAnswerer();
    ~ModalAnswerer() override;

    // Expects a message box; presses the button whose text (without '&') is
    // `button`. An empty text or icon NoIcon-1 skips that check: pass
    // anyIcon() to accept any icon.
    ModalAnswerer &messageBox(const QString &title, const QString &text,
                              const QString &button = QStringLiteral("OK"), int icon = anyIcon());
    // Expects an input dialog; enters `value` and accepts (or rejects).
    ModalAnswerer &inputDialog(const QString &title, const QString &value, bool accept = true);
    // Expects a file chooser; selects `path` and accepts (or rejects).
    ModalAnswerer &fileDialog(const QString &path, bool accept = true);

    static constexpr int anyIcon() { return -1; }
    // Answers for messageBox() that press a key in the box (sent to the
    // widget that has the box's focus) instead of clicking a button: what
    // Return or Escape does in the box is then what the operator gets.
    static QString returnKey() { return QStringLiteral("<Return>"); }
    static QString escapeKey() { return QStringLiteral("<Escape>"); }

    // Sets the check box of the message box expected last before it is
    // answered (such as an "Include ..." option).
    ModalAnswerer &withCheckBox(bool ticked);

    // Waits (processing events) until every expected box was answered or the
    // timeout passed; true when all were answered and none mismatched.
    bool done(int timeoutMs = 5000);
    // What went wrong, for QVERIFY2.
    QString report() const;
    const QList<Seen> &seen() const { return seen_; }

private slots:
    void poll();

private:
    struct Expect {
        Kind kind;
        QString title;
        QString text;
        QString answer;
        int icon;
        bool accept;
        int tickCheckBox = -1; // -1: leave it, 0: untick, 1: tick
    };
    void handle(QWidget *modal);

    QTimer timer_;
    QList<Expect> expected_;
    QList<Seen> seen_;
    QStringList failures_;
    // The box answered last; a QPointer, so that a later box built at the
    // same address (the next static QMessageBox call) is not taken for it.
    QPointer<QWidget> last_;
};
