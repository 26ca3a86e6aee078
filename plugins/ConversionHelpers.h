// -*- c++ -*-
#ifndef ZELK_PLUGINS_CONVERSIONHELPERS
#define ZELK_PLUGINS_CONVERSIONHELPERS 1

// Small helpers shared by the node and the geometry conversion of a scene.

#include <fltapi/Hooks.h>
#include <fltapi/PrimNodeRecord.h>

#include <osg/Vec4f>

#include <cmath>

namespace zelk {
namespace conversion {

/// c x 255 rounded half away from zero, low eight bits kept.
inline unsigned char colorByte(float c)
{
    return static_cast<unsigned char>(static_cast<unsigned long>(std::lround(c * 255.0f)) & 0xFFu);
}

/// OpenFlight's byte order alpha, blue, green, red; alpha 255 unless `useAlpha`.
inline fltapi::PackedColor packedColor(const osg::Vec4f& c, bool useAlpha)
{
    fltapi::PackedColor p;
    p.a = useAlpha ? colorByte(c.a()) : 255;
    p.b = colorByte(c.b());
    p.g = colorByte(c.g());
    p.r = colorByte(c.r());
    return p;
}

inline fltapi::PackedColor white()
{
    fltapi::PackedColor p;
    p.a = p.b = p.g = p.r = 255;
    return p;
}

/// The display layer's per-record state, with the record's row contracted.
inline void giveContractedUserData(fltapi::PrimNodeRecord* record)
{
    fltapi::UserData* data = fltapi::libraryHooks().createContractedUserData(*record);
    if (!data || data == record->getUserData()) return;
    delete record->getUserData();
    record->setUserData(data);
}

} // namespace conversion
} // namespace zelk

#endif
