/*
 * Shows how one frame's bytes divide into pieces: a table of them, the current one's bytes in hex,
 * and a verdict line above. show_frame() hands the frame to SegmentTable, which splits and checks
 * it, then writes the verdict from the model's fault and selects a row. The selection signal leads
 * to show_piece(), which fills the hex pane. Pieces are offsets into the frame, so the model and
 * the inspector must hold the same one. A raw frame takes the same path as a single piece without
 * a fault.
 */
#include "picture/frame_structure_view.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>
#include <optional>
#include <vector>

#include "common/byte_view.h"
#include "common/number_format.h"
#include "jpeg/frame_check.h"
#include "jpeg/frame_segments.h"
#include "picture/image_texts.h"

namespace {

// Also the order on screen. `columns` stands last and so counts the others; the titles in
// headerData() must follow the same order.
enum Column { offset_column, marker_column, name_column, length_column, details_column, columns };

QString piece_name(const FrameSegment& piece) {
    switch (piece.kind) {
        case SegmentKind::marker:
            return QString::fromStdString(marker_name(piece.marker));
        case SegmentKind::scan_data:
            return QStringLiteral("scan data");
        case SegmentKind::stray:
            return QStringLiteral("stray bytes");
        case SegmentKind::unlisted:
            return QStringLiteral("the rest");
    }
    return {};
}

// Characters of one line of the hex pane: the offset, 16 bytes in hex, and their text.
constexpr int hex_line_chars = 8 + 1 + 16 * 3 + 2 + 16;

// An offset in the frame as the table and the hex pane show it: 8 hex digits, "0000002A".
QString frame_offset_text(std::size_t offset) {
    // The width of 8 is a minimum: 42 gives "0000002A", and a longer number is not cut.
    return QStringLiteral("%1").arg(offset, 8, 16, QLatin1Char('0')).toUpper();
}

// `bytes` from `base` on, 16 a line, each line led by its offset in the frame and ended by its
// bytes as text (a dot for each that does not print).
QString hex_lines(std::span<const std::uint8_t> bytes, std::size_t base) {
    static constexpr char digits[] = "0123456789ABCDEF";
    // Bytes beyond the cap are only counted, in the closing line: 100 too many end the text with
    // "... 100 more bytes".
    const std::size_t shown = std::min<std::size_t>(bytes.size(), FrameInspector::max_hex_bytes);
    QString text;
    // Room for 75 characters and a line break per line. The added line covers a short last one: 20
    // bytes take 20 / 16 + 1 = 2 lines.
    text.reserve(qsizetype(shown / 16 + 1) * (hex_line_chars + 1));
    for (std::size_t line = 0; line < shown; line += 16) {
        text += frame_offset_text(base + line);
        text += QLatin1Char(' ');
        const std::size_t end = std::min(shown, line + 16);
        // Runs through all 16 places, even past `end`: of 20 bytes, the second line has 4 pairs
        // and then 12 blank places of 3 characters each.
        for (std::size_t i = line; i < line + 16; ++i) {
            text += QLatin1Char(' ');
            // A short last line keeps its text column under the others.
            text += i < end ? QLatin1Char(digits[bytes[i] >> 4]) : QLatin1Char(' ');
            text += i < end ? QLatin1Char(digits[bytes[i] & 0x0F]) : QLatin1Char(' ');
        }
        text += QLatin1String("  ");
        for (std::size_t i = line; i < end; ++i) {
            // Printable ASCII runs from 0x20 to 0x7E. A line feed in the data becomes a dot too,
            // so it cannot break the line.
            text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? QLatin1Char(char(bytes[i]))
                                                        : QLatin1Char('.');
        }
        text += QLatin1Char('\n');
    }
    if (shown < bytes.size()) {
        text += QStringLiteral("... %1 more bytes\n").arg(bytes.size() - shown);
    }
    return text;
}

}  // namespace

