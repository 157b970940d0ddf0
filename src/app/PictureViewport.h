#pragma once

// Where the console's picture goes in the window. The picture keeps its
// shape, square console pixels of 256 x 240 as the original stretch of 256
// to 511 both ways shows them, and is centred in the area below the menu
// bar with black around it.
struct PictureRect {
    int x = 0;  // from the left of the area
    int y = 0;  // from the top of the area
    int width = 0;
    int height = 0;
};

constexpr int PICTURE_COLUMNS = 256;
constexpr int PICTURE_ROWS = 240;

// The picture in an area of `width` x `height` window pixels: the largest
// whole multiple of the console's pixels that fits; in an area too small
// for one window pixel per console pixel, the largest picture of the same
// shape that fits. Nothing for an empty area.
PictureRect PictureViewport(int width, int height);
