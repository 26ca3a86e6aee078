// -*- c++ -*-
#ifndef ZELK_DISPLAY_LOD_STATES
#define ZELK_DISPLAY_LOD_STATES 1

#include <display/ModUserData.h>

#include <vector>

namespace fltapi {
class Record;
}

/// The distinct LOD states of a document's tree, the one shown, and the show-all
/// state of every LOD the last rebuilding translation met.
class LodStates
{
public:
    const std::vector<LodState>& getLodStates() const { return _states; }
    /// The show-all state: every LOD met by the last translation that rebuilt the states.
    const LodState& getWorkingLodState() const { return _working; }
    LodState& workingState() { return _working; }
    unsigned count() const { return static_cast<unsigned>(_states.size()); }
    unsigned index() const { return _current; }
    void setIndex(unsigned index) { _current = index; }
    /// The state of the current index; null when the index is not that of a state.
    LodState* current() { return _current < _states.size() ? &_states[_current] : nullptr; }
    /// Collects the distinct states below `root` again (each hiding the others of
    /// `known`), `met` making the show-all state; the index stays within the states.
    void rebuild(const LodState::LodSet& met, fltapi::Record* root, const LodState::LodSet& known);
    /// Takes a deleted LOD out of every state; a state left with none goes.
    void remove(fltapi::LodRecord* lod);
    void clear();

private:
    std::vector<LodState> _states;
    LodState _working;
    unsigned _current = 0;
};

#endif
