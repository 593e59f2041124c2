#pragma once

// Times the timeline's brightness and sharpness of 640 x 480 JPEG frames on one core.
void run_picture_series_bench();
