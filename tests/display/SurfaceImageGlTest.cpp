// A database of coloured, textured, transparent, lit, shaded and meshed faces drawn
// off-screen and compared with the picture kept beside this test
// (SurfaceImageReference.png; ZELK_WRITE_REFERENCE=1 writes it anew).
// Needs an X display (run under xvfb-run); skipped without one.

#include "DisplayTestSupport.h"
#include "OffscreenView.h"

#include <palettes/TexturePalette.h>

#include <support/ImageReference.h>
#include <support/TestSupport.h>

#include <fltapi/MeshRecords.h>

#include <osg/Program>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace displaytest;

namespace {

const int SIZE = 128;

std::vector<osg::Vec3d> square(double x, double y, double w, double h, double z = 0)
{
    return {{x, y, z}, {x + w, y, z}, {x + w, y + h, z}, {x, y + h, z}};
}

const std::vector<osg::Vec2f> UNIT_UVS = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};

void addMesh(Builder& db, fltapi::PrimNodeRecord* parent, double x, double y)
{
    fltapi::MeshRecord* mesh = db.mesh(parent, {{x, y, 0}, {x + 2, y, 0}, {x, y + 2, 0}, {x + 1.5, y + 2.5, 0}});
    mesh->setFlags(48, fltapi::MeshRecord::PACKED_COLOR, true);
    mesh->setFlags(48, fltapi::MeshRecord::NO_COLOR, false);
    const unsigned char green[4] = {255, 40, 200, 40}; // a, b, g, r
    for (int k = 0; k < 4; ++k) mesh->setField<uint8_t>(60 + k, green[k]);
    mesh->setField<uint8_t>(22, 1); // both sides
}

osg::ref_ptr<osg::Program> gradientProgram()
{
    osg::ref_ptr<osg::Program> program = new osg::Program;
    program->addShader(new osg::Shader(osg::Shader::VERTEX, "#version 120\n"
                                                            "varying vec2 place;\n"
                                                            "void main() { place = gl_Vertex.xy;\n"
                                                            "  gl_Position = ftransform(); }\n"));
    program->addShader(new osg::Shader(osg::Shader::FRAGMENT,
                                       "#version 120\n"
                                       "varying vec2 place;\n"
                                       "void main() { gl_FragColor = vec4(fract(place.x), 0.2, 1.0 - fract(place.y), 1.0); }\n"));
    return program;
}

} // namespace

TEST(SurfaceImageGl, ADatabaseOfEverySurfaceDrawsAsItsReference)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run)";
    zelktest::TempDir folder;
    const std::string imagePath = folder.file("checker.rgba");
    ASSERT_TRUE(writeCheckerImage(imagePath));

    Builder db;
    db.texture(0, imagePath);
    db.material(1, osg::Vec3f(0.3f, 0.5f, 1.0f));
    auto* object = db.node(db.header, 4);
    // Red, unlit.
    fltapi::FaceRecord* red = db.face(object, square(0, 0, 2, 2));
    Builder::setColour(red, 230, 20, 20, 0);
    // Textured, in white.
    fltapi::FaceRecord* textured = db.uvFace(object, square(2.5, 0, 2, 2), UNIT_UVS);
    textured->setField<int16_t>(28, 0);
    textured->setTextureWhite(true);
    textured->setLightMode(0);
    // Shaded by a program that paints its position.
    fltapi::FaceRecord* shaded = db.face(object, square(5, 0, 1.5, 2));
    shaded->setShaderIndex(0);
    shaded->setLightMode(0);
    // Lit, with a material.
    fltapi::FaceRecord* lit = db.uvFace(object, square(0, 3, 2, 2), UNIT_UVS);
    Builder::setColour(lit, 255, 255, 255, 2);
    lit->setMaterialIndex(1);
    // A green mesh.
    addMesh(db, object, 2.5, 3);
    // Half transparent yellow over the red face and the mesh.
    fltapi::FaceRecord* glass = db.face(object, square(1.25, 1.25, 2, 2.5, 1));
    Builder::setColour(glass, 250, 230, 0, 0);
    glass->setTransparency(32768);
    glass->setDrawType(1);

    Document document(db.file.get());
    TexturePalette palette(&document.model);
    document.sync.setPalettes(&palette, nullptr);
    document.sync.resources().setShaderProgram(db.file.get(), 0, gradientProgram().get());
    document.build();
    OffscreenView view(document.root.get(), SIZE, osg::Vec4(0.1f, 0.1f, 0.15f, 1), -0.5, 7, -0.5, 7);
    if (!view.context) GTEST_SKIP() << "no graphics context";
    document.sync.setContextMask(view.contextId(), 1);
    view.viewer.frame();

    zelktest::expectLikeReference(*view.image, std::string(ZELK_TEST_SOURCE_DIR) + "/SurfaceImageReference.png");
}
