#include "PluginTestSupport.h"

#include <cstring>

namespace zelktest {

bool WarningCapture::contains(const std::string& part) const
{
    for (const std::string& w : warnings)
        if (w.find(part) != std::string::npos) return true;
    return false;
}

void putU32(std::vector<unsigned char>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void putF32(std::vector<unsigned char>& b, float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    putU32(b, v);
}

void putString(std::vector<unsigned char>& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}

std::vector<unsigned char> MlodBuilder::bytes() const
{
    std::vector<unsigned char> b;
    putString(b, "MLOD");
    b.pop_back();
    putU32(b, 257);
    putU32(b, static_cast<uint32_t>(lods.size()));
    for (const Lod& lod : lods)
    {
        b.insert(b.end(), {'P', '3', 'D', 'M'});
        putU32(b, 28);
        putU32(b, 256);
        putU32(b, static_cast<uint32_t>(lod.points.size()));
        putU32(b, static_cast<uint32_t>(lod.normals.size()));
        putU32(b, static_cast<uint32_t>(lod.faces.size()));
        putU32(b, 0);
        for (const osg::Vec3f& p : lod.points)
        {
            putF32(b, p.x());
            putF32(b, p.y());
            putF32(b, p.z());
            putU32(b, 0);
        }
        for (const osg::Vec3f& n : lod.normals)
        {
            putF32(b, n.x());
            putF32(b, n.y());
            putF32(b, n.z());
        }
        for (const Face& f : lod.faces)
        {
            putU32(b, f.corners);
            for (size_t k = 0; k < 4; ++k)
            {
                const Corner c = k < f.corner.size() ? f.corner[k] : Corner{0, 0, 0.0f, 0.0f};
                putU32(b, c.point);
                putU32(b, c.normal);
                putF32(b, c.u);
                putF32(b, c.v);
            }
            putU32(b, 0);
            putString(b, f.texture);
            putString(b, f.material);
        }
        b.insert(b.end(), {'T', 'A', 'G', 'G'});
        b.insert(b.end(), lod.extraTags.begin(), lod.extraTags.end());
        b.push_back(1);
        putString(b, "#EndOfFile#");
        putU32(b, 0);
        putF32(b, lod.resolution);
    }
    return b;
}

osg::ref_ptr<osg::Geode> makeTriangle(const osg::Vec3& offset)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(offset + osg::Vec3(0, 0, 0));
    vertices->push_back(offset + osg::Vec3(1, 0, 0));
    vertices->push_back(offset + osg::Vec3(0, 1, 0));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    return geode;
}

} // namespace zelktest
