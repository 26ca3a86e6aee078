// Writes the fuzz target's seed databases with the project's own writer: a new
// database, and one of textured, coloured faces under a group and an object, each
// in 16.2 and 15.7.
#include <fltapi/FltFile>
#include <fltapi/PaletteRecords>
#include <fltapi/PrimaryRecords>
#include <fltapi/VertexRecords>

#include <cstdio>
#include <string>

using namespace fltapi;

namespace {

osg::ref_ptr<FltFile> facesDatabase()
{
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    db->getColorPalette()->setDefaultColors();
    osg::ref_ptr<TexturePaletteRecord> texture =
        static_cast<TexturePaletteRecord*>(db->createRecord(TexturePaletteRecord::OPCODE));
    texture->setFilename("brick.rgb");
    texture->setPatternIndex(0);
    db->getHeader()->addChild(texture.get(), true);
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

bool save(FltFile& db, const std::string& path, uint32_t revision)
{
    osg::ref_ptr<FltFile> copy = new FltFile(db);
    db.setCopying(false);
    return copy->write(path, revision);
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
    osg::ref_ptr<FltFile> empty = new FltFile;
    empty->createDefaultRecords();
    osg::ref_ptr<FltFile> faces = facesDatabase();
    bool ok = true;
    for (uint32_t revision : {1620u, 1570u})
    {
        const std::string suffix = revision == 1620 ? "-162.flt" : "-157.flt";
        ok = save(*empty, dir + "/new" + suffix, revision) && ok;
        ok = save(*faces, dir + "/faces" + suffix, revision) && ok;
    }
    return ok ? 0 : 1;
}
