// -*- c++ -*-
#ifndef ZELK_TESTS_PLUGINTESTSUPPORT
#define ZELK_TESTS_PLUGINTESTSUPPORT 1

#include <framework/base/AppHooks.h>

#include <osg/Geode>
#include <osg/Geometry>

#include <cstdint>
#include <string>
#include <vector>

namespace zelktest {

/// Keeps the warnings raised while it is installed.
class WarningCapture : public zelk::AppHooks
{
public:
    WarningCapture() { zelk::installAppHooks(this); }
    ~WarningCapture() override { zelk::installAppHooks(nullptr); }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    bool contains(const std::string& part) const;
    std::vector<std::string> warnings;
};

/// Composes MLOD bytes for cases the writer never produces (quads, bad faces, other tags).
class MlodBuilder
{
public:
    struct Corner
    {
        uint32_t point, normal;
        float u, v;
    };
    struct Face
    {
        uint32_t corners;
        std::vector<Corner> corner;
        std::string texture, material;
    };
    struct Lod
    {
        std::vector<osg::Vec3f> points, normals;
        std::vector<Face> faces;
        std::vector<unsigned char> extraTags;
        float resolution = 999.99f;
    };

    std::vector<Lod> lods;
    std::vector<unsigned char> bytes() const;
};

/// A geode of one triangle (0,0,0), (1,0,0), (0,1,0), without normals.
osg::ref_ptr<osg::Geode> makeTriangle(const osg::Vec3& offset = osg::Vec3());

void putU32(std::vector<unsigned char>& b, uint32_t v);
void putF32(std::vector<unsigned char>& b, float f);
void putString(std::vector<unsigned char>& b, const std::string& s);

} // namespace zelktest

#endif
