/*
 * Shows a frame's numbers as a histogram and text, with decoding and measuring done in background
 * jobs. show_frame() and measure() note what is wanted and leave the start to measure_next(),
 * which runs one job at a time and only while the panel is visible. Each job hands a Result to
 * on_result(), which keeps a newly decoded picture so that a later region is measured without
 * decoding again. A new frame drops the jobs already started, while the chosen region carries
 * over.
 */
#include "picture/numbers_panel.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <span>

#include "common/number_format.h"
#include "measures/jpeg_quality.h"

namespace {

const char* const channel_names[channel_count] = {"Red", "Green", "Blue", "Luma"};
const QColor channel_colours[channel_count] = {QColor(220, 40, 40), QColor(40, 170, 40),
                                               QColor(50, 80, 230), QColor(90, 90, 90)};

QString percent(double share) {
    // Shares under 0.1% get three decimals, so that a few clipped pixels do not read as none:
    // 0.0004 gives 0.040%, while exactly 0 gives 0.0%.
    return QStringLiteral("%1%").arg(share * 100, 0, 'f', share > 0 && share < 0.001 ? 3 : 1);
}

QString numbers_text(const FrameNumbers& numbers, bool whole) {
    if (numbers.pixels == 0) {
        return QStringLiteral("The region holds no pixel of the frame");
    }
    const QRect area = numbers.area;
    QString text = whole
                       ? QStringLiteral("Whole frame, %1 x %2").arg(area.width()).arg(area.height())
                       : QStringLiteral("Region x %1, y %2, %3 x %4")
                             .arg(area.x())
                             .arg(area.y())
                             .arg(area.width())
                             .arg(area.height());
    text += QStringLiteral(" (%1 pixels)\n").arg(group_thousands(std::uint64_t(numbers.pixels)));
    text += QStringLiteral("       Mean Median   Dev. Min Max    At 0  At 255\n");
    for (std::size_t c = 0; c < channel_count; ++c) {
        const ChannelNumbers& channel = numbers.channels[c];
        // The widths line the rows up with one another in the label's fixed font; the negative one
        // pads the name on its right.
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                    .arg(QLatin1String(channel_names[c]), -5)
                    .arg(channel.mean, 6, 'f', 1)
                    .arg(channel.median, 6)
                    .arg(channel.deviation, 6, 'f', 1)
                    .arg(channel.minimum, 3)
                    .arg(channel.maximum, 3)
                    .arg(percent(channel.share_at_zero), 7)
                    .arg(percent(channel.share_at_full), 7);
    }
    text += QStringLiteral("Sharpness %1 (variance of the Laplacian of the luma)")
                .arg(numbers.sharpness, 0, 'f', 1);
    return text;
}

QString coding_text(const QByteArray& data) {
    const auto coding = read_jpeg_coding(std::span(
        reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())));
    if (!coding) {
        return QStringLiteral("Not a JPEG: no quality or sampling to tell");
    }
    const std::optional<int> quality = estimate_jpeg_quality(*coding);
    // One arg() call with all three strings fills the places in a single pass, so a percent sign
    // inside an inserted text is never taken for a place.
    return QStringLiteral("JPEG quality %1, %2, %3")
        .arg(quality ? QStringLiteral("about %1 (from its tables)").arg(*quality)
                     : QStringLiteral("unknown (no tables)"),
             QString::fromStdString(chroma_subsampling(*coding)),
             coding->progressive ? QStringLiteral("progressive") : QStringLiteral("sequential"));
}

}  // namespace

HistogramView::HistogramView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Histogram"));
    setAccessibleDescription(QStringLiteral("Red, green, blue and luma over 256 levels"));
    setMinimumSize(256, 100);
}

void HistogramView::show_numbers(const std::optional<FrameNumbers>& numbers) {
    shown = numbers;
    update();
}

