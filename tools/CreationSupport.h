// -*- c++ -*-
#ifndef ZELK_TOOLS_CREATIONSUPPORT
#define ZELK_TOOLS_CREATIONSUPPORT 1

#include <osg/Vec3d>

#include <cstdint>
#include <string>
#include <vector>

class ModelBase;
class SelectionCommand;
class SelectionSet;

namespace fltapi {
class FltFile;
class PrimNodeRecord;
class Record;
class VertexListRecord;
} // namespace fltapi

/// What the tools that create nodes share: where new nodes go, the bookkeeping of
/// their names that undo and redo must put back exactly, and the frame of their vertices.
namespace creation {

/// The document's database with a header, or null.
fltapi::FltFile* databaseOf(ModelBase* model);
/// Where new nodes go: the document's current parent, or the header when none is set.
fltapi::PrimNodeRecord* currentParent(ModelBase* model);
/// True when `node` still hangs in the tree of its database (a redo re-creates below it).
bool isInTree(fltapi::PrimNodeRecord* node);
/// True when `record` hangs below `parent` now (an undo takes away only what is there).
bool isChildOf(const fltapi::Record* record, const fltapi::PrimNodeRecord* parent);
/// True when `opcode` is one of `allowed`.
bool isOneOf(int opcode, const std::vector<int>& allowed);

/// Where the default names of a kind go on: the file's counter and the header's
/// last-used number (a 16-bit field), which the creation of a named node may move
/// on. Kept before and after a creation, so that undo gives back the file as it was
/// (and a replay the same default name) and redo the file as the creation left it.
class NameCounter
{
public:
    void takeBefore(fltapi::FltFile* file, int opcode);
    void takeAfter(fltapi::FltFile* file);
    void restoreBefore(fltapi::FltFile* file) const { write(file, before, counterBefore); }
    void restoreAfter(fltapi::FltFile* file) const { write(file, after, counterAfter); }

private:
    void write(fltapi::FltFile* file, uint16_t value, int32_t count) const;
    int counter = -1;
    uint16_t offset = 0;
    uint16_t before = 0;
    uint16_t after = 0;
    int32_t counterBefore = 0;
    int32_t counterAfter = 0;
};

/// Takes one registration of `name` out of the file's name registry, when the file
/// keeps one (`FltFile::releaseName`): the other nodes of that name keep theirs.
void releaseOneName(fltapi::FltFile* file, const std::string& name);
/// Moves the vertices of `list`, given in world coordinates, into the frame of
/// `parent`, so that they stay where they were picked under its transformations.
void toParentFrame(fltapi::PrimNodeRecord* parent, fltapi::VertexListRecord* list);

/// A selection command whose old state is the set's current selection and pivot.
SelectionCommand* beginSelectionCommand(SelectionSet* set);
/// Makes the new state of `command` the set's current selection and pivot (a new
/// selection's pivot is the centre of its box).
void finishSelectionCommand(SelectionCommand* command, SelectionSet* set);

} // namespace creation

#endif
