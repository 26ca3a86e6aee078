#include <selection/SelectionList.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionHooks.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <FL/Fl.H>

#include <memory>
#include <string>
#include <vector>

bool isValidEdge(const FltEdge* edge)
{
    return edge && edge->getFirst() && edge->getSecond() && edge->getFirst()->isValid() &&
           edge->getSecond()->isValid();
}

SelectionList::SelectionList() : Fl_Multi_Browser(715, 650, 165, 60, "Selections:") {}

SelectionList::~SelectionList() = default;

void SelectionList::clear()
{
    Fl_Multi_Browser::clear();
    _lineRecords.clear();
    _lineEdges.clear();
    _lineVertices.clear();
}

void SelectionList::addRecord(const std::string& text, fltapi::Record* record)
{
    add(text.c_str());
    _lineRecords[size()] = record;
    select(size(), 1);
}

void SelectionList::addEdge(const std::string& text, FltEdge* edge)
{
    add(text.c_str());
    _lineEdges[size()] = edge;
    select(size(), 1);
}

void SelectionList::addVertex(const std::string& text, FltVertex* vertex)
{
    add(text.c_str());
    _lineVertices[size()] = vertex;
    select(size(), 1);
}

int SelectionList::getNumSelected()
{
    int n = 0;
    for (int line = 1; line <= size(); ++line) n += selected(line) ? 1 : 0;
    return n;
}

Selection* SelectionList::selectionOfLine(int line)
{
    auto record = _lineRecords.find(line);
    if (record != _lineRecords.end())
    {
        // The header has no line selection of its own; every other node kind does.
        if (!record->second || record->second->getOpcode() == 1) return nullptr;
        const int mode = modeOfRecord(record->second);
        return mode > UNSUPPORTED_MODE ? makeFromRecords(mode, {record->second}, _sync) : nullptr;
    }
    auto edge = _lineEdges.find(line);
    if (edge != _lineEdges.end())
    {
        if (!isValidEdge(edge->second.get())) return nullptr;
        FltEdgeSet edges;
        edges.insert(edge->second);
        return new EdgeSelection(_sync, edges);
    }
    auto vertex = _lineVertices.find(line);
    if (vertex != _lineVertices.end())
    {
        if (!vertex->second || !vertex->second->isValid()) return nullptr;
        FltVertexSet vertices;
        vertices.insert(vertex->second);
        return new VertexSelection(_sync, vertices);
    }
    return nullptr;
}

int SelectionList::handle(int event)
{
    std::vector<bool> before(static_cast<size_t>(size()) + 1, false);
    for (int line = 1; line <= size(); ++line) before[line] = selected(line) != 0;
    const int result = Fl_Multi_Browser::handle(event);
    if (!result || !_selectionSet || !_sync) return result;
    if (event != FL_PUSH && event != FL_DRAG && event != FL_RELEASE) return result;

    auto command = std::make_unique<SelectionCommand>(_selectionSet);
    command->setOldSelection(_selectionSet, _selectionSet->getPivot(), _selectionSet->hasPivot());
    std::vector<std::unique_ptr<Selection>> toSelect;
    std::vector<std::unique_ptr<Selection>> toDeselect;
    for (int line = 1; line <= size() && line < static_cast<int>(before.size()); ++line)
    {
        const bool now = selected(line) != 0;
        if (now == before[line]) continue;
        std::unique_ptr<Selection> selection(selectionOfLine(line));
        if (!selection) continue;
        (now ? toSelect : toDeselect).push_back(std::move(selection));
        selectionHooks().showSelectionCount(getNumSelected());
    }
    for (auto& selection : toSelect) _selectionSet->select(selection.get(), false, false, false);
    for (auto& selection : toDeselect) _selectionSet->deselect(selection.get(), false, false, false);
    if (toSelect.empty() && toDeselect.empty()) return result;
    command->setNewSelection(_selectionSet, _selectionSet->getPivot(), _selectionSet->hasPivot());
    // A recording replays what the user did here too: the selection the change left.
    if (zelk::frameworkHooks().isRecordingImplicitSelections())
    {
        std::string help;
        command->setScriptLine(_selectionSet->selectionScriptLine(help));
        command->setScriptHelp(help);
    }
    if (_model) _model->getCommandHistory().add(std::move(command));
    _selectionSet->updatePivot();
    return result;
}
