/*
 * Puts a filter in front of the current Qt message handler. Install it once: a second call would
 * store the filter as its own successor, and it would call itself.
 */
#include "views/font_warnings.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace {

QtMessageHandler passed_on = nullptr;

void drop_shaping_warning(QtMsgType type, const QMessageLogContext& context,
                          const QString& message) {
    if (type == QtWarningMsg &&
        QStringView(message).trimmed().startsWith(u"OpenType support missing for ")) {
        return;
    }
    passed_on(type, context, message);
}

}  // namespace

void drop_missing_shaping_warnings() {
    passed_on = qInstallMessageHandler(drop_shaping_warning);
}
