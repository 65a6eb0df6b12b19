/*
 * Answers modal boxes through a timer started at construction, which checks the application's
 * active modal widget every 5 ms. poll passes each newly shown message box, input dialog or file
 * dialog once to handle. handle records the box in seen_, takes the next entry queued by
 * messageBox, inputDialog or fileDialog, and compares kind, title, text and icon; it then answers
 * the box or closes it, adding a line to failures_ on any mismatch. Expectations must be queued
 * before the action that opens the boxes. done is called after that action and turns the event
 * loop until the queue is empty.
 */
#include "modalanswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QTest>

// The timer fires only while an event loop runs, so boxes are answered inside the modal exec of
// the code under test or inside done's processEvents.
ModalAnswerer::ModalAnswerer() {
    connect(&timer_, &QTimer::timeout, this, &ModalAnswerer::poll);
    timer_.start(5);
}

ModalAnswerer::~ModalAnswerer() {
    timer_.stop();
}

ModalAnswerer &ModalAnswerer::messageBox(const QString &title, const QString &text,
                                         const QString &button, int icon) {
    expected_.append({MessageBoxKind, title, text, button, icon, true});
    return *this;
}

ModalAnswerer &ModalAnswerer::inputDialog(const QString &title, const QString &value, bool accept) {
    expected_.append({InputDialogKind, title, QString(), value, anyIcon(), accept});
    return *this;
}

ModalAnswerer &ModalAnswerer::fileDialog(const QString &path, bool accept) {
    expected_.append({FileDialogKind, QString(), QString(), path, anyIcon(), accept});
    return *this;
}

// Changes only the entry queued last, so it must follow the messageBox call it belongs to; on an
// empty queue it does nothing.
ModalAnswerer &ModalAnswerer::withCheckBox(bool ticked) {
    if (!expected_.isEmpty())
        expected_.last().tickCheckBox = ticked ? 1 : 0;
    return *this;
}

// Events run in slices of at most 10 ms while expectations remain. The last processEvents lets a
// click or close queued by the final answer take effect. Expectations still left become a single
// failure that names the first of them.
bool ModalAnswerer::done(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!expected_.isEmpty() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
    if (!expected_.isEmpty())
        failures_ << QStringLiteral("%1 expected box(es) never appeared; first: \"%2\" / \"%3\"")
                         .arg(expected_.size())
                         .arg(expected_.first().title, expected_.first().text);
    return failures_.isEmpty();
}

QString ModalAnswerer::report() const {
    return failures_.join(QLatin1Char('\n'));
}

void ModalAnswerer::poll() {
    QWidget *modal = QApplication::activeModalWidget();
    // A box still open from an earlier tick equals last_ and is skipped; a box not yet visible is
    // left for a later tick.
    if (!modal || modal == last_ || !modal->isVisible())
        return;
    // Only boxes this helper knows; a dialog of the product under test that
    // is itself modal (a QDialog run with exec) is left to the test.
    if (!qobject_cast<QMessageBox *>(modal) && !qobject_cast<QInputDialog *>(modal) &&
        !qobject_cast<QFileDialog *>(modal))
        return;
    last_ = modal;
    handle(modal);
}

static QString plain(QString s) {
    return s.remove(QLatin1Char('&'));
}

void ModalAnswerer::handle(QWidget *modal) {
    // The box is recorded before any check, so seen() lists every handled box, expected or not, in
    // the order it came.
    Seen seen{OtherKind, modal->windowTitle(), QString(), QMessageBox::NoIcon};
    auto *box = qobject_cast<QMessageBox *>(modal);
    auto *input = qobject_cast<QInputDialog *>(modal);
    auto *files = qobject_cast<QFileDialog *>(modal);
    if (box) {
        seen.kind = MessageBoxKind;
        seen.text = box->text();
        seen.icon = box->icon();
        seen.informative = box->informativeText();
    } else if (input) {
        seen.kind = InputDialogKind;
        seen.text = input->labelText();
    } else if (files) {
        seen.kind = FileDialogKind;
    }
    seen_.append(seen);

    // Rejecting ends the dialog's exec, so the code under test goes on with a cancel result
    // instead of blocking the test.
    auto closeUnanswered = [modal]() {
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
        else
            modal->close();
    };

    if (expected_.isEmpty()) {
        failures_ << QStringLiteral("unexpected box \"%1\" / \"%2\"").arg(seen.title, seen.text);
        closeUnanswered();
        return;
    }
    const Expect e = expected_.takeFirst();
    QStringList wrong;
    if (e.kind != seen.kind)
        wrong << QStringLiteral("kind %1, expected %2").arg(seen.kind).arg(e.kind);
    // Only a null string (the QString() that inputDialog and fileDialog pass) skips a check; an
    // empty but non-null title or text must match exactly.
    if (!e.title.isNull() && e.title != seen.title)
        wrong << QStringLiteral("title \"%1\", expected \"%2\"").arg(seen.title, e.title);
    if (!e.text.isNull() && e.text != seen.text)
        wrong << QStringLiteral("text \"%1\", expected \"%2\"").arg(seen.text, e.text);
    if (e.icon != anyIcon() && e.icon != int(seen.icon))
        wrong << QStringLiteral("icon %1, expected %2").arg(int(seen.icon)).arg(e.icon);
    if (!wrong.isEmpty()) {
        failures_ << QStringLiteral("box \"%1\" / \"%2\": %3")
                         .arg(seen.title, seen.text, wrong.join(QStringLiteral(", ")));
        closeUnanswered();
        return;
    }

    if (box) {
        if (e.tickCheckBox >= 0) {
            if (!box->checkBox()) {
                failures_ << QStringLiteral("box \"%1\" has no check box").arg(seen.title);
                closeUnanswered();
                return;
            }
            box->checkBox()->setChecked(e.tickCheckBox == 1);
        }
        // The key goes through QTest, so the box's own key handling chooses the button. The press
        // may delete the box, which is why the QPointer is checked before its clicked button is
        // read.
        if (e.answer == returnKey() || e.answer == escapeKey()) {
            QWidget *target = box->focusWidget() ? box->focusWidget() : box;
            QPointer<QMessageBox> alive(box);
            QTest::keyClick(target, e.answer == returnKey() ? Qt::Key_Return : Qt::Key_Escape);
            if (alive && alive->clickedButton())
                seen_.last().pressed = plain(alive->clickedButton()->text());
            if (alive && alive->isVisible()) {
                failures_
                    << QStringLiteral("box \"%1\" stayed open after %2").arg(seen.title, e.answer);
                closeUnanswered();
            }
            return;
        }
        for (QAbstractButton *b : box->buttons()) {
            // Ampersands are stripped on both sides, so an answer of "&Save" or "Save" matches a
            // button shown as "&Save".
            if (plain(b->text()) == plain(e.answer)) {
                seen_.last().pressed = plain(b->text());
                b->click();
                return;
            }
        }
        failures_ << QStringLiteral("box \"%1\" has no button \"%2\"").arg(seen.title, e.answer);
        closeUnanswered();
    } else if (input) {
        if (input->inputMode() == QInputDialog::IntInput)
            input->setIntValue(e.answer.toInt());
        else if (input->inputMode() == QInputDialog::DoubleInput)
            input->setDoubleValue(e.answer.toDouble());
        else
            input->setTextValue(e.answer);
        e.accept ? input->accept() : input->reject();
    } else if (files) {
        files->selectFile(e.answer);
        if (e.accept)
            QMetaObject::invokeMethod(files, "accept");
        else
            files->reject();
    }
}
