#include "app/display_start.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;  // Qt's category names are static texts
    QString text;
};

std::mutex held_mutex;
std::vector<HeldMessage> held;

void hold_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // The platform did not start: the reason Qt gives before this (its warnings, held back)
        // would only repeat it at length.
        std::fputs("ostrell: cannot open the display\n", stderr);
        std::_Exit(1);
    }
    const std::lock_guard lock(held_mutex);
    held.push_back({type, context.file, context.line, context.function, context.category, text});
}

}  // namespace

std::unique_ptr<QApplication> open_display(int& argc, char** argv) {
    const QtMessageHandler previous = qInstallMessageHandler(hold_message);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    const std::lock_guard lock(held_mutex);
    for (const HeldMessage& message : held) {
        const QMessageLogContext context(message.file, message.line, message.function,
                                         message.category);
        qt_message_output(message.type, context, message.text);
    }
    held.clear();
    return application;
}
