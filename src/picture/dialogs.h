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
    // A save-file dialog for a frame's bytes, offering "JPEG files (*.jpg)" and "All files (*.*)",
    // and `offered_name` to accept or change; a name without a suffix gets ".jpg". Each dialog
    // opens in `start_folder`, or where the system chooses when it is empty or gone.
    virtual QString ask_save_path(const QString& start_folder = {},
                                  const QString& offered_name = {}) = 0;
    // The same for a frame's picture, offering "PNG images (*.png)"; ".png" added.
    virtual QString ask_png_path(const QString& start_folder, const QString& offered_name) = 0;
    virtual QString ask_folder(const QString& title, const QString& start_folder = {}) = 0;
    // A folder to make, or to take when it exists: `suggested` (a path) offered, to accept as it
    // is or to change.
    virtual QString ask_new_folder(const QString& title, const QString& suggested) = 0;
    // An open-file dialog for a recording to play, opening in `start_folder`: a recording's
    // stream.bin or frames.csv (which stand for its folder), or a bare stream file.
    virtual QString ask_recording_path(const QString& start_folder = {}) = 0;
    // A recording's folder to play, opening in `start_folder`.
    virtual QString ask_recording_folder(const QString& start_folder = {}) = 0;
    // A save-file dialog titled "Export Video", offering "Matroska video (*.mkv)" and "All files
    // (*.*)"; a name without a suffix gets ".mkv".
    virtual QString ask_video_path(const QString& start_folder = {}) = 0;
    // A save-file dialog titled "Export CSV", offering "CSV files (*.csv)" and "All files (*.*)";
    // a name without a suffix gets ".csv".
    virtual QString ask_csv_path(const QString& start_folder = {}) = 0;
};

// The real, modal ones, owned by the main window.
class QtDialogs final : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent(parent) {}
    void show_error(const QString& title, const QString& text) override;
    void show_warning(const QString& title, const QString& text) override;
    void show_info(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    QString ask_save_path(const QString& start_folder, const QString& offered_name) override;
    QString ask_png_path(const QString& start_folder, const QString& offered_name) override;
    QString ask_folder(const QString& title, const QString& start_folder) override;
    QString ask_new_folder(const QString& title, const QString& suggested) override;
    QString ask_recording_path(const QString& start_folder) override;
    QString ask_recording_folder(const QString& start_folder) override;
    QString ask_video_path(const QString& start_folder) override;
    QString ask_csv_path(const QString& start_folder) override;

private:
    QWidget* parent;
};
