// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONPATHS
#define ZELK_SELECTION_SELECTIONPATHS 1

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <osg/ref_ptr>

class FltVertex;
class Selection;
class Sync;
namespace fltapi {
class HeaderRecord;
class PrimNodeRecord;
class Record;
class VertexListRecord;
}

/// Where a selected item sits in its database, as a string that names it even where
/// names repeat: the positions among the primary children from the header down,
/// joined by "/" ("" is the header, "0/2" the third primary child of the header's
/// first), and for a vertex or an edge of a vertex list "/V" or "/E" and the index
/// in the list, as in the names of vertices and edges. A loaded external
/// reference's top-level records are its primary children, so a path enters a
/// reference only when the item lies inside it.
class SelectionPaths
{
public:
    explicit SelectionPaths(const fltapi::HeaderRecord* header) : _header(header) {}

    /// The path of `record`; false when it does not lie below the header through
    /// parents (records reached only through an instance reference).
    bool ofRecord(const fltapi::Record* record, std::string& path);
    /// The path of vertex `index` of `list`; false when the list is not its owner's
    /// own (the one "/V" names) or the owner has no path.
    bool ofVertex(const fltapi::VertexListRecord* list, int index, std::string& path);
    /// Every item of `selection`, in its order; false when one has no path.
    bool ofSelection(const Selection& selection, std::vector<std::string>& paths);

private:
    int positionIn(const fltapi::PrimNodeRecord* parent, const fltapi::Record* child);

    const fltapi::HeaderRecord* _header;
    /// Positions among primary children, per parent: long sibling lists are walked once.
    std::unordered_map<const fltapi::PrimNodeRecord*, std::unordered_map<const fltapi::Record*, int>> _positions;
};

/// The script line that selects exactly `records` (nodes) in the database of
/// `header`: by name where their names select just them, else by path.
std::string selectRecordsLine(fltapi::HeaderRecord* header, const std::vector<fltapi::Record*>& records);

/// The selections (one per kind, in mode order) of the items that `paths` name in the
/// database of `header`, looked up through `sync`. False, with the first path that
/// names nothing in `invalid`, when a path is malformed or names nothing.
bool selectionsAtPaths(fltapi::HeaderRecord* header, const std::vector<std::string>& paths, Sync* sync,
                       std::vector<std::unique_ptr<Selection>>& selections, std::string& invalid);

/// The vertex that `path` names (a last step "V" and an index) in the database of
/// `header`; null when the path is malformed or names no vertex.
osg::ref_ptr<FltVertex> vertexAtPath(fltapi::HeaderRecord* header, const std::string& path);

#endif
