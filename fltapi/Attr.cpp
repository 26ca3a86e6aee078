#include <fltapi/Attr.h>
#include <fltapi/FltFile.h>
#include <fltapi/Record.h>

#include <framework/base/AtomicFile.h>
#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fltapi {

namespace {

enum class Kind
{
    INT,      // i32, big-endian
    DOUBLE,   // f64, big-endian
    FLOAT_LE, // f32, little-endian
    TEXT      // bytes
};

// Big-endian numbers reverse their bytes on this little-endian host (see Record).
void toFile(const void* value, size_t size, Kind kind, unsigned char* out)
{
    if (kind == Kind::INT || kind == Kind::DOUBLE)
        swapBytes(value, static_cast<uint32_t>(size), out);
    else
        std::memcpy(out, value, size);
}

void fromFile(const unsigned char* in, size_t size, Kind kind, void* value)
{
    if (kind == Kind::INT || kind == Kind::DOUBLE)
        swapBytes(in, static_cast<uint32_t>(size), value);
    else
        std::memcpy(value, in, size);
}

} // namespace

template <class Self, class Visitor>
void Attr::fields(Self& a, Visitor&& visit)
{
    auto i = [&](auto& v) { visit(&v, sizeof(int32_t), sizeof(v) / sizeof(int32_t), Kind::INT); };
    auto d = [&](auto& v) { visit(&v, sizeof(double), 1, Kind::DOUBLE); };
    auto f = [&](auto& v) { visit(&v, sizeof(float), sizeof(v) / sizeof(float), Kind::FLOAT_LE); };
    i(a.texels_u), i(a.texels_v), i(a.direction_u), i(a.direction_v), i(a.x_up), i(a.y_up), i(a.fileFormat);
    i(a.minFilterMode), i(a.magFilterMode), i(a.wrapMode), i(a.wrapMode_u), i(a.wrapMode_v), i(a.modifyFlag);
    i(a.pivot_x), i(a.pivot_y), i(a.texEnvMode), i(a.intensityAsAlpha), i(a.spare1), i(a.spare2);
    d(a.size_u), d(a.size_v);
    i(a.originCode), i(a.kernelVersion), i(a.intFormat), i(a.extFormat), i(a.useMips);
    f(a.mips);
    i(a.useLodScale);
    f(a.lod0), f(a.scale0), f(a.lod1), f(a.scale1), f(a.lod2), f(a.scale2), f(a.lod3), f(a.scale3);
    f(a.lod4), f(a.scale4), f(a.lod5), f(a.scale5), f(a.lod6), f(a.scale6), f(a.lod7), f(a.scale7);
    f(a.clamp);
    i(a.magFilterAlpha), i(a.magFilterColor), i(a.reserved1), i(a.reserved2);
    d(a.lambertMeridian), d(a.lambertUpperLat), d(a.lambertLowerLat), d(a.reserved3);
    i(a.spare3), i(a.useDetail), i(a.txDetail_j), i(a.txDetail_k), i(a.txDetail_m), i(a.txDetail_n);
    i(a.txDetail_s), i(a.useTile);
    f(a.txTile_ll_u), f(a.txTile_ll_v), f(a.txTile_ur_u), f(a.txTile_ur_v);
    i(a.projection), i(a.earthmodel), i(a.reserved4), i(a.utmZone), i(a.imageOrigin), i(a.geoUnits);
    i(a.reserved5), i(a.reserved6), i(a.hemisphere), i(a.reserved7), i(a.reserved8), i(a.spare4);
    visit(&a.comments, 1, sizeof(a.comments), Kind::TEXT);
    i(a.reserved9), i(a.reserved10);
}

Attr::Attr(FltFile* file) : _file(file) { setDefaults(); }

void Attr::setImageFormat(const osg::Image& image)
{
    switch (image.getDataType())
    {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
    case GL_BITMAP:
    case GL_UNSIGNED_BYTE_3_3_2:
    case GL_UNSIGNED_BYTE_2_3_3_REV:
        extFormat = 1;
        break;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_5_6_5_REV:
    case GL_UNSIGNED_SHORT_4_4_4_4_REV:
    case GL_UNSIGNED_SHORT_1_5_5_5_REV:
        extFormat = 2;
        break;
    default:
        extFormat = 0;
        break;
    }
    texels_u = image.s();
    texels_v = image.t();
}

