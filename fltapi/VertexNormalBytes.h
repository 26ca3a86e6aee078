// -*- c++ -*-
#ifndef FLTAPI_VERTEXNORMALBYTES
#define FLTAPI_VERTEXNORMALBYTES 1

#include <fltapi/Record.h>

#include <osg/Vec3f>

#include <cstdint>
#include <cstring>

namespace fltapi {

/// Whether the vertex record whose bytes start at `data` is of a kind with a normal
/// (69, 70) and its normal (bytes 32 to 44) lies inside it.
inline bool holdsVertexNormal(const unsigned char* data)
{
    uint16_t head[2];
    std::memcpy(head, data, sizeof head);
    return (head[0] == 69 || head[0] == 70) && head[1] >= 44;
}

/// Whether the vertex record whose bytes start at `data` holds its values where a record
/// made from it reads and writes them in place: a vertex kind (68 to 71) whose coordinates
/// (bytes 8 to 32) lie inside it and, for the kinds with a normal, its normal too.
inline bool holdsVertexInPlace(const unsigned char* data)
{
    uint16_t head[2];
    std::memcpy(head, data, sizeof head);
    if (head[0] < 68 || head[0] > 71 || head[1] < 32) return false;
    return !(head[0] == 69 || head[0] == 70) || head[1] >= 44;
}

/// The bytes of the normal of a vertex record that `holdsVertexNormal`, or null. Inline
/// with the two below: a rotation of a large selection, its undo and the display's
/// rewrite read or write a million.
inline unsigned char* vertexNormalBytes(const Record* record)
{
    unsigned char* data = record ? record->getData() : nullptr;
    return data && holdsVertexNormal(data) ? data + 32 : nullptr;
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
