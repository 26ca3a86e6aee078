// A document for the palette tests: a database, a command history, the current
// texture (the document keeps its own current entries) and the modified mark; and
// hooks that collect messages.
#ifndef ZELK_TESTS_PALETTES_PALETTETESTSUPPORT
#define ZELK_TESTS_PALETTES_PALETTETESTSUPPORT 1

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include "../support/TestDocument.h"
#include "../support/TestFrameworkHooks.h"

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <string>
#include <vector>

class TestModel : public zelktest::TestDocument, public zelktest::TestCurrentEntries
{
public:
    explicit TestModel(fltapi::FltFile* db = nullptr) : file(db) { history.setOwner(this); }
    ~TestModel() override { history.clear(); }

    CommandHistory& getCommandHistory() override { return history; }
    Tool* getTool() const override { return nullptr; }
    fltapi::FltFile* getFltFile() const override { return file.get(); }
    CurrentEntriesBase& getCurrentEntries() override { return *this; }
    int getCurrentTexture() const override { return currentTexture; }
    void setCurrentTexture(int index, bool) override { currentTexture = index; }
    void setModified(bool on) override { modified = on; }
    bool isModified() const override { return modified; }

    osg::ref_ptr<fltapi::FltFile> file;
    CommandHistory history;
    int currentTexture = -1;
    bool modified = false;
};

/// Collects warnings and information; answers questions with `answer`.
class MessageHooks : public zelktest::TestFrameworkHooks
{
public:
    MessageHooks() { zelk::installFrameworkHooks(this); }
    ~MessageHooks() override { zelktest::installTestFrameworkHooks(); }
    void warning(const std::string& text, bool, int) override { warnings.push_back(text); }
    void info(const std::string& text, bool, int) override { infos.push_back(text); }
    int question(const std::string& text) override
    {
        questions.push_back(text);
        return answer;
    }

    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    std::vector<std::string> questions;
    int answer = 0;
};

/// A new database (revision 16.2) with its default records, named `fileName`.
inline osg::ref_ptr<fltapi::FltFile> newDatabase(const std::string& fileName = "untitled.flt")
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    db->setFileName(fileName);
    return db;
}

/// Adds a texture palette record at the end of the header's texture records.
inline fltapi::TexturePaletteRecord* addTextureRecord(fltapi::FltFile* db, int index, const std::string& name)
{
    osg::ref_ptr<fltapi::TexturePaletteRecord> record =
        static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
    record->setFilename(name);
    record->setPatternIndex(index);
    fltapi::HeaderRecord* header = db->getHeader();
    if (fltapi::Record* last = header->getLastChildWithOpcode(fltapi::TexturePaletteRecord::OPCODE))
        header->insertChildAfter(record.get(), last);
    else
        header->insertChildBefore(record.get(), header->getChild(0));
    db->resetTexturePalettes();
    return record.get();
}

/// A triangle face under `parent` with the given texture and detail texture.
inline fltapi::FaceRecord* addFace(fltapi::FltFile* db, fltapi::PrimNodeRecord* parent, int texture, int detail = -1)
{
    osg::ref_ptr<fltapi::FaceRecord> face = static_cast<fltapi::FaceRecord*>(db->createRecord(fltapi::FaceRecord::OPCODE));
    face->setTextureIndex(0, texture);
    face->setDetailTextureIndex(detail);
    parent->addChild(face.get(), true);
    osg::ref_ptr<fltapi::VertexListRecord> list =
        static_cast<fltapi::VertexListRecord*>(db->createRecord(fltapi::VertexListRecord::OPCODE));
    face->addChild(list.get(), true);
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 1, 0)})
    {
        fltapi::Record* v = db->createRecord(70);
        fltapi::setVertexCoordinates(v, p);
        list->addVertex(v);
    }
    return face.get();
}

/// Writes a small RGB image (`width` x `height`, one colour) to `path`.
inline bool writeImage(const std::string& path, int width = 4, int height = 2, unsigned char value = 200)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int i = 0; i < width * height * 3; ++i) image->data()[i] = value;
    return osgDB::writeImageFile(*image, path);
}

/// The names of the header's texture records with their indices, in child order.
inline std::vector<std::pair<int, std::string>> textureRecordsOf(fltapi::FltFile* db)
{
    std::vector<std::pair<int, std::string>> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(fltapi::TexturePaletteRecord::OPCODE))
    {
        auto* t = static_cast<fltapi::TexturePaletteRecord*>(r);
        out.emplace_back(t->getPatternIndex(), t->getFilename());
    }
    return out;
}

#endif