Attr::~Attr() = default;

void Attr::setDefaults()
{
    fields(*this, [](void* value, size_t size, size_t count, Kind) { std::memset(value, 0, size * count); });
    x_up = 64;
    fileFormat = -1;
    minFilterMode = magFilterMode = 1;
    wrapMode_u = wrapMode_v = 3;
    originCode = 100;
    kernelVersion = 1620;
    lod1 = scale1 = 3.0f;
    lod2 = scale2 = 4.0f;
    lod3 = scale3 = 6.5f;
    clamp = 6.5f;
    magFilterAlpha = magFilterColor = 2;
    txDetail_j = txDetail_k = txDetail_m = txDetail_n = 4;
    projection = 7;
    geoUnits = 1;
    hemisphere = 1;
}

std::string Attr::getComment() const { return std::string(comments, strnlen(comments, sizeof(comments))); }

void Attr::setComment(const std::string& text)
{
    std::memset(comments, 0, sizeof(comments));
    std::memcpy(comments, text.data(), std::min(text.size(), sizeof(comments) - 1));
}

std::string Attr::encode() const
{
    std::string bytes;
    bytes.reserve(FILE_SIZE);
    fields(*this, [&](const void* value, size_t size, size_t count, Kind kind) {
        for (size_t k = 0; k < count; ++k)
        {
            unsigned char out[8];
            toFile(static_cast<const unsigned char*>(value) + k * size, size, kind, out);
            bytes.append(reinterpret_cast<const char*>(out), size);
        }
    });
    return bytes;
}

bool Attr::decode(const std::string& bytes)
{
    if (bytes.size() > FILE_SIZE) return false;
    size_t at = 0;
    bool ended = false;
    fields(*this, [&](void* value, size_t size, size_t count, Kind kind) {
        // A field the bytes do not hold whole, and every later one, keeps its value.
        for (size_t k = 0; k < count && !ended; ++k, at += size)
        {
            ended = at + size > bytes.size();
            if (!ended)
                fromFile(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size, kind,
                         static_cast<unsigned char*>(value) + k * size);
        }
    });
    return true;
}

bool Attr::read(const std::string& name)
{
    // Only regular files: a pipe or a device of that name would never end.
    std::string found = name;
    std::string problem;
    zelk::ReadFailure failure = zelk::ReadFailure::NoFailure;
    std::FILE* stream = zelk::openRegularStream(name, problem, &failure);
    const std::string base = Util::getFileName(name);
    if (!stream && failure == zelk::ReadFailure::Missing && _file && !base.empty())
    {
        const std::string folder = Util::getDirectory(_file->getFileName());
        if (!folder.empty())
        {
            std::string besideProblem;
            zelk::ReadFailure beside = zelk::ReadFailure::NoFailure;
            stream = zelk::openRegularStream(folder + base, besideProblem, &beside);
            if (beside != zelk::ReadFailure::Missing)
            {
                found = folder + base;
                problem = besideProblem;
                failure = beside;
            }
        }
    }
    std::string bytes(FILE_SIZE, '\0');
    if (stream)
    {
        // Files of other writers may be shorter or longer than the layout: what is
        // there is read, up to the layout's end.
        const size_t got = std::fread(&bytes[0], 1, bytes.size(), stream);
        if (std::ferror(stream) != 0)
        {
            failure = zelk::ReadFailure::Unreadable;
            problem = "the file could not be read";
        }
        std::fclose(stream);
        bytes.resize(got);
    }
    if (failure == zelk::ReadFailure::Missing)
    {
        // Saving the attributes makes the file.
        _fileName = name;
        return false;
    }
    if (failure != zelk::ReadFailure::NoFailure)
    {
        // Something of that name is there but was not read: it is never written over
        // with values that did not come from it.
        _fileName.clear();
        Messenger::instance()->warning("Couldn't read texture attribute file " + found + " (" + problem +
                                           "). The texture attributes were not changed.",
                                       false, 0);
        return false;
    }
    _fileName = found;
    return decode(bytes);
}

bool Attr::write()
{
    std::string error;
    if (_fileName.empty() || !zelk::writeFileAtomically(_fileName, encode(), &error))
    {
        Messenger::instance()->warning("Couldn't save texture attribute file.", false, 0);
        return false;
    }
    return true;
}

} // namespace fltapi
