#pragma once

// Times the decodes of one large frame: the gallery's picture and the preview's.
void run_decode_bench();
