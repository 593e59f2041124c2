#include <QApplication>
#include <QWidget>
#include <cstdio>

#include "app/banner.h"
#include "app/ostrell_app.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QWidget root;
    OstrellApp app(&root);

    const std::string_view banner = banner_text();
    std::fwrite(banner.data(), 1, banner.size(), stdout);
    std::fflush(stdout);

    root.show();
    const int status = QApplication::exec();
    app.stop_serial();
    return status;
}
