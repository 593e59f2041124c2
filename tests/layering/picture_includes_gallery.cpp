// Never builds: the picture library lies below the panels that show pictures, and may not see
// their headers. test_layering_picture checks that the compiler says so.
#include "gallery/gallery_panel.h"
