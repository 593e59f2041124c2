#pragma once

#include <QList>
#include <QString>
#include <QtTest>
#include <functional>

#include "picture/dialogs.h"

// Dialogs that answer at once, as the test has set them up, and remember what they showed.
class RecordingDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind;  // "error", "warning", "info", "question", "save", "png", "video", "csv",
                       // "folder", "new folder", "open" or "open folder"
        QString title;
        QString text;
        bool operator==(const Shown&) const = default;
    };

    void show_error(const QString& title, const QString& text) override {
        shown.push_back({QStringLiteral("error"), title, text});
    }
    void show_warning(const QString& title, const QString& text) override {
        shown.push_back({QStringLiteral("warning"), title, text});
    }
    void show_info(const QString& title, const QString& text) override {
        shown.push_back({QStringLiteral("info"), title, text});
    }
    bool ask_yes_no(const QString& title, const QString& text) override {
        shown.push_back({QStringLiteral("question"), title, text});
        if (while_asking) {
            while_asking();
        }
        return answer_yes;
    }
    // Save and Save as PNG are shown with the name they offer as their text.
    QString ask_save_path(const QString& start_folder = {},
                          const QString& offered_name = {}) override {
        shown.push_back({QStringLiteral("save"), QString(), offered_name});
        start_folders.push_back(start_folder);
        if (while_asking) {
            while_asking();
        }
        return save_path;
    }
    QString ask_png_path(const QString& start_folder, const QString& offered_name) override {
        shown.push_back({QStringLiteral("png"), QString(), offered_name});
        start_folders.push_back(start_folder);
        return png_path;
    }
    QString ask_video_path(const QString& start_folder = {}) override {
        shown.push_back({QStringLiteral("video"), QString(), QString()});
        start_folders.push_back(start_folder);
        return video_path;
    }
    QString ask_csv_path(const QString& start_folder = {}) override {
        shown.push_back({QStringLiteral("csv"), QString(), QString()});
        start_folders.push_back(start_folder);
        return csv_path;
    }
    QString ask_folder(const QString& title, const QString& start_folder = {}) override {
        shown.push_back({QStringLiteral("folder"), title, QString()});
        start_folders.push_back(start_folder);
        return folder;
    }

    // Shown with the suggested path as its text; answers with `new_folder`, or with the
    // suggestion itself when that is "=".
    QString ask_new_folder(const QString& title, const QString& suggested) override {
        shown.push_back({QStringLiteral("new folder"), title, suggested});
        return new_folder == QStringLiteral("=") ? suggested : new_folder;
    }

    QString ask_recording_path(const QString& start_folder = {}) override {
        shown.push_back({QStringLiteral("open"), QString(), QString()});
        start_folders.push_back(start_folder);
        return recording_path;
    }
    QString ask_recording_folder(const QString& start_folder = {}) override {
        shown.push_back({QStringLiteral("open folder"), QString(), QString()});
        start_folders.push_back(start_folder);
        return recording_path;
    }

    QList<Shown> shown;
    QStringList start_folders;  // where each file dialog shown opened, in order
    bool answer_yes = true;
    QString save_path;  // empty: the user cancels
    QString folder;     // empty: the user cancels
    QString new_folder;  // empty: the user cancels
    QString recording_path;  // empty: the user cancels
    QString video_path;  // empty: the user cancels
    QString png_path;    // empty: the user cancels
    QString csv_path;    // empty: the user cancels
    // Runs while a question or the save dialog is "open", as the event loop would.
    std::function<void()> while_asking;
};

// How QCOMPARE prints what was shown.
inline char* toString(const RecordingDialogs::Shown& shown) {
    return QTest::toString(shown.kind + u'/' + shown.title + u'/' + shown.text);
}
