#pragma once

#include <QApplication>
#include <memory>

// The application object on the display Qt's platform opens. Where it cannot open one (no
// display, or none it can reach), Qt would abort with its platform message: instead one line,
// "ostrell: cannot open the display", goes to standard error and the program ends with status 1.
// Qt's other messages while it starts are held back, then passed on as they came.
std::unique_ptr<QApplication> open_display(int& argc, char** argv);
