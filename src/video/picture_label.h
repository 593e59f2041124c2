#pragma once

#include <QImage>
#include <QString>

// Draws `text` (digits, '#', '.', ':', '-', 's' and spaces; anything else as a space) in white on
// a black box in the top left corner of `picture`, in a built-in pixel font scaled with the
// picture's height: no font or window system is needed, so ostrell-capture draws it too. A
// picture too small for the box keeps what fits. Makes `picture` RGB32.
void draw_picture_label(QImage& picture, const QString& text);
