/*
 * Shows an error in a modal box and returns once it is closed.
 */
#include "app/dialogs.h"

#include <QMessageBox>

void QtDialogs::show_error(const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}
