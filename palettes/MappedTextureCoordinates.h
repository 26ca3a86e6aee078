// -*- c++ -*-
#ifndef ZELK_PALETTES_MAPPEDTEXTURECOORDINATES
#define ZELK_PALETTES_MAPPEDTEXTURECOORDINATES 1

#include <palettes/Palette.h>

#include <fltapi/VertexRecords.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <unordered_map>
#include <vector>

/// The texture coordinates of the faces and meshes below a tree that name given
/// texture mappings, as their records hold them: each face's vertex list with the
/// vertex records it names (a mapping puts records with coordinates in place of those
/// without) and its layer coordinates, each vertex record's bytes, and each mesh's
/// local vertex pool. Kept before a palette edit works the coordinates out anew, so
/// that undo and redo give them back instead of working them out again from wherever
/// later edits left the vertices.
class MappedTextureCoordinates : public PaletteEditState
{
public:
    /// Keeps the coordinates of the faces and meshes below `tree` (not below external
    /// references) that name `mapping` on a layer; those that name any when -1.
    MappedTextureCoordinates(fltapi::Record* tree, int mapping);

    void exchange() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    bool empty() const { return faces.empty() && pools.empty(); }

private:
    MappedTextureCoordinates() = default;
    struct Face
    {
        osg::ref_ptr<fltapi::VertexListRecord> list;
        std::vector<osg::ref_ptr<fltapi::Record>> vertices;
        /// The bytes of the list's UV list (`Held`); none when it had none.
        bool hasUvList = false;
        uint64_t uvAt = 0, uvLength = 0;
    };
    struct Held
    {
        osg::ref_ptr<fltapi::Record> record;
        uint64_t at, length;
    };

    /// Keeps what the lists and pools of `from` hold now.
    void keepNow(const MappedTextureCoordinates& from);
    void keepList(fltapi::VertexListRecord* list);
    void keepRecord(fltapi::Record* record, std::vector<Held>& into);
    /// Gives the document what this holds.
    void put() const;
    void putUvList(const Face& face) const;

    std::vector<Face> faces;
    /// Each vertex record once.
    std::vector<Held> vertices;
    std::unordered_map<const fltapi::Record*, size_t> vertexAt;
    std::vector<Held> pools;
    /// The bytes of the records, one after another.
    std::vector<unsigned char> bytes;
};

#endif
