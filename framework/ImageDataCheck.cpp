#include <framework/ImageDataCheck.h>

#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <cstdint>
#include <cstdio>
#include <csetjmp>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

namespace zelk {

namespace {

/// Files larger than this are left to the readers unchecked.
const uint64_t kMaxCheckedBytes = uint64_t(1) << 30;

uint16_t be16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::string sizeText(uint64_t width, uint64_t height)
{
    return "its header gives a size of " + std::to_string(width) + "x" + std::to_string(height) +
           ", which its data does not have";
}

/// The pixels one run-length encoded SGI row gives, or -1 when its codes run past
/// its bytes.
int64_t sgiRowPixels(const unsigned char* row, uint64_t length, unsigned bytesPerChannel)
{
    int64_t pixels = 0;
    uint64_t at = 0;
    while (at + bytesPerChannel <= length)
    {
        const unsigned code = bytesPerChannel == 1 ? row[at] : be16(row + at);
        at += bytesPerChannel;
        const unsigned count = code & 0x7F;
        if (count == 0) return pixels;
        // A literal run copies `count` values, a repeat run one value `count` times.
        at += uint64_t(bytesPerChannel) * ((code & 0x80) ? count : 1);
        if (at > length) return -1;
        pixels += count;
    }
    return pixels;
}

std::string sgiProblem(const std::string& bytes)
{
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const uint64_t size = bytes.size();
    // Not an SGI file at all: the reader says so itself.
    if (size < 12 || be16(data) != 474) return std::string();
    if (size < 512) return "its header is cut off";
    const unsigned storage = data[2], bytesPerChannel = data[3], dimension = be16(data + 4);
    const uint64_t width = be16(data + 6);
    const uint64_t height = dimension == 1 ? 1 : be16(data + 8);
    const uint64_t channels = dimension < 3 ? 1 : be16(data + 10);
    if (storage > 1 || (bytesPerChannel != 1 && bytesPerChannel != 2) || dimension < 1 || dimension > 3)
        return std::string();
    if (width == 0 || height == 0 || channels == 0) return sizeText(width, height);
    if (storage == 0)
        return size == 512 + width * height * channels * bytesPerChannel ? std::string() : sizeText(width, height);
    // Run-length encoded: a table of row starts and one of row lengths, then the rows,
    // each of which must give exactly the header's width.
    const uint64_t rows = height * channels;
    if (512 + 8 * rows > size) return sizeText(width, height);
    for (uint64_t r = 0; r < rows; ++r)
    {
        const uint64_t start = be32(data + 512 + 4 * r);
        const uint64_t length = be32(data + 512 + 4 * (rows + r));
        if (start > size || length > size - start ||
            sgiRowPixels(data + start, length, bytesPerChannel) != static_cast<int64_t>(width))
            return sizeText(width, height);
    }
    return std::string();
}

/// libjpeg's error handling for a check: errors end the check, the warnings that say
/// the data ended before the size did, or went on past it, are counted.
struct JpegCheck
{
    jpeg_error_mgr manager;
    std::jmp_buf failed;
    bool sizeDisagrees = false;
};

void jpegFailed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegCheck*>(info->err)->failed, 1); }

void jpegMessage(j_common_ptr info, int level)
{
    JpegCheck* check = reinterpret_cast<JpegCheck*>(info->err);
    const int code = check->manager.msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_EXTRANEOUS_DATA))
        check->sizeDisagrees = true;
}

/// Reads the whole entropy-coded data (without computing pixels) to see whether it
/// holds as many blocks as the header's size needs, and no more. Plain C data only in
/// here: an error leaves it by a long jump.
bool jpegSizeAgrees(const std::string& bytes, unsigned& width, unsigned& height, bool& readable)
{
    jpeg_decompress_struct info;
    JpegCheck check;
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = jpegFailed;
    check.manager.emit_message = jpegMessage;
    readable = false;
    jpeg_create_decompress(&info);
    if (setjmp(check.failed))
    {
        jpeg_destroy_decompress(&info);
        return true;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK)
    {
        jpeg_destroy_decompress(&info);
        return true;
    }
    width = info.image_width;
    height = info.image_height;
    readable = true;
    jpeg_read_coefficients(&info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return !check.sizeDisagrees;
}

std::string jpegProblem(const std::string& bytes)
{
    unsigned width = 0, height = 0;
    bool readable = false;
    // What cannot be read at all is left to the reader, which says so.
    if (jpegSizeAgrees(bytes, width, height, readable) || !readable) return std::string();
    return sizeText(width, height);
}

} // namespace

std::string imageSizeProblem(const std::string& path)
{
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : Util::toUpper(path.substr(dot + 1));
    const bool sgi = extension == "RGB" || extension == "RGBA" || extension == "INT" || extension == "INTA" ||
                     extension == "SGI" || extension == "BW";
    const bool jpeg = extension == "JPG" || extension == "JPEG" || extension == "JPE";
    if (!sgi && !jpeg) return std::string();
    std::string bytes, problem;
    if (!readRegularFile(path, kMaxCheckedBytes, bytes, problem)) return std::string();
    return sgi ? sgiProblem(bytes) : jpegProblem(bytes);
}

} // namespace zelk
