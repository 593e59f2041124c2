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

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QString QtDialogs::ask_save_path() {
    QFileDialog dialog(parent);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(
        {QStringLiteral("JPEG files (*.jpg)"), QStringLiteral("All files (*.*)")});
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

QString QtDialogs::ask_folder(const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

QString QtDialogs::ask_recording_path() {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open Recording"), QString(),
        QStringLiteral("Recordings (stream.bin frames.csv);;All files (*)"));
}
