#pragma once

#include <QList>
#include <QString>

#include "app/dialogs.h"

// Dialogs that answer at once and remember what they were asked to show.
class RecordingDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind;
        QString title;
        QString text;
    };

    void show_error(const QString& title, const QString& text) override {
        shown.push_back({QStringLiteral("error"), title, text});
    }

    QList<Shown> shown;
};
