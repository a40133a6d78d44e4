// The contact sheet and the screen mock-ups, composed from the written files as the game draws them.
#pragma once
#include <string>

namespace art {

void write_contact_sheet(const std::string &data_dir, const std::string &png_path);
void write_mockups(const std::string &data_dir, const std::string &dir);

}  // namespace art
