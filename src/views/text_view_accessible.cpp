/*
 * Exposes a TextView to assistive technology: the factory at the end wraps the widget in an
 * adapter that answers Qt's queries for text, caret, selection and geometry. The adapter keeps no
 * copy of any of these, so an answer reflects the view at the moment of the call. Offsets index
 * the view's QString, narrowed to the int Qt's interface uses, and points change between screen
 * and viewport coordinates on the way.
 */
#include "views/text_view_accessible.h"

#include <QAccessibleWidget>
#include <algorithm>

#include "views/text_view.h"

class TextViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TextViewAccessible(TextView* view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    // The base class does not know of the text interface added here. The cast comes before the
    // conversion to void* because the second base lies at another address than `this`.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        return kind == QAccessible::Value ? view()->text() : QAccessibleWidget::text(kind);
    }

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A caret without a selection counts as no selection, and then both offsets stay 0.
        if (index == 0 && selectionCount() == 1) {
            *start = static_cast<int>(view()->selection_start());
            *end = static_cast<int>(view()->selection_end());
        }
    }
    int selectionCount() const override {
        return view()->selection_start() < view()->selection_end() ? 1 : 0;
    }
    // The view has one selection, so adding one replaces it.
    void addSelection(int start, int end) override { view()->set_selection(start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            view()->set_selection(view()->caret_position(), view()->caret_position());
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            view()->set_selection(start, end);
        }
    }
    int cursorPosition() const override { return static_cast<int>(view()->caret_position()); }
    void setCursorPosition(int position) override { view()->set_selection(position, position); }
    QString text(int start, int end) const override {
        // mid() takes a negative length as "up to the end"; the clamp makes a reversed range such
        // as 5 to 3 empty instead.
        return view()->text().mid(start, std::max(0, end - start));
    }
    int characterCount() const override { return static_cast<int>(view()->text().size()); }
    QRect characterRect(int offset) const override {
        const QRect rect = view()->position_rect(offset);
        return rect.isEmpty() ? rect
                              : QRect(view()->viewport()->mapToGlobal(rect.topLeft()), rect.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local)) {
            return -1;
        }
        return static_cast<int>(view()->position_at(local));
    }
    void scrollToSubstring(int start, int end) override {
        // The start comes last, so it has the final say on scrolling when the range is taller than
        // the view.
        view()->ensure_visible(end);
        view()->ensure_visible(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        // One run without attributes: the whole text has one font and colour.
        *start = offset < 0 ? -1 : 0;
        *end = offset < 0 ? -1 : characterCount();
        return {};
    }

private:
    TextView* view() const { return static_cast<TextView*>(widget()); }
};

// Returning null lets Qt ask its other factories; a returned interface belongs to Qt.
QAccessibleInterface* text_view_accessible(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("TextView") && object->isWidgetType()) {
        return new TextViewAccessible(static_cast<TextView*>(object));
    }
    return nullptr;
}
