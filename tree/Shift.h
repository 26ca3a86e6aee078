// -*- c++ -*-
#ifndef ZELK_TREE_SHIFT
#define ZELK_TREE_SHIFT 1

#include <framework/Command.h>

#include <fltapi/PrimNodeRecord.h>

#include <osg/ref_ptr>

#include <climits>
#include <map>
#include <string>
#include <vector>

class ModelBase;
class SelectionSet;
class Sync;

/// Moving selected siblings among their parent's children: one step or to an end.
namespace ShiftRecords {

constexpr int FAR_LEFT = -INT_MAX;
constexpr int LEFT = -1;
constexpr int RIGHT = 1;
constexpr int FAR_RIGHT = INT_MAX;

/// Records ordered by their position among their parent's children.
struct PositionOrder
{
    bool operator()(const osg::ref_ptr<fltapi::Record>& a, const osg::ref_ptr<fltapi::Record>& b) const;
};
/// Each moved record with its position before its move (keyed by identity: the
/// positions change while the map fills).
using PositionMap = std::map<osg::ref_ptr<fltapi::Record>, int>;

/// Shifts the selected nodes of `model` by `delta`; true when any moved (then the
/// model is marked modified and a "Shift ..." command is added).
bool shift(ModelBase* model, int delta);
/// Moves the records one after another in the order `delta` needs; the map gets
/// each moved record with its position before its move. Stops at the first that
/// cannot move.
void shiftRecords(const std::vector<osg::ref_ptr<fltapi::Record>>& records, SelectionSet* selection, Sync* sync,
                  int delta, PositionMap& positions);
/// Moves one record; `oldPosition` gets its position before. False when it cannot move.
bool shiftRecord(fltapi::Record* record, int delta, SelectionSet* selection, Sync* sync, int& oldPosition);

/// Whether a shift by `delta` moves the records from the highest position down
/// (else from the lowest up): one-step shifts never move a record onto another
/// selected one, far shifts keep the records' order.
bool highestFirst(int delta);
/// The name of a shift by `delta` ("Shift Left", ...; empty for other amounts).
std::string labelFor(int delta);

} // namespace ShiftRecords

class ShiftCommand : public Command
{
public:
    ShiftCommand(ModelBase* document, int delta, const std::string& label);

    void undo() override;
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;
    std::string getScriptText() const override;
    std::string getDescriptionText() const override;

    void setPositions(const ShiftRecords::PositionMap& map);

private:
    ModelBase* document;
    int delta;
    ShiftRecords::PositionMap positions;
};

#endif
