#pragma once
// PNG in and out (stb_image, stb_image_write), RGBA8 rows from the top.
#include <cstdint>
#include <string>
#include <vector>

namespace eng {

struct Bitmap {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

bool loadImage(const std::string& path, Bitmap& out, std::string& error);
bool savePng(const std::string& path, const Bitmap& img, std::string& error);
void flipRows(Bitmap& img);

}  // namespace eng
