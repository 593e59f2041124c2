/*
 * Derives accessible names from shown texts, without the symbols around them.
 */
#include "app/accessible_names.h"

#include <QAbstractButton>
#include <QLabel>

// "[ Stop ]" gives "Stop"; a text without letters or digits gives an empty name.
QString accessible_name_of(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !text[first].isLetterOrNumber()) {
        ++first;
    }
    qsizetype end = text.size();
    while (end > first && !text[end - 1].isLetterOrNumber()) {
        --end;
    }
    return text.mid(first, end - first);
}

void set_button_text(QAbstractButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(accessible_name_of(text));
}

// The label needs its text first, as later changes are not followed.
void name_field_after(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    field->setAccessibleName(accessible_name_of(label->text()));
}
