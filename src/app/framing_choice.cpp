/*
 * Turns a choice in a combo box and, for the sync word kinds, a typed line of details into one
 * Framing. A user's change arrives through the combo box's or the field's signal, is parsed where
 * there are details, and ends in use(), the one place that calls apply and updates applied.
 * choose() is the program's way in: it fills the controls with the combo box's signals blocked,
 * then takes the same last step. Both paths share applied and the texts in typed.
 */
#include "app/framing_choice.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/accessible_names.h"
#include "common/handler_guard.h"
#include "picture/dialogs.h"

namespace {

// One item of the list. The prefix includes the '=', so prefix and field text joined are what
// parse_framing() reads.
struct KindShown {
    FramingKind kind;
    const char* name;
    const char* prefix;   // of its text, before the details; empty for a kind without them
    const char* example;  // of its details
};

// In the order of the choice's items.
constexpr KindShown kinds_shown[] = {
    {FramingKind::jpeg, "JPEG markers", "", ""},
    {FramingKind::header, "Camera header", "", ""},
    {FramingKind::sync_fixed, "Sync word and fixed frame", "sync=", "55555577,320x240,rgb565le"},
    {FramingKind::sync_length, "Sync word and length", "sync-length=", "FFAA,u16le,jpeg"},
};

const KindShown& shown_for(FramingKind kind) {
    for (const KindShown& shown : kinds_shown) {
        if (shown.kind == kind) {
            return shown;
        }
    }
    return kinds_shown[0];
}

bool has_details(FramingKind kind) {
    return *shown_for(kind).prefix != '\0';
}

// What follows the '=' of the framing's text.
QString details_of(const Framing& framing) {
    // Cuts behind the first '=': "sync=55555577,320x240,rgb565le" gives
    // "55555577,320x240,rgb565le". Without an '=' indexOf() gives -1 and the whole text stays.
    const QString text = QString::fromStdString(framing_text(framing));
    return has_details(framing.kind) ? text.mid(text.indexOf(u'=') + 1) : QString();
}

QString in_use_text(const Framing& framing) {
    return QStringLiteral("In use: %1").arg(QString::fromStdString(framing_text(framing)));
}

}  // namespace

FramingChoice::FramingChoice(Dialogs& dialogs, std::function<void(const Framing&)> apply,
                             QWidget* parent)
    : QObject(parent),
      kind_label(new QLabel(QStringLiteral("Framing:"), parent)),
      kind_combo(new QComboBox(parent)),
      details(new QWidget(parent)),
      details_label(new QLabel(QStringLiteral("Sync and Frame:"), details)),
      details_field(new QLineEdit(details)),
      dialogs(dialogs),
      apply(std::move(apply)) {
    setObjectName(QStringLiteral("framing_choice"));
    kind_combo->setObjectName(QStringLiteral("framing_combo"));
    details_field->setObjectName(QStringLiteral("framing_field"));
    auto* row = new QHBoxLayout(details);
    row->setContentsMargins(5, 0, 0, 0);
    row->setSpacing(5);
    row->addWidget(details_label);
    row->addWidget(details_field);
    for (const KindShown& shown : kinds_shown) {
        kind_combo->addItem(QString::fromLatin1(shown.name), int(shown.kind));
    }
    // As wide as the shortest names: the list shows the whole of each.
    kind_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    kind_combo->setMinimumContentsLength(7);
    name_field_after(kind_label, kind_combo);
    name_field_after(details_label, details_field);
    details_field->setToolTip(
        QStringLiteral("The sync word in hex, then WIDTHxHEIGHT,FORMAT (sync word and fixed "
                       "frame) or the length field and jpeg or WIDTHxHEIGHT,FORMAT (sync word "
                       "and length); FORMAT one of %1. Enter applies it.")
            .arg(QLatin1String(pixel_format_names())));
    // Done before the signals are connected: filling the list has already made its first item
    // current, and a connected handler would have applied that kind during construction.
    show_kind();
    kind_combo->setToolTip(in_use_text(applied));

    connect(kind_combo, &QComboBox::currentIndexChanged, this, [this] {
        run_guarded("choose_framing", [this] {
            show_kind();
            // A kind without details is complete and takes effect at once. For a sync kind
            // show_kind() has just put back the text kept for it; with none, the field gets the
            // focus and the framing in use stays until a valid one is entered.
            if (!has_details(shown_kind())) {
                Framing framing;
                framing.kind = shown_kind();
                use(framing);
            } else if (!details_field->text().isEmpty()) {
                take_typed();
            } else {
                details_field->setFocus();
            }
        });
    });
    // textEdited comes from the user's edits and not from setText(), so show_kind() can fill the
    // field without writing to typed.
    connect(details_field, &QLineEdit::textEdited, this,
            [this](const QString& text) { typed[int(shown_kind())] = text; });
    // Comes on Enter and also when the field loses the focus; use() drops a framing that has not
    // changed.
    connect(details_field, &QLineEdit::editingFinished, this,
            [this] { run_guarded("choose_framing", [this] { take_typed(); }); });
}

FramingKind FramingChoice::shown_kind() const {
    return static_cast<FramingKind>(kind_combo->currentData().toInt());
}

void FramingChoice::show_kind() {
    const KindShown& shown = shown_for(shown_kind());
    // typed has four entries and is indexed by the kind's value, which must stay within 0 to 3.
    details_field->setText(typed[int(shown.kind)]);
    details_field->setPlaceholderText(QString::fromLatin1(shown.example));
    details_field->setStyleSheet({});
    details_field->setEnabled(!recording);
    // Only the sync word framings have details; hidden, the field takes no room in the row.
    details->setVisible(has_details(shown.kind));
}

void FramingChoice::take_typed() {
    const FramingKind kind = shown_kind();
    if (!has_details(kind)) {
        return;
    }
    // For sync_length, " FFAA,u16le,jpeg " becomes "sync-length=FFAA,u16le,jpeg".
    const QString text = QLatin1String(shown_for(kind).prefix) + details_field->text().trimmed();
    const ParsedFraming parsed = parse_framing(text.toStdString());
    if (!parsed.error.empty()) {
        details_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #b00020; }"));
        dialogs.show_error(QStringLiteral("Error"),
                           QStringLiteral("The framing stays %1: %2.")
                               .arg(QString::fromStdString(framing_text(applied)),
                                    QString::fromStdString(parsed.error)));
        return;
    }
    details_field->setStyleSheet({});
    use(parsed.framing);
}

void FramingChoice::choose(const Framing& framing) {
    typed[int(framing.kind)] = details_of(framing);
    {
        // Unblocked, a change of item would run the handler, which applies a bare framing of that
        // kind or parses the field before the given framing is used.
        const QSignalBlocker blocker(kind_combo);
        kind_combo->setCurrentIndex(kind_combo->findData(int(framing.kind)));
    }
    show_kind();
    use(framing);
}

void FramingChoice::use(const Framing& framing) {
    if (framing == applied) {
        return;
    }
    apply(framing);
    // Set after the call: if apply throws, applied still holds the earlier framing and the same
    // choice can be tried again.
    applied = framing;
    kind_combo->setToolTip(in_use_text(applied));
}

void FramingChoice::set_recording(bool now_recording) {
    recording = now_recording;
    kind_combo->setEnabled(!recording);
    details_field->setEnabled(!recording);
    kind_combo->setToolTip(recording ? QStringLiteral("The framing stays as it is while recording.")
                                     : in_use_text(applied));
}
