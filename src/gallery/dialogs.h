#pragma once

#include <QString>

class QWidget;

// The message boxes and file dialogs the commands show. A seam, so tests answer them without a
// modal loop. Each returns an empty text when the user cancels.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual void show_error(const QString& title, const QString& text) = 0;
    virtual void show_warning(const QString& title, const QString& text) = 0;
    virtual void show_info(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // A save-file dialog offering "JPEG files (*.jpg)" and "All files (*.*)"; a name without a
    // suffix gets ".jpg".
    virtual QString ask_save_path() = 0;
    // A save-file dialog offering "Matroska video (*.mkv)" and "All files (*.*)"; a name without
    // a suffix gets ".mkv".
    virtual QString ask_video_path() = 0;
    virtual QString ask_folder(const QString& title) = 0;
};

// The real, modal ones, owned by the main window.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent(parent) {}
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    QString ask_save_path() override;
    QString ask_video_path() override;
    QString ask_folder(const QString& title) override;

private:
    QWidget* parent;
};
