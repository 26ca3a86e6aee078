// -*- c++ -*-
#ifndef FLTAPI_VERTEXPREPARATIONHOLD
#define FLTAPI_VERTEXPREPARATIONHOLD 1

namespace fltapi {

/// While one lives (on any thread), the threads that make a large database's vertex
/// records ahead (`VertexStore::prepareAhead`) pause between batches, and those that
/// bring in the record arena's room for them between chunks: an edit that
/// needs few of those records (a deletion, an extrusion) then has the processor,
/// fresh memory and the record arena to itself instead of sharing them with a
/// million records being made. Its lists make the records they need themselves, as
/// they do for the places the thread has not reached.
class VertexPreparationHold
{
public:
    VertexPreparationHold();
    ~VertexPreparationHold();
    VertexPreparationHold(const VertexPreparationHold&) = delete;
    VertexPreparationHold& operator=(const VertexPreparationHold&) = delete;
};

} // namespace fltapi

#endif
