#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

// What a control is announced as: its text without the pictures before it and the dots after.
// "🔌 Connect" is "Connect", "📂 Open Recording…" is "Open Recording", "Min JPEG:" is "Min JPEG".
QString accessible_name_of(const QString& text);

// Gives `button` `text` and the name that says what a press does now, so that the two never
// differ; every change of a button's text goes through here.
void set_button_text(QAbstractButton* button, const QString& text);

// `field` takes the name of `label`, the label beside it, and the label's shortcut goes to it.
// Without this a field inside a titled group is announced by the group's title.
void name_field_after(QLabel* label, QWidget* field);
