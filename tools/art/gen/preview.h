// Scaled previews of generated images, for looking at the art while drawing it.
#pragma once
#include <string>
#include <vector>

#include "image.h"

namespace art {

// Lays the images out in a row on a checker of two greys, each scaled by zoom, and writes a PNG.
bool write_zoomed_row(const std::string &path, const std::vector<Image> &images, int zoom, Rgb back);

}  // namespace art
