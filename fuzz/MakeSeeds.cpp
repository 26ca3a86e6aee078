// Writes the fuzz targets' seed files with the project's own writers, one folder per
// reader (named as the targets are): databases of textured, coloured faces in 16.2
// and 15.7, every palette file of a document that has entries of each kind, texture
// attributes, a settings file with and without its window block, a macro file with
// parameters of every type, and P3D, RVMAT and XPM files.
#include "../tests/palettes/RecordPaletteTestSupport.h"
#include "../tests/support/TestLibraryHooks.h"

#include <fltapi/Attr.h>
#include <fltapi/FltFile.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/Settings.h>
#include <framework/base/Util.h>

#include <palettes/ColorPalette.h>
#include <palettes/LightPointPalette.h>
#include <palettes/MaterialPalette.h>
#include <palettes/ShaderPalette.h>
#include <palettes/TextureMappingPalette.h>
#include <palettes/TexturePalette.h>

#include <plugins/ReaderWriterP3D.h>
#include <plugins/ReaderWriterRVMAT.h>
#include <plugins/ReaderWriterXPM.h>

#include <scripting/MacroEditor.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/stat.h>

using namespace fltapi;

namespace {

osg::ref_ptr<FltFile> facesDatabase()
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    addTextureRecord(db.get(), 0, "brick.rgb");
    addTextureRecord(db.get(), 3, "Images/wood.rgb");
    osg::ref_ptr<Record> group = db->createRecord(GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    osg::ref_ptr<Record> object = db->createRecord(ObjectRecord::OPCODE);
    static_cast<PrimNodeRecord*>(group.get())->addChild(object.get(), true);
    for (int f = 0; f < 3; ++f)
    {
        osg::ref_ptr<FaceRecord> face = static_cast<FaceRecord*>(db->createRecord(FaceRecord::OPCODE));
        face->setPrimaryColorIndex((5 + f) * 128 + 127);
        face->setField<int16_t>(28, static_cast<int16_t>(f == 0 ? -1 : 0)); // texture pattern
        static_cast<PrimNodeRecord*>(object.get())->addChild(face.get(), true);
        osg::ref_ptr<VertexListRecord> list = static_cast<VertexListRecord*>(db->createRecord(72));
        face->addChild(list.get(), true);
        const int opcodes[] = {68, 69, 70, 71};
        const double z = f;
        int i = 0;
        for (const osg::Vec3d& c : {osg::Vec3d(0, 0, z), osg::Vec3d(1, 0, z), osg::Vec3d(1, 1, z), osg::Vec3d(0, 1, z)})
        {
            Record* v = db->createRecord(opcodes[(f + i++) % 4]);
            setVertexCoordinates(v, c);
            list->addVertex(v);
        }
    }
    return db;
}

/// A record of `opcode` with palette index `index`, after the header's colour palette.
template <class R> R* addPaletteRecord(FltFile* db, int index)
{
    osg::ref_ptr<R> record = static_cast<R*>(db->createRecord(R::OPCODE));
    record->setIndex(index);
    db->getHeader()->insertChildAfter(record.get(), db->getColorPalette());
    return record.get();
}

bool saveDatabase(FltFile& db, const std::string& path, uint32_t revision)
{
    osg::ref_ptr<FltFile> copy = new FltFile(db);
    db.setCopying(false);
    return copy->write(path, revision);
}

bool writeText(const std::string& path, const std::string& text)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    return std::fclose(f) == 0 && ok;
}

/// A main window with a placement and recent files, for the settings file's window block.
struct WindowHooks : MessageHooks
{
    bool hasMainWindow() const override { return true; }
    bool getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const override
    {
        x = 40, y = 30, width = 1200, height = 800, maximised = false;
        return true;
    }
    std::vector<std::string> getRecentFiles() const override { return {"/models/a.flt", "/models/b.flt"}; }
};

bool writeSettings(const std::string& folder, const std::string& home)
{
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    ::mkdir(home.c_str(), 0700);
    bool ok = true;
    {
        MessageHooks headless;
        Settings::destroy();
        ok = Settings::instance()->save() && std::rename(Settings::instance()->getFilename().c_str(),
                                                         (folder + "/headless-zelkon.cfg").c_str()) == 0;
    }
    {
        WindowHooks window;
        Settings::destroy();
        ok = Settings::instance()->save() && std::rename(Settings::instance()->getFilename().c_str(),
                                                         (folder + "/window-zelkon.cfg").c_str()) == 0 && ok;
    }
    Settings::destroy();
    return ok;
}

bool writeMacros(const std::string& folder)
{
    Macro plain{"Plain", "/scripts/plain.lua", {}};
    Macro typed{"Every type", folder + "typed.lua", {}};
    const char* names[] = {"label", "flag", "count", "input", "target"};
    for (int kind = 0; kind < 5; ++kind)
    {
        MacroParameter parameter;
        parameter.name = names[kind];
        parameter.kind = kind;
        typed.parameters.push_back(parameter);
    }
    return MacroEditor::writeMacroFile(folder + "/macro.cfg", {plain, typed}, false);
}

