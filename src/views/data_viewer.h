#pragma once

#include <QWidget>

class CaptureState;
class QPlainTextEdit;
class QTabWidget;

// The received bytes as text and as a hex dump, in two tabs. It only reads the capture state.
class DataViewer final : public QWidget {
    Q_OBJECT
public:
    explicit DataViewer(const CaptureState& capture, QWidget* parent = nullptr);

    // Refill a view from the buffer: the whole of it as text, its newest bytes as hex.
    void update_raw_display();
    void update_hex_display();
    // Empties both views until their next refill.
    void clear_views();

    QTabWidget* data_tabs = nullptr;
    QPlainTextEdit* raw_text = nullptr;
    QPlainTextEdit* hex_text = nullptr;

private:
    const CaptureState& capture;
};
