// The background: sky, distant hills, grass and earth, described by scene.txt.
#pragma once
#include <map>
#include <string>

#include "image.h"
#include "sprite.h"

namespace art {

Image render_scene(const std::string &path, const std::map<std::string, Palette> &palettes);

}  // namespace art
