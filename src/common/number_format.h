#pragma once

#include <QString>
#include <cstdint>

// Decimal digits with a comma between each group of three, counted from the right: 1,048,576.
QString group_thousands(std::uint64_t value);
