// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONKINDS
#define ZELK_SELECTION_SELECTIONKINDS 1

#include <osg/Node>
#include <osg/ref_ptr>

#include <set>
#include <typeinfo>
#include <vector>

class Selection;
class Sync;
namespace fltapi {
class Record;
}

/// One kind of selection: its mode, the records it holds, its class and its name.
/// `selectionKinds()` lists them all; code that goes from a mode, a record or a
/// selection to the kind's class reads this table, never a list of its own.
struct SelectionKind
{
    /// The selection mode (`SelectionMode`).
    int mode = 0;
    /// The kind in messages ("polygon", "light point system").
    const char* name = "";
    /// The opcodes of the records it holds; empty for the kinds of vertex list
    /// positions (vertices, edges).
    std::vector<int> opcodes;
    /// The selection class.
    const std::type_info* type = nullptr;
    /// A selection of the kind holding those of `records` that are of its classes;
    /// null for the kinds without records.
    Selection* (*fromRecords)(const std::vector<fltapi::Record*>& records, Sync* sync) = nullptr;
    /// A selection of the kind holding the records the display nodes `nodes` draw;
    /// null for the kinds not drawn by nodes of their own.
    Selection* (*fromNodes)(Sync* sync, const std::set<osg::ref_ptr<osg::Node>>& nodes) = nullptr;
    /// The records a selection of the kind holds; null for the kinds without records.
    std::vector<fltapi::Record*> (*records)(const Selection& selection) = nullptr;
    /// Whether a selection of the kind holds `record`; null for the kinds without records.
    bool (*holds)(const Selection& selection, const fltapi::Record* record) = nullptr;
    /// The records of the kind in the subtrees of `roots`, the roots included; null
    /// for the kinds without records and for the records without a mode.
    std::vector<fltapi::Record*> (*findBelow)(const std::set<fltapi::Record*>& roots) = nullptr;
};

/// Every kind, by mode.
const std::vector<SelectionKind>& selectionKinds();
/// The kind of `mode`; null for a mode without one.
const SelectionKind* findSelectionKind(int mode);

#endif
