// -*- c++ -*-
#ifndef ZELK_TESTS_VERTEXTESTUTIL
#define ZELK_TESTS_VERTEXTESTUTIL 1

#include "FltTestUtil.h"

#include <fltapi/PaletteRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/base/AppHooks.h>

#include <mutex>
#include <string>
#include <vector>

namespace flttest {

/// A database built by hand: a header holding a vertex palette, a group, and the
/// faces added below the group.
struct TestDatabase
{
    osg::ref_ptr<fltapi::FltFile> file;
    osg::ref_ptr<fltapi::HeaderRecord> header;
    fltapi::VertexPaletteRecord* palette = nullptr;
    fltapi::PrimNodeRecord* group = nullptr;

    explicit TestDatabase(int32_t revision = 1620)
        : file(databaseOfRevision(revision)), header(file->getHeader())
    {
        header->setName("db", false);
        palette = static_cast<fltapi::VertexPaletteRecord*>(file->createRecord(67));
        header->addChild(palette, true);
        osg::ref_ptr<fltapi::Record> g = file->createRecord(2);
        group = static_cast<fltapi::PrimNodeRecord*>(g.get());
        header->addChild(g.get(), true);
    }

    /// A new face record (no texture, no material).
    osg::ref_ptr<fltapi::FaceRecord> newFace() { return static_cast<fltapi::FaceRecord*>(file->createRecord(5)); }

    /// A new vertex record of `opcode` at `c`.
    fltapi::Record* vertex(int opcode, const osg::Vec3d& c)
    {
        fltapi::Record* v = file->createRecord(opcode);
        fltapi::setVertexCoordinates(v, c);
        return v;
    }

    /// A new texture mapping palette of `index` and `type`, added to the header.
    fltapi::TextureMappingPaletteRecord* addMapping(int index, int type)
    {
        osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::TextureMappingPaletteRecord::OPCODE);
        auto* mapping = static_cast<fltapi::TextureMappingPaletteRecord*>(made.get());
        mapping->setIndex(index);
        mapping->setType(type);
        header->addChild(mapping, true);
        return mapping;
    }

    /// A face below the group holding a vertex list of `vertices`.
    fltapi::VertexListRecord* face(const std::vector<fltapi::Record*>& vertices)
    {
        osg::ref_ptr<fltapi::FaceRecord> f = newFace();
        group->addChild(f.get(), true);
        fltapi::VertexListRecord* list = static_cast<fltapi::VertexListRecord*>(file->createRecord(72));
        f->addChild(list, true);
        for (fltapi::Record* v : vertices) list->addVertex(v);
        return list;
    }
};

/// A colour palette under the header, entry 4 pure red and every other entry
/// transparent black.
inline fltapi::Record* addColorPalette(TestDatabase& db, uint64_t length = 4228)
{
    unsigned char* buffer = fltapi::allocateRecordData(32, length);
    if (length >= 152) std::memcpy(buffer + 132 + 16, "\xFF\x00\x00\xFF", 4); // alpha, blue, green, red
    osg::ref_ptr<fltapi::Record> palette = new fltapi::ColorPaletteRecord(buffer);
    palette->setFltFile(db.file.get());
    db.header->addChild(palette.get(), true);
    return palette.get();
}

/// Collects the warnings and the last progress while installed.
class CaptureHooks : public zelk::AppHooks
{
public:
    CaptureHooks() { zelk::installAppHooks(this); }
    ~CaptureHooks() override { zelk::installAppHooks(nullptr); }
    void warning(const std::string& text, bool, int) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(text);
    }
    void setProgress(float percentage) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(percentage);
    }
    std::mutex mutex;
    std::vector<std::string> warnings;
    std::vector<float> progress;
};

} // namespace flttest

#endif