void HistogramView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    if (!shown || shown->pixels == 0) {
        return;
    }
    // One scale for all four, so that their heights compare; the tallest bin at the top.
    std::uint32_t tallest = 1;
    for (const ChannelNumbers& channel : shown->channels) {
        tallest = std::max(tallest,
                           *std::max_element(channel.histogram.begin(), channel.histogram.end()));
    }
    const double across = double(width()) / 256;
    // No division by zero, as `tallest` starts at 1. The tallest bin ends one pixel below the top
    // edge: at height 101 with a tallest bin of 500, `up` is 0.2, so a bin of 500 reaches y = 1
    // and one of 250 reaches y = 51.
    const double up = double(height() - 1) / tallest;
    painter.setRenderHint(QPainter::Antialiasing);
    // Counts down on an unsigned index, testing before the decrement, so index 0 is drawn too, and
    // last: red lies on top and luma at the back.
    for (std::size_t c = channel_count; c-- > 0;) {
        QPainterPath path(QPointF(0, height()));
        for (int value = 0; value < 256; ++value) {
            // Two points per level make a flat step: at width 512, level 10 runs from x = 20 to
            // 22. The path is left open along the bottom, which the fill closes by itself and the
            // outline leaves undrawn.
            const double top = height() - shown->channels[c].histogram[std::size_t(value)] * up;
            path.lineTo(value * across, top);
            path.lineTo((value + 1) * across, top);
        }
        path.lineTo(width(), height());
        QColor fill = channel_colours[c];
        fill.setAlpha(c == std::size_t(Channel::luma) ? 90 : 60);
        painter.fillPath(path, fill);
        painter.strokePath(path, QPen(channel_colours[c], 1));
    }
}

// What a job hands to on_result(). A non-empty `failure` makes the rest ignored; `region` is the
// one the job started with, which may no longer be the one wanted.
struct NumbersPanel::Result {
    QImage picture;  // set when the job decoded the frame
    std::optional<QRect> region;
    FrameNumbers numbers;
    QString failure;
};

// `jobs` is the last member, so it is destroyed first, while the flags and the picture that
// measure_next() reads still exist.
NumbersPanel::NumbersPanel(QWidget* parent) : QWidget(parent), jobs([this] { measure_next(); }) {
    auto* column = new QVBoxLayout(this);
    histogram = new HistogramView(this);
    column->addWidget(histogram);
    numbers_label = new QLabel(this);
    numbers_label->setAccessibleName(QStringLiteral("Frame numbers"));
    numbers_label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    numbers_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    numbers_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    numbers_label->setWordWrap(true);
    column->addWidget(numbers_label);
    coding_label = new QLabel(this);
    coding_label->setAccessibleName(QStringLiteral("Picture coding"));
    coding_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    coding_label->setWordWrap(true);
    column->addWidget(coding_label);
    hint_label = new QLabel(this);
    hint_label->setAccessibleName(QStringLiteral("How to measure a region"));
    hint_label->setWordWrap(true);
    column->addWidget(hint_label);
    whole_frame_btn = new QPushButton(QStringLiteral("Whole Frame"), this);
    whole_frame_btn->setAccessibleName(QStringLiteral("Measure the whole frame"));
    whole_frame_btn->setEnabled(false);
    column->addWidget(whole_frame_btn, 0, Qt::AlignLeft);
    column->addStretch(1);
    connect(whole_frame_btn, &QPushButton::clicked, this, [this] {
        // Before the signal, so that a listener calling region() already finds none.
        measure(std::nullopt);
        Q_EMIT region_cleared();
    });
    setMinimumWidth(numbers_label->fontMetrics().horizontalAdvance(QString(48, u'0')) + 24);
    show_nothing(QStringLiteral("No frame"));
}

// Clearing `picture` makes measure() merely note a region until the new frame is decoded.
// `measure_wanted` can go, as the decoding job measures too. The histogram keeps the previous
// numbers until the result comes.
void NumbersPanel::show_frame(Decode new_decode, const QByteArray& data) {
    jobs.drop_started();
    decode = std::move(new_decode);
    decode_wanted = true;
    measure_wanted = false;
    picture = QImage();
    coding_label->setText(coding_text(data));
    numbers_label->setText(QStringLiteral("Measuring…"));
    measure_next();
}

