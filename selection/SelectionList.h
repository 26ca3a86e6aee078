// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONLIST
#define ZELK_SELECTION_SELECTIONLIST 1

#include <selection/Selection.h>

#include <display/DisplaySync.h>

#include <FL/Fl_Multi_Browser.H>

#include <map>
#include <string>

class ModelBase;
class SelectionSet;

/// The "Selections:" list: one highlighted line per selected item. Taking lines
/// out of the highlight with the mouse (or putting them back) deselects (or
/// selects) their items as one undoable step.
class SelectionList : public Fl_Multi_Browser
{
public:
    SelectionList();
    ~SelectionList() override;

    void setModel(ModelBase* model) { _model = model; }
    void setSelectionSet(SelectionSet* set) { _selectionSet = set; }
    void setSync(Sync* sync) { _sync = sync; }

    /// Removes every line.
    void clear();
    /// Each appends one selected line.
    void addRecord(const std::string& text, fltapi::Record* record);
    void addEdge(const std::string& text, FltEdge* edge);
    void addVertex(const std::string& text, FltVertex* vertex);
    int getNumSelected();

    int handle(int event) override;

private:
    /// A new selection of the line's item; null for lines no kind takes (the header,
    /// items no longer valid).
    Selection* selectionOfLine(int line);

    ModelBase* _model = nullptr;
    SelectionSet* _selectionSet = nullptr;
    Sync* _sync = nullptr;
    std::map<int, fltapi::Record*> _lineRecords;
    std::map<int, osg::ref_ptr<FltEdge>> _lineEdges;
    std::map<int, osg::ref_ptr<FltVertex>> _lineVertices;
};

/// An edge whose two ends are vertices within their lists.
bool isValidEdge(const FltEdge* edge);

#endif
