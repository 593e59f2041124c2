/*
 * Asks and tells the user through Qt's modal boxes over parent; each call returns once the user
 * has answered, and the two save questions share one helper.
 */
#include "gallery/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

void QtDialogs::show_error(const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

void QtDialogs::show_warning(const QString& title, const QString& text) {
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::show_info(const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text);
}

// Closing the box counts as no, since only Yes gives true.
bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

namespace {

// Built by hand, as the static getSaveFileName takes no default suffix. Cancelling gives an empty
// path; the list is tested too, since first() needs an element.
QString ask_save_path_of(QWidget* parent, const QString& filter, const QString& suffix) {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({filter, QStringLiteral("All files (*.*)")});
    dialog.setDefaultSuffix(suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

}  // namespace

QString QtDialogs::ask_save_path() {
    return ask_save_path_of(parent, QStringLiteral("JPEG files (*.jpg)"), QStringLiteral("jpg"));
}

QString QtDialogs::ask_video_path() {
    return ask_save_path_of(parent, QStringLiteral("Matroska video (*.mkv)"),
                            QStringLiteral("mkv"));
}

QString QtDialogs::ask_folder(const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}
