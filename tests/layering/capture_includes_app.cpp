// Never builds: the capture library may not see the window's headers. test_layering checks that
// the compiler says so.
#include "app/ostrell_app.h"
