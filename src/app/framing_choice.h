#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "frames/framing.h"

class Dialogs;
class QComboBox;
class QLabel;
class QLineEdit;
class QWidget;

// The Framing control: the kind of framing, and for the sync word framings the sync word and
// what follows it, typed as the command line's --framing gives them after the '='
// ("55555577,320x240,rgb565le", "FFAA,u16le,jpeg"). What it shows and applies is the window's
// framing, handed to `apply` (the capture state's) at each change; a value that is no framing is
// refused with the reason in an error box and changes nothing. Each sync kind keeps what was
// typed for it.
class FramingChoice final : public QObject {
    Q_OBJECT
public:
    FramingChoice(Dialogs& dialogs, std::function<void(const Framing&)> apply, QWidget* parent);

    // The framing the window applied last.
    const Framing& chosen() const { return applied; }
    // Shows `framing` and applies it.
    void choose(const Framing& framing);
    // While a recording runs its framing stays: the controls are disabled, saying why.
    void set_recording(bool recording);

    QLabel* const kind_label;
    QComboBox* const kind_combo;
    // The details' label and field, shown for the sync word framings alone.
    QWidget* const details;
    QLabel* const details_label;
    QLineEdit* const details_field;

private:
    FramingKind shown_kind() const;
    // The kind's text before the '=' and the form of what follows it.
    void show_kind();
    // Applies the kind shown with the details typed, when they make a framing; the reason in an
    // error box otherwise.
    void take_typed();
    void use(const Framing& framing);

    Dialogs& dialogs;
    std::function<void(const Framing&)> apply;
    Framing applied;
    QString typed[4];  // by kind: what was typed for each
    bool recording = false;
};
