/*
 * Puts the program's questions and messages to the user through Qt's modal boxes and file dialogs,
 * all on the same parent widget. The four save dialogs differ only in their texts and run through
 * ask_save_path_of(); the others call Qt directly or set up a dialog of their own. Each call
 * blocks until the user answers.
 */
#include "picture/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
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

// Closing the box without a choice counts as no, since only Yes gives true.
bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

namespace {

// What sets one save dialog apart from another. The suffix goes without its dot, as
// setDefaultSuffix() takes it.
struct SaveKind {
    const char* title;
    const char* filter;
    const char* suffix;
};

QString ask_save_path_of(QWidget* parent, const SaveKind& kind, const QString& start_folder,
                         const QString& offered_name) {
    QFileDialog dialog(parent, QString::fromLatin1(kind.title), start_folder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QString::fromLatin1(kind.filter), QStringLiteral("All files (*.*)")});
    dialog.setDefaultSuffix(QString::fromLatin1(kind.suffix));
    // The video and CSV dialogs offer no name and open with the field empty.
    if (!offered_name.isEmpty()) {
        dialog.selectFile(offered_name);
    }
    // Accepting a file that exists has already passed the dialog's own question about replacing
    // it, which QFileDialog asks by default.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

}  // namespace

QString QtDialogs::ask_save_path(const QString& start_folder, const QString& offered_name) {
    return ask_save_path_of(parent, {"Save Frame", "JPEG files (*.jpg)", "jpg"}, start_folder,
                            offered_name);
}

QString QtDialogs::ask_png_path(const QString& start_folder, const QString& offered_name) {
    return ask_save_path_of(parent, {"Save Picture as PNG", "PNG images (*.png)", "png"},
                            start_folder, offered_name);
}

QString QtDialogs::ask_video_path(const QString& start_folder) {
    return ask_save_path_of(parent, {"Export Video", "Matroska video (*.mkv)", "mkv"}, start_folder,
                            {});
}

QString QtDialogs::ask_csv_path(const QString& start_folder) {
    return ask_save_path_of(parent, {"Export CSV", "CSV files (*.csv)", "csv"}, start_folder, {});
}

QString QtDialogs::ask_folder(const QString& title, const QString& start_folder) {
    return QFileDialog::getExistingDirectory(parent, title, start_folder);
}

QString QtDialogs::ask_new_folder(const QString& title, const QString& suggested) {
    QFileDialog dialog(parent, title);
    // A save dialog takes a name that does not exist yet; the folder is made afterwards.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Split so that the dialog opens in the parent folder with the last part as the name:
    // "/shots/day1" gives "/shots" and "day1".
    const QFileInfo offered(suggested);
    dialog.setDirectory(offered.path());
    dialog.selectFile(offered.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().first();
}

QString QtDialogs::ask_recording_path(const QString& start_folder) {
    // The first filter matches two exact file names, not suffixes; ";;" parts it from the second,
    // which lets a bare stream file be picked.
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("Open Recording"), start_folder,
        QStringLiteral("Recordings (stream.bin frames.csv);;All files (*)"));
}

QString QtDialogs::ask_recording_folder(const QString& start_folder) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Open Recording Folder"),
                                             start_folder);
}
