/*
 * Moves pixels between PNG files and a tightly packed RGBA8 Bitmap through stb, reporting failure
 * as false plus a message in the caller's error string.
 */
#include "engine/render/image_io.h"

#include <cstring>

// Static so another module's copy of stb can't clash with this one.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace eng {

bool loadImage(const std::string& path, Bitmap& out, std::string& error) {
    int w = 0, h = 0, n = 0;
    // The final 4 makes stb expand any source to four channels, so the size below never depends on
    // n, the file's own count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable image";
        return false;
    }
    out.width = w;
    out.height = h;
    out.rgba.assign(data, data + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(data);
    return true;
}

bool savePng(const std::string& path, const Bitmap& img, std::string& error) {
    // The writer gets a bare pointer and reads height * width * 4 bytes, so a mismatched buffer
    // must be refused first; 2x3 needs exactly 24.
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() != static_cast<size_t>(img.width) * img.height * 4) {
        error = "empty image";
        return false;
    }
    if (!stbi_write_png(path.c_str(), img.width, img.height, 4, img.rgba.data(), img.width * 4)) {
        error = "can't write the file";
        return false;
    }
    return true;
}

void flipRows(Bitmap& img) {
    const size_t row = static_cast<size_t>(img.width) * 4;
    std::vector<uint8_t> tmp(row);
    // Stopping at half the height keeps pairs from being swapped back; with height 3 only rows 0
    // and 2 trade places.
    for (int y = 0; y < img.height / 2; ++y) {
        uint8_t* a = img.rgba.data() + static_cast<size_t>(y) * row;
        uint8_t* b = img.rgba.data() + static_cast<size_t>(img.height - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
}

}  // namespace eng
