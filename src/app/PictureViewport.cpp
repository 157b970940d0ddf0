/*
 * Fits the console's picture into a window area by whole-number scaling, or by proportional
 * shrinking when not even 1:1 fits.
 */
#include "app/PictureViewport.h"

#include <algorithm>

PictureRect PictureViewport(int width, int height) {
    PictureRect rect;
    if (width <= 0 || height <= 0) return rect;
    // 1000 x 700 gives min(3, 2) = 2, so 512 x 480 at (244, 110).
    const int scale = std::min(width / PICTURE_COLUMNS, height / PICTURE_ROWS);
    if (scale >= 1) {
        rect.width = PICTURE_COLUMNS * scale;
        rect.height = PICTURE_ROWS * scale;
    } else if (static_cast<long long>(width) * PICTURE_ROWS <= static_cast<long long>(height) * PICTURE_COLUMNS) {
        // The width decides; the height follows, rounded to the nearest pixel.
        rect.width = width;
        // 200 x 230 gives 48128 / 256 = 188 rows.
        rect.height = std::max(1, (width * PICTURE_ROWS + PICTURE_COLUMNS / 2) / PICTURE_COLUMNS);
    } else {
        rect.height = height;
        rect.width = std::max(1, (height * PICTURE_COLUMNS + PICTURE_ROWS / 2) / PICTURE_ROWS);
    }
    rect.x = (width - rect.width) / 2;
    rect.y = (height - rect.height) / 2;
    return rect;
}