osg::ref_ptr<osg::Group> triangleScene()
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(osg::Vec3(1, 0, 0));
    vertices->push_back(osg::Vec3(0, 1, 0));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(geode.get());
    return group;
}

osg::ref_ptr<osg::Material> material()
{
    osg::ref_ptr<osg::Material> m = new osg::Material;
    m->setDiffuse(osg::Material::FRONT_AND_BACK, osg::Vec4(0.5f, 0.25f, 0.75f, 1.0f));
    m->setShininess(osg::Material::FRONT_AND_BACK, 20.0f);
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    auto folder = [&](const char* name) {
        const std::string path = dir + "/" + name;
        ::mkdir(path.c_str(), 0755);
        return path + "/";
    };
    MessageHooks quiet;
    zelktest::TestLibraryHooks libraryHooks;
    fltapi::installLibraryHooks(&libraryHooks);
    bool ok = true;

    const std::string flt = folder("flt");
    osg::ref_ptr<FltFile> empty = new FltFile;
    empty->createDefaultRecords();
    osg::ref_ptr<FltFile> faces = facesDatabase();
    for (uint32_t revision : {1620u, 1570u})
    {
        const std::string suffix = revision == 1620 ? "-162.flt" : "-157.flt";
        ok = saveDatabase(*empty, flt + "new" + suffix, revision) && ok;
        ok = saveDatabase(*faces, flt + "faces" + suffix, revision) && ok;
    }

    // Palette files of a document with entries of every kind.
    faces->setFileName(flt + "faces-162.flt");
    RecordPaletteModel model{faces.get()};
    addPaletteRecord<MaterialPaletteRecord>(faces.get(), 4)->setDiffuse(osg::Vec3f(0.5f, 0.25f, 0.75f));
    addPaletteRecord<MaterialPaletteRecord>(faces.get(), 1);
    addPaletteRecord<TextureMappingPaletteRecord>(faces.get(), 2)->setType(1);
    ShaderPaletteRecord* shader = addPaletteRecord<ShaderPaletteRecord>(faces.get(), 0);
    shader->setField<int32_t>(8, 2);
    shader->setTextField(12, 1024, "water");
    shader->setShaderType(2);
    faces->resetMaterialPalettes();
    faces->resetTextureMappingPalettes();
    faces->resetShaderPalettes();
    ok = ColorPalette(&model, faces->getColorPalette()).save(folder("rcp") + "colors.rcp", false) && ok;
    ok = TexturePalette(&model).save(folder("rtp") + "textures.rtp", false) && ok;
    ok = MaterialPalette(&model).save(folder("rmp") + "materials.rmp", false) && ok;
    ok = TextureMappingPalette(&model).save(folder("rxp") + "mappings.rxp", false) && ok;
    ok = ShaderPalette(&model, false).save(folder("rsp") + "shaders.rsp", false) && ok;
    // Light points: the default appearance, a second one and an animation of three states.
    addPaletteRecord<LightPointAppearancePaletteRecord>(faces.get(), 3)->setIntensity(2.0f);
    LightPointAnimationPaletteRecord* animation = addPaletteRecord<LightPointAnimationPaletteRecord>(faces.get(), 1);
    animation->resizeSequences(3, -1);
    animation->setSequenceColor(2, 5 * 128 + 64);
    faces->resetLightPointPalettes();
    ok = LightPointPalette(&model).save(folder("rlp") + "lightpoints.rlp", false) && ok;

    osg::ref_ptr<Attr> attr = new Attr;
    attr->setComment("brick");
    const std::string attrBytes = attr->encode();
    ok = writeText(folder("attr") + "brick.rgb.attr", attrBytes) && ok;
    ok = writeText(folder("attr") + "short.rgb.attr", attrBytes.substr(0, 200)) && ok;

    ok = writeSettings(folder("settings"), dir + "/settings-home") && ok;
    ok = writeMacros(folder("macro")) && ok;

    osg::ref_ptr<osg::Group> scene = triangleScene();
    ok = ReaderWriterP3D().writeNode(*scene, folder("p3d") + "triangle.p3d").success() && ok;
    scene->getOrCreateStateSet()->setAttribute(material().get());
    ok = ReaderWriterP3D().writeNode(*scene, folder("p3d") + "material.p3d").success() && ok;
    ok = ReaderWriterRVMAT().writeObject(*material(), folder("rvmat") + "material.rvmat").success() && ok;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i) image->data()[i] = static_cast<unsigned char>(i * 9);
    ok = ReaderWriterXPM().writeImage(*image, folder("xpm") + "image.xpm").success() && ok;
    if (!ok) std::fprintf(stderr, "some seed files could not be written\n");
    return ok ? 0 : 1;
}
