#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The accessibility factory for TextView: a text view offers its text, caret and selection as a
// read-only plain-text edit does. Installed with QAccessible::installFactory.
QAccessibleInterface* text_view_accessible(const QString& class_name, QObject* object);
