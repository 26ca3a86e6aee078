// -*- c++ -*-
#ifndef FLTAPI_ATTR
#define FLTAPI_ATTR 1

#include <osg/Image>
#include <osg/Referenced>

#include <cstdint>
#include <string>

namespace fltapi {

class FltFile;

/// The texture attribute file (".attr") that lies beside a texture image: how the
/// texture is sampled and placed. 1604 bytes; numbers big-endian except the floats
/// marked little-endian. Fields this program does not use are carried unchanged.
class Attr : public osg::Referenced
{
public:
    static constexpr size_t FILE_SIZE = 1604;

    /// `file` (may be null) is the database of the texture, whose folder is searched.
    explicit Attr(FltFile* file = nullptr);

    void setDefaults();
    /// The size in texels and the external format (1: 8-bit data, 2: 16-bit data,
    /// 0: any other) of the image the attributes describe.
    void setImageFormat(const osg::Image& image);
    /// Reads `name`, else the file of its base name beside the database. A short file
    /// sets the fields it holds, a long one those of the layout. False, with the
    /// values unchanged, when none can be opened (or reading it fails, with a message).
    bool read(const std::string& name);
    /// Replaces the file of the last `read` (never half-written); false with a warning
    /// when there is none or it cannot be written.
    bool write();

    const std::string& getFileName() const { return _fileName; }
    /// The comment up to its first NUL.
    std::string getComment() const;
    void setComment(const std::string& text);

    /// The file's bytes for the current values.
    std::string encode() const;
    /// Takes the values of the fields that the bytes of a file hold whole, in the
    /// layout's order; the later fields keep theirs. False (nothing changed) for
    /// more bytes than a file has.
    bool decode(const std::string& bytes);

    int32_t texels_u, texels_v;
    int32_t direction_u, direction_v;
    int32_t x_up, y_up;
    int32_t fileFormat;
    int32_t minFilterMode, magFilterMode;
    int32_t wrapMode, wrapMode_u, wrapMode_v;
    int32_t modifyFlag;
    int32_t pivot_x, pivot_y;
    int32_t texEnvMode;
    int32_t intensityAsAlpha;
    int32_t spare1[8];
    int32_t spare2;
    double size_u, size_v;
    int32_t originCode;
    int32_t kernelVersion;
    int32_t intFormat, extFormat;
    int32_t useMips;
    float mips[8];
    int32_t useLodScale;
    float lod0, scale0, lod1, scale1, lod2, scale2, lod3, scale3;
    float lod4, scale4, lod5, scale5, lod6, scale6, lod7, scale7;
    float clamp;
    int32_t magFilterAlpha, magFilterColor;
    int32_t reserved1;
    int32_t reserved2[8];
    double lambertMeridian, lambertUpperLat, lambertLowerLat;
    double reserved3;
    int32_t spare3[5];
    int32_t useDetail;
    int32_t txDetail_j, txDetail_k, txDetail_m, txDetail_n, txDetail_s;
    int32_t useTile;
    float txTile_ll_u, txTile_ll_v, txTile_ur_u, txTile_ur_v;
    int32_t projection;
    int32_t earthmodel;
    int32_t reserved4;
    int32_t utmZone;
    int32_t imageOrigin;
    int32_t geoUnits;
    int32_t reserved5, reserved6;
    int32_t hemisphere;
    int32_t reserved7, reserved8;
    int32_t spare4[149];
    char comments[512];
    int32_t reserved9[14];
    int32_t reserved10[3];

protected:
    ~Attr() override;

private:
    /// Calls `visit` for every field of `self` in file order.
    template <class Self, class Visitor>
    static void fields(Self& self, Visitor&& visit);

    std::string _fileName;
    FltFile* _file;
};

} // namespace fltapi

#endif
