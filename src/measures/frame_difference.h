#pragma once

#include <QImage>
#include <QString>
#include <cstdint>

// How two frames of the same size differ.
struct FrameDifference {
    QString failure;  // why they cannot be compared; empty when they were
    // |A - B| per channel, stretched so that the largest difference shows at full scale; black
    // where nothing changed.
    QImage image;
    std::int64_t pixels = 0;
    std::int64_t changed = 0;  // pixels where any channel differs
    int largest = 0;           // the largest difference of a channel, 0..255
    // Over every channel of every pixel, in dB; infinite when nothing changed.
    double psnr = 0;

    double changed_share() const { return pixels == 0 ? 0 : double(changed) / double(pixels); }
};

// `a` and `b` compared pixel by pixel; a failure naming both sizes when they differ.
FrameDifference compare_frames(const QImage& a, const QImage& b);
