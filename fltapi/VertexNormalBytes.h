// -*- c++ -*-
#ifndef FLTAPI_VERTEXNORMALBYTES
#define FLTAPI_VERTEXNORMALBYTES 1

#include <fltapi/Record.h>

#include <osg/Vec3f>

#include <cstdint>
#include <cstring>

namespace fltapi {

/// The bytes of the normal of a vertex record of a kind with one (69, 70) whose normal
/// (bytes 32 to 44) lies inside it, or null. Inline with the two below: a rotation of
/// a large selection, its undo and the display's rewrite read or write a million.
inline unsigned char* vertexNormalBytes(const Record* record)
{
    unsigned char* data = record ? record->getData() : nullptr;
    if (!data) return nullptr;
    uint16_t head[2];
    std::memcpy(head, data, sizeof head);
    return (head[0] == 69 || head[0] == 70) && head[1] >= 44 ? data + 32 : nullptr;
}

/// The normal at `at`, as `vertexNormalBytes` gave it.
inline osg::Vec3f loadVertexNormal(const unsigned char* at)
{
    float n[3];
    std::memcpy(n, at, sizeof n);
    return osg::Vec3f(n[0], n[1], n[2]);
}

/// Writes `normal` at `at`, as `vertexNormalBytes` gave it.
inline void storeVertexNormal(unsigned char* at, const osg::Vec3f& normal)
{
    const float n[3] = {normal.x(), normal.y(), normal.z()};
    std::memcpy(at, n, sizeof n);
}

} // namespace fltapi

#endif
