// The surface of displayed faces and meshes: materials, textures of the texture
// palette with their attribute files, texture generators, multitexture layers,
// shader programs, and the synchroniser's shared tables that hold them.

#include "DisplayTestSupport.h"

#include <display/TranslateVisitor.h>

#include <palettes/TexturePalette.h>

#include <support/TestSupport.h>

#include <fltapi/Attr.h>
#include <fltapi/MeshRecords.h>

#include <osg/BlendFunc>
#include <osg/Material>
#include <osg/Program>
#include <osg/TexEnv>
#include <osg/TexGen>
#include <osg/Texture2D>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>


using namespace displaytest;

namespace {

const std::vector<osg::Vec3d> SQUARE = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

osg::Geometry* geometryOf(Sync& sync, fltapi::FaceRecord* face)
{
    ZelkPolygon* polygon = sync.getFaceNode(face);
    return polygon ? polygon->getGeometry() : nullptr;
}

osg::StateSet* stateOf(Sync& sync, fltapi::FaceRecord* face)
{
    osg::Geometry* geometry = geometryOf(sync, face);
    return geometry ? geometry->getStateSet() : nullptr;
}

/// A small checker image file in a fresh folder.
struct ImageFile
{
    ImageFile() : path(folder.file("checker.rgba")), written(writeCheckerImage(path)) {}
    zelktest::TempDir folder;
    std::string path;
    bool written;
};

} // namespace

TEST(SurfaceState, FacesOfEqualSurfaceShareOneGeometryAndOthersGetTheirOwn)
{
    ImageFile image;
    if (!image.written) GTEST_SKIP() << "no image writer for .rgba";
    Builder db;
    db.texture(3, image.path);
    db.texture(4, image.path);
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* a = db.face(object, SQUARE);
    fltapi::FaceRecord* b = db.face(object, SQUARE);
    fltapi::FaceRecord* c = db.face(object, SQUARE);
    for (fltapi::FaceRecord* f : {a, b, c}) f->setField<int16_t>(28, 3);
    c->setField<int16_t>(28, 4);
    Document document(db.file.get());
    TexturePalette palette(&document.model);
    document.sync.setPalettes(&palette, nullptr);
    document.build();

    ASSERT_TRUE(geometryOf(document.sync, a));
    EXPECT_EQ(geometryOf(document.sync, a), geometryOf(document.sync, b));
    EXPECT_NE(geometryOf(document.sync, a), geometryOf(document.sync, c));
    EXPECT_EQ(ZelkPolygonList::of(geometryOf(document.sync, a))->size(), 2u);
    osg::StateSet* state = stateOf(document.sync, a);
    auto* texture = dynamic_cast<osg::Texture2D*>(state->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
    ASSERT_TRUE(texture);
    ASSERT_TRUE(texture->getImage());
    EXPECT_EQ(texture->getImage()->s(), 8);
    auto* environment = dynamic_cast<osg::TexEnv*>(state->getTextureAttribute(0, osg::StateAttribute::TEXENV));
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->getMode(), osg::TexEnv::MODULATE);
    EXPECT_EQ(document.sync.getLayerTextureUnit(0, state), 0u);
    // One texture object per palette entry, shared by its faces.
    ASSERT_EQ(document.sync.getPatternTextures().count(3), 1u);
    EXPECT_EQ(document.sync.getPatternTextures().at(3).texture.get(), texture);
    // A face without texture has every unit off.
    fltapi::FaceRecord* plain = db.face(object, SQUARE);
    document.build();
    for (unsigned unit = 0; unit < 8; ++unit)
        EXPECT_EQ(stateOf(document.sync, plain)->getTextureMode(unit, GL_TEXTURE_2D) & osg::StateAttribute::ON, 0u);
}

