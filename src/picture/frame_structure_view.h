#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>

#include "picture/frame_picture.h"

class QLabel;
class QPlainTextEdit;
class QTableView;
class SegmentTable;

// A frame's structure: its pieces as a table (offset, marker, name, length, what it says) with
// the bytes of the selected piece in hex beside it; for a broken frame the piece where the
// structural check fails is highlighted and selected, with the reason above. A raw frame has no
// structure in its bytes (its framing's header is not kept with them): the fields its framing
// gave show above, its pixels as one piece. It takes a frame's bytes and reads nothing else, so
// any panel that holds frames can show one.
class FrameInspector final : public QWidget {
    Q_OBJECT
public:
    // Most bytes of one piece the hex pane shows; the rest is counted.
    static constexpr qsizetype max_hex_bytes = 64 * 1024;

    explicit FrameInspector(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
    ~FrameInspector() override;

    // `sequence`: the device's number of a raw frame, when its framing carries one.
    void show_frame(const FrameBytes& frame, std::optional<std::uint64_t> sequence = {});

    // The row of the piece where the check fails; -1 for a sound frame.
    int fault_row() const;

    QLabel* verdict = nullptr;
    QTableView* table = nullptr;
    QPlainTextEdit* hex = nullptr;

private:
    void show_piece(int row);

    FrameBytes frame;
    SegmentTable* model = nullptr;
};

// A window of its own with an inspector of `frame`, owned by `owner`, titled with the frame's
// `name` ("Frame Structure of Image #3"), and gone when closed.
FrameInspector* open_frame_inspector(QWidget* owner, const FrameBytes& frame, const QString& name,
                                     std::optional<std::uint64_t> sequence = {});
