#pragma once

#include <QByteArray>
#include <vector>

// Receive buffers of the kinds the data views meet, each exactly `size` bytes: the typical one
// and those that break a text view that lays out whole lines.
struct TextSample {
    const char* name;
    QByteArray bytes;
};
std::vector<TextSample> text_samples(qsizetype size);