// The pieces of one frame as rows.
class SegmentTable final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // All that the rows are made from changes between beginResetModel() and endResetModel(), so
    // the view does not read new pieces against an old frame. The reset also drops the view's
    // current row, so show_frame() has to select one afterwards.
    void set_frame(const FrameBytes& bytes) {
        beginResetModel();
        // The pieces hold offsets and not bytes, so data() needs the frame they were cut from.
        frame = bytes.data;
        if (bytes.raw()) {
            // Pixels alone: one piece, what the framing said of them beside it.
            FrameSegment pixels;
            pixels.kind = SegmentKind::unlisted;
            pixels.size = std::size_t(frame.size());
            pieces = {pixels};
            fault.reset();
            // Being filled is also what tells name_of() and data() that the frame is raw.
            raw_details = QStringLiteral("%1 x %2 %3")
                              .arg(bytes.width)
                              .arg(bytes.height)
                              .arg(QLatin1String(frame_format_name(bytes.format)));
        } else {
            pieces = frame_segments(byte_span(frame));
            fault = check_frame(byte_span(frame));
            raw_details.clear();
        }
        // Looked up in the pieces just made, so it comes after them; -1 matches no row.
        fault_row = fault ? int(segment_holding(pieces, fault->offset)) : -1;
        endResetModel();
    }

    // A raw frame's one piece is of kind `unlisted`, which piece_name() would call "the rest".
    QString name_of(const FrameSegment& piece) const {
        return raw_details.isEmpty() ? piece_name(piece) : QStringLiteral("pixels");
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The rows have no children, so a valid parent gets a count of 0.
        return parent.isValid() ? 0 : int(pieces.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : columns;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return {};
        }
        static const char* const titles[columns] = {"Offset", "Marker", "Name", "Length",
                                                    "What it says"};
        return QString::fromLatin1(titles[section]);
    }

    // Expects a valid index, since the piece is fetched before the role is looked at.
    QVariant data(const QModelIndex& index, int role) const override {
        const FrameSegment& piece = pieces[std::size_t(index.row())];
        // Comes before the fault's tooltip: in the broken row the offset cell still gives its
        // decimal offset, and the other cells give the reason.
        if (role == Qt::ToolTipRole && index.column() == offset_column) {
            return QStringLiteral("%1 (decimal)").arg(piece.offset);
        }
        if (index.row() == fault_row && (role == Qt::BackgroundRole || role == Qt::ToolTipRole)) {
            if (role == Qt::BackgroundRole) {
                return QColor(0xFF, 0xC8, 0xC8);
            }
            return fault_reason();
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        switch (index.column()) {
            case offset_column:
                return frame_offset_text(piece.offset);
            case marker_column:
                // The marker's second byte as two hex digits: 0xD8 reads "FF D8".
                return piece.kind == SegmentKind::marker
                           ? QStringLiteral("FF %1")
                                 .arg(piece.marker, 2, 16, QLatin1Char('0'))
                                 .toUpper()
                           : QString();
            case name_column:
                return name_of(piece);
            // A marker without a length field leaves the cell empty, while scan data and stray
            // bytes show their size.
            case length_column:
                // The length field where there is one; the bytes of a piece without.
                return piece.length                        ? QString::number(*piece.length)
                       : piece.kind == SegmentKind::marker ? QString()
                                                           : QString::number(piece.size);
            case details_column:
                return raw_details.isEmpty()
                           ? QString::fromStdString(segment_details(byte_span(frame), piece))
                           : raw_details;
        }
        return {};
    }

    QString fault_reason() const {
        return fault ? QString::fromStdString(fault_text(*fault)) : QString();
    }

    QByteArray frame;
    std::vector<FrameSegment> pieces;
    std::optional<FrameFault> fault;
    int fault_row = -1;
    QString raw_details;  // what a raw frame's pixels are; empty for a JPEG
};

FrameInspector::FrameInspector(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), model(new SegmentTable(this)) {
    setWindowTitle(QStringLiteral("Frame Structure"));
    auto* column = new QVBoxLayout(this);
    verdict = new QLabel(this);
    verdict->setWordWrap(true);
    verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(verdict);

    auto* split = new QSplitter(Qt::Horizontal, this);
    table = new QTableView(split);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setAccessibleName(QStringLiteral("Segments"));
    hex = new QPlainTextEdit(split);
    hex->setReadOnly(true);
    // A wrapped line would break the columns that hex_lines() lays out.
    hex->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Set before the minimum width is worked out below, which measures this font's digits.
    hex->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    hex->setAccessibleName(QStringLiteral("Segment bytes"));
    // Wide enough for a whole row, its text column included, beside the scroll bar.
    hex->setMinimumWidth(
        hex->fontMetrics().horizontalAdvance(QString(hex_line_chars, QLatin1Char('0'))) +
        2 * hex->frameWidth() + 2 * int(hex->document()->documentMargin()) +
        hex->verticalScrollBar()->sizeHint().width());
    // Width to spare goes 3 parts to the table and 2 to the hex pane.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    column->addWidget(split, 1);

    // The selection model exists only once setModel() has been called, so this comes after it. An
    // invalid index has row -1, which show_piece() takes as nothing to show.
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { show_piece(current.row()); });
}

