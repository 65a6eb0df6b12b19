/*
 * Clears both default flags on every push button under a dialog, and keeps one shared run count
 * that signals only when it rises from zero or falls back to zero.
 */
#include "dialogsafety.h"

#include <QPushButton>
#include <QWidget>

void clearDefaultButtons(QWidget *dialog) {
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

RunActivity &RunActivity::instance() {
    static RunActivity activity;
    return activity;
}

void RunActivity::begin() {
    if (runs_++ == 0)
        emit activeChanged(true);
}

void RunActivity::end() {
    if (runs_ > 0 && --runs_ == 0)
        emit activeChanged(false);
}
