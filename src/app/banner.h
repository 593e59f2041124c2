#pragma once

#include <string_view>

// The text printed on standard output at start, UTF-8, each line ended by a line break.
std::string_view banner_text();
