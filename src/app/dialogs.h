#pragma once

#include <QString>

class QWidget;

// The message boxes and file dialogs the commands show. A seam, so tests answer them without a
// modal loop.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
};

// The real, modal ones, owned by the main window.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent(parent) {}
    void show_error(const QString& title, const QString& text) override;

private:
    QWidget* parent;
};
