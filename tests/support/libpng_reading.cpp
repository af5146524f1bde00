/*
 * Decodes a PNG held in memory through libpng and keeps what the library says about it, not the
 * pixels. A single Source serves the read callback and both message callbacks, so bytes and
 * messages meet in one place. Warnings are noted and decoding goes on; an error is noted and jumps
 * back to the setjmp in readWithLibpng, which marks the reading as failed.
 */
#include "libpng_reading.h"

#include <png.h>

#include <cstring>

namespace testing_support {
namespace {

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset;
    LibpngReading* reading;
};

void readBytes(png_structp png, png_bytep out, png_size_t length) {
    Source* source = static_cast<Source*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap. A file cut short becomes a
    // libpng error here, before anything is copied.
    if (source->size - source->offset < length) png_error(png, "Read Error");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

void keepWarning(png_structp png, png_const_charp message) {
    static_cast<Source*>(png_get_error_ptr(png))->reading->messages.push_back(message);
}

[[noreturn]] void keepError(png_structp png, png_const_charp message) {
    static_cast<Source*>(png_get_error_ptr(png))->reading->messages.push_back(message);
    // libpng does not allow an error handler to return, so this has to jump.
    png_longjmp(png, 1);
}

}  // namespace

LibpngReading readWithLibpng(const std::uint8_t* data, std::size_t size) {
    LibpngReading reading;
    Source source{data, size, 0, &reading};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, keepError, keepWarning);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    // Declared before the setjmp, so that the jump does not skip their destructors.
    std::vector<unsigned char> pixels;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &source, readBytes);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        const int colourType = png_get_color_type(png, info), bitDepth = png_get_bit_depth(png, info);
        if (bitDepth == 16) png_set_strip_16(png);
        png_set_strip_alpha(png);
        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if ((colourType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
        // A palette image has the colour bit set too, so it takes the BGR branch. Whatever the
        // file holds, a pixel ends as three bytes, which the buffer size below relies on.
        if (colourType & PNG_COLOR_MASK_COLOR)
            png_set_bgr(png);
        else
            png_set_gray_to_rgb(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        pixels.resize(std::size_t(width) * height * 3);
        for (png_uint_32 y = 0; y < height; ++y) rows.push_back(pixels.data() + std::size_t(y) * width * 3);
        png_read_image(png, rows.data());
        // Reads the chunks after the pixels, so that messages about them are kept as well.
        png_read_end(png, end);
    } else {
        reading.failed = true;
    }
    png_destroy_read_struct(&png, &info, &end);
    return reading;
}

}  // namespace testing_support