FrameInspector::~FrameInspector() = default;

void FrameInspector::show_frame(const FrameBytes& bytes, std::optional<std::uint64_t> sequence) {
    frame = bytes;
    // Must come first: the verdict, the column widths and the row selected below are all read from
    // the model.
    model->set_frame(frame);
    if (frame.raw()) {
        QString text = QStringLiteral("Raw frame: %1 (%2)  |  Payload: %3 bytes")
                           .arg(raw_picture_text(frame.format, frame.width, frame.height),
                                QLatin1String(frame_format_name(frame.format)),
                                group_thousands(std::uint64_t(frame.data.size())));
        if (sequence) {
            text += QStringLiteral("  |  Sequence: %1").arg(*sequence);
        }
        verdict->setText(text);
        // The label is used again for each frame, so the red of an earlier broken one has to be
        // cleared.
        verdict->setStyleSheet({});
    } else if (model->fault) {
        // A fault is found only in a JPEG, so piece_name() serves here without name_of(). An
        // offset of 42 is told both ways: "at offset 0000002A, 42 decimal".
        const FrameSegment& piece = model->pieces[std::size_t(model->fault_row)];
        verdict->setText(QStringLiteral("Broken: %1 (in %2 at offset %3, %4 decimal)")
                             .arg(model->fault_reason(), piece_name(piece),
                                  frame_offset_text(model->fault->offset))
                             .arg(model->fault->offset));
        verdict->setStyleSheet(QStringLiteral("color: #B00000;"));
    } else {
        verdict->setText(
            QStringLiteral("Sound: %1 bytes with the markers and segment lengths of a JPEG")
                .arg(frame.data.size()));
        verdict->setStyleSheet({});
    }
    table->resizeColumnsToContents();
    // Opens on the broken piece, or on the first when fault_row is -1.
    const int row = std::max(model->fault_row, 0);
    if (model->rowCount() > 0) {
        table->setCurrentIndex(model->index(row, 0));
        table->scrollTo(model->index(row, 0));
    } else {
        // Without rows no row becomes current and no signal comes, so the previous frame's bytes
        // are cleared here.
        show_piece(-1);
    }
}

int FrameInspector::fault_row() const {
    return model->fault_row;
}

void FrameInspector::show_piece(int row) {
    if (row < 0 || row >= model->rowCount()) {
        hex->clear();
        return;
    }
    const FrameSegment& piece = model->pieces[std::size_t(row)];
    // The piece's own offset is passed as the base, so the lines count from the start of the frame
    // and agree with the table's Offset column.
    hex->setPlainText(
        hex_lines(byte_span(frame.data).subspan(piece.offset, piece.size), piece.offset));
}

// Makes a new window at each call. Qt::Window keeps it apart from `owner` on screen, yet it is
// still a child and is deleted with its owner.
FrameInspector* open_frame_inspector(QWidget* owner, const FrameBytes& frame, const QString& name,
                                     std::optional<std::uint64_t> sequence) {
    auto* inspector = new FrameInspector(owner, Qt::Window);
    inspector->setWindowTitle(QStringLiteral("Frame Structure of %1").arg(name));
    // Closing deletes the inspector, by Escape as well, so a caller that keeps the returned
    // pointer must expect it to go stale.
    inspector->setAttribute(Qt::WA_DeleteOnClose);
    new QShortcut(QKeySequence(Qt::Key_Escape), inspector, inspector, &QWidget::close);
    inspector->show_frame(frame, sequence);
    inspector->resize(1000, 600);
    inspector->show();
    return inspector;
}
