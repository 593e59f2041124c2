#pragma once

#include <QList>
#include <QString>
#include <QtTest>
#include <functional>

#include "gallery/dialogs.h"

// Dialogs that answer at once, as the test has set them up, and remember what they showed.
class RecordingDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind;  // "error", "warning", "info", "question", "save", "folder" or "open"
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
    QString ask_save_path() override {
        shown.push_back({QStringLiteral("save"), QString(), QString()});
        if (while_asking) {
            while_asking();
        }
        return save_path;
    }
    QString ask_folder(const QString& title) override {
        shown.push_back({QStringLiteral("folder"), title, QString()});
        return folder;
    }

    QString ask_recording_path() override {
        shown.push_back({QStringLiteral("open"), QString(), QString()});
        return recording_path;
    }

    QList<Shown> shown;
    bool answer_yes = true;
    QString save_path;  // empty: the user cancels
    QString folder;     // empty: the user cancels
    QString recording_path;  // empty: the user cancels
    // Runs while a question or the save dialog is "open", as the event loop would.
    std::function<void()> while_asking;
};

// How QCOMPARE prints what was shown.
inline char* toString(const RecordingDialogs::Shown& shown) {
    return QTest::toString(shown.kind + u'/' + shown.title + u'/' + shown.text);
}
