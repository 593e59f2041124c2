/*
 * Builds the form for exporting a clip and shows an expected size beside the choices. A change of
 * format, width, timing, rate, label or cap restarts the settle timer through on_changed; when the
 * timer runs out, estimate stops the job under way, reads the choices on the GUI thread and starts
 * a new job, whose result comes back to the label. settings(), path() and keeps_under_cap() read
 * the widgets when called, so the choices are stored nowhere else. The dialog writes no clip
 * itself.
 */
#include "history_panel/clip_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include "history/clip_export.h"
#include "history_panel/decode_scheduler.h"
#include "picture/frame_picture.h"

namespace {

// Decimal megabytes, with two decimals below 10 MB and one from there on: 2,345,678 bytes give
// "2.35 MB" and 12,345,678 give "12.3 MB".
QString megabytes(std::uint64_t bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', bytes < 10'000'000 ? 2 : 1);
}

// A field named as its label, without the colon.
template <typename Field>
Field* labelled(QFormLayout* form, const QString& text, Field* field) {
    auto* label = new QLabel(text, form->parentWidget());
    label->setBuddy(field);
    field->setAccessibleName(QString(text).remove(u'&').remove(u':'));
    form->addRow(label, field);
    return field;
}

}  // namespace

// The parameter `frames` hides the member and has been moved from, so the body reaches the frames
// through `this->`. The fields get their first values before any signal is connected, because
// on_changed needs the settle timer; one direct call at the end makes the first estimate.
ClipDialog::ClipDialog(Frames frames, ClipDecoder decode, const QString& path, QWidget* parent)
    : QDialog(parent), frames(std::move(frames)), decode(std::move(decode)) {
    setWindowTitle(QStringLiteral("Export Clip"));
    auto* form = new QFormLayout(this);

    auto* file_row = new QWidget(this);
    auto* file_layout = new QHBoxLayout(file_row);
    file_layout->setContentsMargins(0, 0, 0, 0);
    file_field = new QLineEdit(path, file_row);
    auto* browse_btn = new QPushButton(QStringLiteral("Browse…"), file_row);
    browse_btn->setAccessibleName(QStringLiteral("Browse"));
    file_layout->addWidget(file_field, 1);
    file_layout->addWidget(browse_btn);
    // Done by hand and not through labelled(), because the form's row holds file_row while the
    // label's buddy and the accessible name belong to the line edit inside it.
    auto* file_label = new QLabel(QStringLiteral("File:"), this);
    file_label->setBuddy(file_field);
    file_field->setAccessibleName(QStringLiteral("File"));
    form->addRow(file_label, file_row);

    format_choice = labelled(form, QStringLiteral("Format:"), new QComboBox(this));
    format_choice->addItem(QStringLiteral("GIF"), int(ClipFormat::gif));
    format_choice->addItem(QStringLiteral("WebM (VP9)"), int(ClipFormat::webm));
    if (clip_format_of(path) == ClipFormat::webm) {
        // Index 1 is WebM by the order of the addItem calls above, and browse() counts on the same
        // order. A path of no known clip format leaves GIF chosen.
        format_choice->setCurrentIndex(1);
    }

    width_spin = labelled(form, QStringLiteral("Width:"), new QSpinBox(this));
    width_spin->setRange(16, 3840);
    width_spin->setSuffix(QStringLiteral(" px"));
    // The frames' own width, up to one that is easy to share.
    const std::optional<QSize> size = frame_picture_size(frame_bytes(this->frames->front()));
    // The first frame stands for the whole range: 1920 pixels offer 640, 320 offer 320, and an
    // unknown size offers 640. A width below 16 is raised by the spin box's range.
    width_spin->setValue(std::min(640, size ? size->width() : 640));

    timing_choice = labelled(form, QStringLiteral("Timing:"), new QComboBox(this));
    timing_choice->addItem(QStringLiteral("As recorded"));
    timing_choice->addItem(QStringLiteral("Fixed rate"));
    rate_spin = labelled(form, QStringLiteral("Rate:"), new QDoubleSpinBox(this));
    rate_spin->setRange(1, 50);
    rate_spin->setDecimals(1);
    rate_spin->setSuffix(QStringLiteral(" frames/s"));
    rate_spin->setValue(10);
    rate_spin->setEnabled(false);

    label_check = new QCheckBox(QStringLiteral("Draw the frame number and time"), this);
    form->addRow(label_check);
    cap_check = new QCheckBox(QStringLiteral("Keep it under 10 MB"), this);
    cap_check->setToolTip(
        QStringLiteral("Makes the clip narrower, then lowers its rate, until it fits"));
    form->addRow(cap_check);
    estimate_label =
        labelled(form, QStringLiteral("Expected size:"), new QLabel(QStringLiteral("…"), this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    write_btn = buttons->addButton(QStringLiteral("Write"), QDialogButtonBox::AcceptRole);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse_btn, &QPushButton::clicked, this, &ClipDialog::browse);

    // Estimates wait for the choices to settle: a spin box held down changes many times a second.
    settle = new QTimer(this);
    settle->setSingleShot(true);
    settle->setInterval(250);
    connect(settle, &QTimer::timeout, this, &ClipDialog::estimate);
    // Swaps the suffix of a file name that has a known one: only the suffix is chopped and the dot
    // stays, so "clip.gif" turns into "clip.webm". Another name is left as typed, and path() adds
    // the suffix to it.
    connect(format_choice, &QComboBox::currentIndexChanged, this, [this] {
        const QString suffix = clip_suffix(ClipFormat(format_choice->currentData().toInt()));
        QString file = file_field->text();
        if (const std::optional<ClipFormat> format = clip_format_of(file)) {
            file.chop(clip_suffix(*format).size());
            file_field->setText(file + suffix);
        }
        on_changed();
    });
    connect(timing_choice, &QComboBox::currentIndexChanged, this, [this](int index) {
        rate_spin->setEnabled(index == 1);
        on_changed();
    });
    connect(width_spin, &QSpinBox::valueChanged, this, &ClipDialog::on_changed);
    connect(rate_spin, &QDoubleSpinBox::valueChanged, this, &ClipDialog::on_changed);
    connect(label_check, &QCheckBox::toggled, this, &ClipDialog::on_changed);
    connect(cap_check, &QCheckBox::toggled, this, &ClipDialog::on_changed);
    estimate();
}

ClipDialog::~ClipDialog() {
    // The job shares ownership of the progress, so it can still see the cancel while the dialog
    // goes away. This runs before the members are destroyed, `jobs` being the first of them to go.
    if (running) {
        running->cancel();
    }
}

ClipSettings ClipDialog::settings() const {
    ClipSettings settings;
    settings.format = ClipFormat(format_choice->currentData().toInt());
    settings.width = width_spin->value();
    // A rate of 0 stands for the recorded timing, which the spin box cannot give by itself as its
    // range starts at 1.
    settings.rate = timing_choice->currentIndex() == 1 ? rate_spin->value() : 0;
    settings.label = label_check->isChecked();
    return settings;
}

QString ClipDialog::path() const {
    const QString file = file_field->text().trimmed();
    const ClipFormat format = settings().format;
    // An empty field stays empty and does not become a bare suffix. A suffix of the other format
    // is kept and the right one added: "clip.gif" typed with WebM chosen gives "clip.gif.webm".
    if (file.isEmpty() || clip_format_of(file) == format) {
        return file;
    }
    return file + u'.' + clip_suffix(format);
}

bool ClipDialog::keeps_under_cap() const {
    return cap_check->isChecked();
}

void ClipDialog::on_changed() {
    estimate_label->setText(QStringLiteral("estimating…"));
    // Starting a running timer begins its wait again: changes at 0, 100 and 200 ms lead to one
    // estimate, at 450 ms.
    settle->start();
}

void ClipDialog::estimate() {
    // Both steps are needed: the cancel tells the worker to stop, and drop_started keeps its
    // result from the callback below, which would show an outdated size and reset `running` when
    // it already belongs to the new job.
    if (running) {
        running->cancel();
    }
    jobs.drop_started();
    estimate_label->setText(QStringLiteral("estimating…"));
    auto progress = std::make_shared<JobProgress>(0);
    running = progress;
    const ClipSettings chosen = settings();
    const bool cap = keeps_under_cap();
    // The work captures the frames, decoder, settings and progress but not `this`, so it touches
    // no widget from the background thread. The cap is not passed to it: the estimate is of the
    // clip before it is made smaller.
    jobs.start(
        "estimate_clip",
        [frames = frames, decode = decode, chosen, progress] {
            return estimate_clip(*frames, chosen, decode, *progress);
        },
        [this, cap](const ClipEstimate& estimate) {
            running.reset();
            if (!estimate.failure.isEmpty()) {
                estimate_label->setText(QStringLiteral("none: %1").arg(estimate.failure));
            } else if (!estimate.cancelled) {
                QString text = (estimate.exact ? QString() : QStringLiteral("about ")) +
                               megabytes(estimate.bytes);
                // The note appears from above nine tenths of the cap, not just above the cap
                // itself: with a cap of 10 MB, an estimate of 9.2 MB has it and one of 8.9 MB does
                // not.
                if (cap && estimate.bytes > shared_clip_cap * 0.9) {
                    text += QStringLiteral(", made smaller to stay under %1")
                                .arg(megabytes(shared_clip_cap));
                }
                estimate_label->setText(text);
            }
            // Emitted after a failed or cancelled estimate as well, so a listener must not take it
            // to mean that a size is shown.
            Q_EMIT estimated();
        });
}

void ClipDialog::browse() {
    const QString chosen =
        QFileDialog::getSaveFileName(this, QStringLiteral("Export Clip"), file_field->text(),
                                     QStringLiteral("Clips (*.gif *.webm);;All files (*.*)"));
    if (!chosen.isEmpty()) {
        file_field->setText(chosen);
        if (const std::optional<ClipFormat> format = clip_format_of(chosen)) {
            // The field already holds the chosen file, so the handler of format_choice finds a
            // suffix of the right format there, and a changed index just leads to a new estimate.
            format_choice->setCurrentIndex(format == ClipFormat::gif ? 0 : 1);
        }
    }
}