// Also lets go of the decoder and the picture, with whatever memory they hold. The wanted region
// stays for the next frame.
void NumbersPanel::show_nothing(const QString& why) {
    jobs.drop_started();
    decode = nullptr;
    decode_wanted = false;
    measure_wanted = false;
    picture = QImage();
    shown.reset();
    histogram->show_numbers(shown);
    numbers_label->setText(why);
    coding_label->clear();
}

// The region is noted even without a picture: a decode not yet started picks it up, and one
// already running is checked against it in on_result(). Of several regions set during a job, the
// last one is measured.
void NumbersPanel::measure(std::optional<QRect> region) {
    wanted_region = region;
    whole_frame_btn->setEnabled(region.has_value());
    if (!picture.isNull()) {
        measure_wanted = true;
        measure_next();
    }
}

void NumbersPanel::set_region_hint(const QString& hint) {
    hint_label->setText(hint);
}

void NumbersPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Starts the work that was put off while the panel was hidden.
    measure_next();
}

void NumbersPanel::measure_next() {
    if (jobs.busy() || !isVisible() || (!decode_wanted && !measure_wanted)) {
        return;
    }
    const std::optional<QRect> region = wanted_region;
    // Decoding goes first because its job also measures the region; the flag is cleared before the
    // start so that the same frame is not decoded twice.
    if (decode_wanted) {
        decode_wanted = false;
        // The job works on its own copies of the decoder and the region and does not touch the
        // panel, whose members may change meanwhile. Exceptions are caught inside it and travel
        // back as text. Without a region, measure_frame() gets an empty rectangle.
        jobs.start(
            "measure_frame",
            [decode = decode, region] {
                Result result;
                result.region = region;
                try {
                    result.picture = decode();
                    result.numbers = measure_frame(result.picture, region.value_or(QRect()));
                } catch (const std::exception& error) {
                    result.failure = QString::fromUtf8(error.what());
                }
                return result;
            },
            [this](Result result) { on_result(std::move(result)); });
        return;
    }
    measure_wanted = false;
    // Copying a QImage shares its pixels, so the capture is cheap and stays valid when the panel
    // moves on to another frame. The null image in the result tells on_result() to keep the
    // picture it has.
    jobs.start(
        "measure_region",
        [picture = picture, region] {
            return Result{QImage(), region, measure_frame(picture, region.value_or(QRect())), {}};
        },
        [this](Result result) { on_result(std::move(result)); });
}

void NumbersPanel::on_result(Result result) {
    if (!result.failure.isEmpty()) {
        show_nothing(QStringLiteral("Cannot measure the frame: %1").arg(result.failure));
        return;
    }
    if (!result.picture.isNull()) {
        picture = std::move(result.picture);
        // A region dragged while the frame was decoded.
        measure_wanted = result.region != wanted_region;
    }
    // Shown even if another region is wanted by now; pending() stays true until that one is
    // measured.
    shown = result.numbers;
    histogram->show_numbers(shown);
    numbers_label->setText(numbers_text(result.numbers, !result.region));
}

QPushButton* make_numbers_toggle(NumbersPanel* panel, QWidget* parent) {
    auto* toggle = new QPushButton(QStringLiteral("📊 Numbers"), parent);
    toggle->setCheckable(true);
    const auto name = [toggle](bool shown) {
        toggle->setAccessibleName(shown ? QStringLiteral("Hide Numbers")
                                        : QStringLiteral("Show Numbers"));
        toggle->setToolTip(shown ? QStringLiteral("Hide the frame's histogram and numbers")
                                 : QStringLiteral("Show the frame's histogram and numbers"));
    };
    name(false);
    panel->hide();
    // Showing the panel leads to its showEvent(), which starts any waiting measurement. With
    // `panel` as the context, the connection ends when the panel is destroyed.
    QObject::connect(toggle, &QPushButton::toggled, panel, [panel, name](bool shown) {
        name(shown);
        panel->setVisible(shown);
    });
    return toggle;
}
