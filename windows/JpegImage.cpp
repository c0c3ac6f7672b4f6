// JPEG decoding through libjpeg's decompression API, reading from memory.
#include "JpegImage.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

// libjpeg reports fatal errors by calling error_exit, which must not return. Jumping back
// to the setjmp of the function that called into libjpeg is the documented way out; each
// such function keeps only trivially destructible locals, so the jump skips no destructor.
struct ErrorManager {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->Jump, 1);
}

// Warnings about recoverable damage would go to stderr; the picture is decoded regardless.
void IgnoreMessage(j_common_ptr) {}

// The bytes handed to libjpeg; its source manager wants unsigned char.
const unsigned char* Bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

bool ReadHeader(jpeg_decompress_struct& info, ErrorManager& errors, const unsigned char* data,
                unsigned long size) {
    if (setjmp(errors.Jump)) return false;
    jpeg_mem_src(&info, data, size);
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    // RGBX matches QImage::Format_RGBX8888 byte for byte; libjpeg-turbo converts grey and
    // YCbCr pictures to it, and refuses CMYK, which then fails in jpeg_start_decompress.
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_calc_output_dimensions(&info);
    return true;
}

bool ReadPixels(jpeg_decompress_struct& info, ErrorManager& errors, unsigned char* bits,
                qsizetype bytesPerLine) {
    if (setjmp(errors.Jump)) return false;
    if (!jpeg_start_decompress(&info)) return false;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bits + static_cast<qsizetype>(info.output_scanline) * bytesPerLine;
        if (jpeg_read_scanlines(&info, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(&info);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray& data) {
    if (data.isEmpty()) return {};
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    info.err = jpeg_std_error(&errors.Base);
    errors.Base.error_exit = ErrorExit;
    errors.Base.output_message = IgnoreMessage;
    jpeg_create_decompress(&info);

    QImage image;
    if (ReadHeader(info, errors, Bytes(data), static_cast<unsigned long>(data.size()))) {
        const long long pixels =
            static_cast<long long>(info.output_width) * static_cast<long long>(info.output_height);
        if (info.output_components == 4 && pixels > 0 && pixels <= MaxJpegPixels) {
            image = QImage(static_cast<int>(info.output_width),
                           static_cast<int>(info.output_height), QImage::Format_RGBX8888);
            if (!image.isNull() && !ReadPixels(info, errors, image.bits(), image.bytesPerLine()))
                image = QImage();
        }
    }
    jpeg_destroy_decompress(&info);
    if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}