TEST(SurfaceState, FacesLikeTheOneBeforeShareItsStateOnlyWhileFaceAndSurroundingsAreAlike)
{
    Builder db;
    db.material(1, osg::Vec3f(0.5f, 1.0f, 1.0f));
    auto* object = db.node(db.header, 4);
    auto* clearer = static_cast<fltapi::ObjectRecord*>(db.node(db.header, 4));
    clearer->setTransparency(32768);
    auto litFace = [&](fltapi::PrimNodeRecord* parent, const osg::Vec3d& at) {
        std::vector<osg::Vec3d> corners;
        for (const osg::Vec3d& c : SQUARE) corners.push_back(c + at);
        fltapi::FaceRecord* face = db.face(parent, corners);
        Builder::setColour(face, 255, 0, 255, 2);
        face->setMaterialIndex(1);
        return face;
    };
    fltapi::FaceRecord* a = litFace(object, {0, 0, 0});
    fltapi::FaceRecord* b = litFace(object, {1, 0, 0});
    // Like a but for a layer of its own, then like a again.
    fltapi::FaceRecord* layered = litFace(object, {2, 0, 0});
    std::vector<fltapi::FaceRecord::TextureLayer> layers(1);
    layers[0].layer = 1;
    layers[0].texture = 1;
    layers[0].uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    layered->setTextureLayers(layers);
    fltapi::FaceRecord* c = litFace(object, {3, 0, 0});
    fltapi::FaceRecord* green = litFace(object, {4, 0, 0});
    Builder::setColour(green, 0, 255, 0, 2);
    // Alike in every byte but below a half clear object: its material is half clear.
    fltapi::FaceRecord* d = litFace(clearer, {0, 0, 0});
    Document document(db.file.get());
    document.sync.resources().setPatternTexture(1, new osg::Texture2D, new osg::TexEnv);
    document.build();

    osg::Geometry* shared = geometryOf(document.sync, a);
    ASSERT_TRUE(shared);
    EXPECT_EQ(geometryOf(document.sync, b), shared);
    EXPECT_EQ(geometryOf(document.sync, c), shared);
    EXPECT_NE(geometryOf(document.sync, layered), shared);
    EXPECT_NE(geometryOf(document.sync, green), shared);
    EXPECT_NE(stateOf(document.sync, layered)->getTextureAttribute(1, osg::StateAttribute::TEXTURE), nullptr);
    auto alpha = [&](fltapi::FaceRecord* face) {
        auto* material = dynamic_cast<osg::Material*>(stateOf(document.sync, face)->getAttribute(osg::StateAttribute::MATERIAL));
        return material ? material->getDiffuse(osg::Material::FRONT).a() : -1.0f;
    };
    EXPECT_NEAR(alpha(a), 1.0f, 0.001f);
    EXPECT_NEAR(alpha(d), 0.5f, 0.001f);
    auto* greenMaterial =
        dynamic_cast<osg::Material*>(stateOf(document.sync, green)->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_TRUE(greenMaterial);
    EXPECT_NEAR(greenMaterial->getDiffuse(osg::Material::FRONT).r(), 0.0f, 0.001f);

    // The faces' vertices follow one another in the shared arrays, which end at their size.
    const ZelkPolygonList* list = ZelkPolygonList::of(shared);
    ASSERT_EQ(list->size(), 3u);
    for (size_t i = 0; i < list->size(); ++i) EXPECT_EQ(list->at(i)->getFirst(), static_cast<GLint>(4 * i)) << i;
    const auto* vertices = dynamic_cast<const osg::Vec3Array*>(shared->getVertexArray());
    ASSERT_TRUE(vertices);
    ASSERT_EQ(vertices->size(), 12u);
    EXPECT_EQ((*vertices)[8], osg::Vec3(3, 0, 0));
    EXPECT_EQ(vertices->asVector().capacity(), vertices->size());
    for (osg::Array* array : {shared->getNormalArray(), shared->getColorArray(), shared->getTexCoordArray(0)})
        EXPECT_EQ(array->getNumElements(), 12u);
}

TEST(SurfaceState, AnImageThatFailedToLoadLeavesTheFaceUntextured)
{
    Builder db;
    db.texture(0, "/nowhere/gone.rgb");
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* face = db.face(object, SQUARE);
    face->setField<int16_t>(28, 0);
    Document document(db.file.get());
    TexturePalette palette(&document.model);
    document.sync.setPalettes(&palette, nullptr);
    document.sync.resources().setPatternTexture(0, new osg::Texture2D, new osg::TexEnv); // from an earlier build
    document.build();
    EXPECT_EQ(document.sync.getPatternTextures().count(0), 0u);
    EXPECT_FALSE(stateOf(document.sync, face)->getTextureAttribute(0, osg::StateAttribute::TEXTURE));
}

TEST(SurfaceState, MaterialsTakeTransparencyTintAndAreShared)
{
    Builder db;
    db.material(1, osg::Vec3f(0.5f, 1.0f, 1.0f));
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* half = db.face(object, SQUARE);
    Builder::setColour(half, 255, 0, 255, 2);
    half->setMaterialIndex(1);
    half->setTransparency(32768);
    fltapi::FaceRecord* same = db.face(object, SQUARE);
    Builder::setColour(same, 255, 0, 255, 2);
    same->setMaterialIndex(1);
    same->setTransparency(32768);
    fltapi::FaceRecord* opaque = db.face(object, SQUARE);
    Builder::setColour(opaque, 255, 255, 255, 3);
    opaque->setMaterialIndex(1);
    fltapi::FaceRecord* unlit = db.face(object, SQUARE);
    Builder::setColour(unlit, 255, 255, 255, 0);
    unlit->setMaterialIndex(1);
    fltapi::FaceRecord* defaulted = db.face(object, SQUARE);
    Builder::setColour(defaulted, 255, 255, 255, 2);
    Document document(db.file.get());
    document.build();

    osg::StateSet* state = stateOf(document.sync, half);
    auto* material = dynamic_cast<osg::Material*>(state->getAttribute(osg::StateAttribute::MATERIAL));
    ASSERT_TRUE(material);
    EXPECT_NEAR(material->getDiffuse(osg::Material::FRONT).a(), 0.5f, 0.001f);
    // Ambient and diffuse tinted by the face colour (magenta).
    EXPECT_NEAR(material->getDiffuse(osg::Material::FRONT).r(), 0.5f, 0.001f);
    EXPECT_NEAR(material->getDiffuse(osg::Material::FRONT).g(), 0.0f, 0.001f);
    EXPECT_EQ(material->getColorMode(), osg::Material::OFF);
    EXPECT_TRUE(state->getMode(GL_BLEND) & osg::StateAttribute::ON);
    EXPECT_EQ(state->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
    EXPECT_EQ(geometryOf(document.sync, half), geometryOf(document.sync, same));

    osg::StateSet* opaqueState = stateOf(document.sync, opaque);
    EXPECT_FALSE(opaqueState->getMode(GL_BLEND) & osg::StateAttribute::ON);
    EXPECT_NE(opaqueState->getAttribute(osg::StateAttribute::MATERIAL), material);
    EXPECT_FALSE(stateOf(document.sync, unlit)->getAttribute(osg::StateAttribute::MATERIAL));
    EXPECT_EQ(stateOf(document.sync, defaulted)->getAttribute(osg::StateAttribute::MATERIAL),
              document.sync.resources().getDefaultMaterial());
    EXPECT_EQ(document.sync.resources().getNumSharedMaterials(), 2u);

    // A material no face uses any more leaves the shared set at the next build.
    opaque->setMaterialIndex(-1);
    document.build();
    EXPECT_EQ(document.sync.resources().getNumSharedMaterials(), 1u);
}

TEST(SurfaceState, LayersTakeUnitsInListOrderWithTheirCoordinatesAndGenerators)
{
    Builder db;
    db.mapping(4, 1);
    db.mapping(5, 5); // radial: no generator
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* face = db.face(object, SQUARE);
    face->setField<int16_t>(28, 0);
    std::vector<fltapi::FaceRecord::TextureLayer> layers(2);
    layers[0].layer = 1;
    layers[0].texture = 1;
    layers[0].uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    layers[0].mapping = 4;
    layers[1].layer = 3;
    layers[1].texture = 2;
    layers[1].uvs = {{2, 0}, {3, 0}, {3, 1}, {2, 1}};
    face->setTextureLayers(layers);
    face->setTextureMappingIndex(0, 4);
    fltapi::FaceRecord* other = db.face(object, SQUARE);
    other->setTextureMappingIndex(0, 4);
    fltapi::FaceRecord* radial = db.face(object, SQUARE);
    radial->setTextureMappingIndex(0, 5);
    Document document(db.file.get());
    for (int pattern = 0; pattern < 3; ++pattern)
        document.sync.resources().setPatternTexture(pattern, new osg::Texture2D, new osg::TexEnv);
    document.build();

    osg::StateSet* state = stateOf(document.sync, face);
    ASSERT_TRUE(state);
    const std::vector<unsigned> expected{0, 1, ~0u, 2, ~0u, ~0u, ~0u, ~0u};
    for (int layer = 0; layer < 8; ++layer)
        EXPECT_EQ(document.sync.getLayerTextureUnit(layer, state), expected[static_cast<size_t>(layer)]) << layer;
    EXPECT_EQ(state->getTextureAttribute(2, osg::StateAttribute::TEXTURE),
              document.sync.getPatternTextures().at(2).texture.get());
    auto* coordinates = dynamic_cast<osg::Vec2Array*>(geometryOf(document.sync, face)->getTexCoordArray(2));
    ASSERT_TRUE(coordinates);
    EXPECT_EQ((*coordinates)[1], osg::Vec2(3, 0));
    // Mapping 4 (a put) on units 0 and 1, one generator shared with the other face;
    // a radial mapping gives none.
    auto* texGen = dynamic_cast<osg::TexGen*>(state->getTextureAttribute(0, osg::StateAttribute::TEXGEN));
    ASSERT_TRUE(texGen);
    EXPECT_EQ(texGen->getMode(), osg::TexGen::OBJECT_LINEAR);
    EXPECT_EQ(state->getTextureAttribute(1, osg::StateAttribute::TEXGEN), texGen);
    EXPECT_FALSE(state->getTextureAttribute(2, osg::StateAttribute::TEXGEN));
    EXPECT_EQ(stateOf(document.sync, other)->getTextureAttribute(0, osg::StateAttribute::TEXGEN), texGen);
    EXPECT_FALSE(stateOf(document.sync, radial)->getTextureAttribute(0, osg::StateAttribute::TEXGEN));
    // Every array as long as the vertex array.
    osg::Geometry* geometry = geometryOf(document.sync, face);
    for (unsigned unit = 0; unit < geometry->getNumTexCoordArrays(); ++unit)
    {
        if (!geometry->getTexCoordArray(unit)) continue;
        EXPECT_EQ(geometry->getTexCoordArray(unit)->getNumElements(), geometry->getVertexArray()->getNumElements());
    }
}

TEST(SurfaceState, TextureAttributesSetWrapFilterAndEnvironment)
{
    struct Case
    {
        int wrap, wrapU, wrapV, minification, magnification, environment;
        osg::Texture::WrapMode s, t;
        osg::Texture::FilterMode min, mag;
        osg::TexEnv::Mode mode;
    };
    osg::ref_ptr<osg::Texture2D> fresh = new osg::Texture2D;
    const osg::Texture::WrapMode unchangedWrap = fresh->getWrap(osg::Texture::WRAP_S);
    const osg::Texture::FilterMode unchangedMag = fresh->getFilter(osg::Texture::MAG_FILTER);
    const Case cases[] = {
        {1, 3, 0, 6, 2, 0, osg::Texture::CLAMP_TO_EDGE, osg::Texture::REPEAT, osg::Texture::LINEAR_MIPMAP_LINEAR,
         unchangedMag, osg::TexEnv::MODULATE},
        {0, 2, 4, 2, 0, 3, unchangedWrap, osg::Texture::MIRROR, osg::Texture::LINEAR_MIPMAP_LINEAR,
         osg::Texture::NEAREST, osg::TexEnv::REPLACE},
        {0, 1, 3, 0, 1, 9, osg::Texture::CLAMP_TO_EDGE, osg::Texture::REPEAT, osg::Texture::NEAREST,
         osg::Texture::LINEAR, osg::TexEnv::MODULATE},
        {0, 0, 0, 8, 5, 2, osg::Texture::REPEAT, osg::Texture::REPEAT, osg::Texture::LINEAR_MIPMAP_NEAREST,
         osg::Texture::LINEAR, osg::TexEnv::DECAL},
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<fltapi::Attr> attr = new fltapi::Attr;
        attr->wrapMode = c.wrap;
        attr->wrapMode_u = c.wrapU;
        attr->wrapMode_v = c.wrapV;
        attr->minFilterMode = c.minification;
        attr->magFilterMode = c.magnification;
        attr->texEnvMode = c.environment;
        osg::ref_ptr<osg::Texture2D> texture = new osg::Texture2D;
        osg::ref_ptr<osg::TexEnv> environment = new osg::TexEnv;
        TranslateVisitor::applyTextureAttributes(*attr, texture.get(), environment.get());
        EXPECT_EQ(texture->getWrap(osg::Texture::WRAP_S), c.s) << c.wrapU;
        EXPECT_EQ(texture->getWrap(osg::Texture::WRAP_T), c.t) << c.wrapV;
        EXPECT_EQ(texture->getFilter(osg::Texture::MIN_FILTER), c.min) << c.minification;
        EXPECT_EQ(texture->getFilter(osg::Texture::MAG_FILTER), c.mag) << c.magnification;
        EXPECT_EQ(environment->getMode(), c.mode) << c.environment;
    }
}

TEST(SurfaceState, ShaderProgramsComeFromTheTableOfTheFacesFile)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    fltapi::FaceRecord* shaded = db.face(object, SQUARE);
    shaded->setShaderIndex(2);
    fltapi::FaceRecord* missing = db.face(object, SQUARE);
    missing->setShaderIndex(5);
    Document document(db.file.get());
    osg::ref_ptr<osg::Program> program = new osg::Program;
    document.sync.resources().setShaderProgram(db.file.get(), 2, program.get());
    document.build();
    EXPECT_EQ(stateOf(document.sync, shaded)->getAttribute(osg::StateAttribute::PROGRAM), program.get());
    EXPECT_FALSE(stateOf(document.sync, missing)->getAttribute(osg::StateAttribute::PROGRAM));
    document.sync.clearShaderPrograms();
    EXPECT_FALSE(document.sync.resources().getShaderProgram(db.file.get(), 2));
}

TEST(SurfaceState, AFaceNeverJoinsAMeshGeometryOfEqualState)
{
    Builder db;
    auto* object = db.node(db.header, 4);
    auto* mesh = db.add<fltapi::MeshRecord>(object, fltapi::MeshRecord::OPCODE);
    (void)mesh;
    Document document(db.file.get());
    document.build();
    // Built after the mesh, with the mesh's state: the face still gets its own geometry.
    fltapi::FaceRecord* face = db.face(object, SQUARE);
    document.build();
    osg::Geometry* geometry = geometryOf(document.sync, face);
    ASSERT_TRUE(geometry);
    ASSERT_EQ(geometry->getNumPrimitiveSets(), 1u);
    EXPECT_TRUE(ZelkPolygonList::of(geometry));
}

TEST(SharedDisplayTables, FileTablesLayerUnitsAndExternalContent)
{
    Sync sync;
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    EXPECT_EQ(sync.resources().getFileTextureTable(file.get()), nullptr);
    sync.resources().setFileTexture(file.get(), 1, new osg::Texture2D, new osg::TexEnv);
    ASSERT_TRUE(sync.resources().getFileTextureTable(file.get()));
    EXPECT_EQ(sync.resources().getFileTextureTable(file.get())->size(), 1u);
    sync.clearFileTextureTable(file.get());
    ASSERT_TRUE(sync.resources().getFileTextureTable(file.get()));
    EXPECT_TRUE(sync.resources().getFileTextureTable(file.get())->empty());
    sync.clearFileTextureTables();
    EXPECT_EQ(sync.resources().getFileTextureTable(file.get()), nullptr);

    osg::ref_ptr<osg::StateSet> registered = new osg::StateSet;
    osg::ref_ptr<osg::StateSet> stranger = new osg::StateSet;
    sync.resources().setLayerUnits(registered.get(), {0, 1, ~0u, 2, ~0u, ~0u, ~0u, ~0u});
    EXPECT_EQ(sync.getLayerTextureUnit(3, registered.get()), 2u);
    EXPECT_EQ(sync.getLayerTextureUnit(3, stranger.get()), ~0u);
    EXPECT_EQ(sync.getLayerTextureUnit(3, nullptr), ~0u);
    registered = nullptr;
    sync.resources().purgeUnusedStateEntries();
    EXPECT_TRUE(sync.resources().getLayerUnits().empty());

    // External references: keyed by file name and override flags.
    osg::ref_ptr<fltapi::Record> a = file->createRecord(63);
    osg::ref_ptr<fltapi::Record> b = file->createRecord(63);
    osg::ref_ptr<fltapi::Record> c = file->createRecord(63);
    for (fltapi::Record* r : {a.get(), b.get(), c.get()})
    {
        const char name[] = "part.flt";
        std::copy(name, name + sizeof name, r->getData() + 4);
    }
    c->setField<uint32_t>(208, 0x80000000u);
    sync.resources().setExternalContent(*a, {new osg::Group});
    ASSERT_TRUE(sync.resources().getExternalContent(*b));
    EXPECT_EQ(sync.resources().getExternalContent(*c), nullptr);
    sync.resources().setExternalContent(*c, {new osg::Group});
    EXPECT_EQ(sync.resources().getNumExternalContents(), 2u);
    sync.removeExternalContent(*b);
    EXPECT_EQ(sync.resources().getExternalContent(*a), nullptr);
    EXPECT_EQ(sync.resources().getNumExternalContents(), 1u);
    // A record too short to hold the key names no content.
    osg::ref_ptr<fltapi::Record> shortRecord = file->createRecord(63);
    shortRecord->setData(fltapi::allocateRecordData(63, 100));
    EXPECT_EQ(sync.resources().getExternalContent(*shortRecord), nullptr);
    sync.clearExternalContentTable();
    EXPECT_EQ(sync.resources().getNumExternalContents(), 0u);
}
