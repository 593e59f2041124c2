#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <exception>

#include "app/banner.h"
#include "app/ostrell_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget root;
    // Nothing is caught while the window is built: a failure there ends the program, said plainly
    // rather than as an abort.
    std::unique_ptr<OstrellApp> app;
    try {
        app = std::make_unique<OstrellApp>(&root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ostrell could not start: %s\n", e.what());
        return 1;
    }

    const std::string_view banner = banner_text();
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);

    root.show();
    const int status = QApplication::exec();
    app->stop_serial();
    return status;
}
