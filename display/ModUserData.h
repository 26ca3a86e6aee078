// -*- c++ -*-
#ifndef ZELK_DISPLAY_MODUSERDATA
#define ZELK_DISPLAY_MODUSERDATA 1

#include <fltapi/Record.h>
#include <fltapi/RecordVisitor.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

class Sync;
class Viewport;
namespace fltapi {
class LodRecord;
}

/// The display state of one record: visibility per viewport, hidden by the user,
/// hidden by the current LOD state, and the resulting node mask (one bit per
/// viewport), which it hands to the display.
class ModUserData : public fltapi::UserData
{
public:
    /// Sets the LOD visibility of every record below an LOD (LODs in between narrowing it).
    class SetLodVisibleVisitor : public fltapi::RecordVisitor
    {
    public:
        SetLodVisibleVisitor(bool lodVisible, Sync* sync);
        void apply(fltapi::LodRecord& record) override;
        void apply(fltapi::PrimNodeRecord& record) override;
        using fltapi::RecordVisitor::apply;

        bool lodVisible;
        Sync* sync;
    };

    explicit ModUserData(fltapi::Record* record);
    ~ModUserData() override;

    /// The record's display state, created and attached when it has none; null for
    /// records that cannot carry one.
    static ModUserData* get(fltapi::Record* record);
    /// The record's display state, or null.
    static ModUserData* find(const fltapi::Record* record);

    bool isVisibleIn(Viewport* viewport) const;
    bool isViewportVisible(Viewport* viewport) const;
    void setViewportVisible(bool visible, Viewport* viewport, Sync* sync);
    void setLodVisible(const bool& lodVisible, Sync* sync, const bool& recurse);
    void setShown(const bool& shown, Sync* sync);

    bool isShown() const { return _shown; }
    bool isLodVisible() const { return _lodVisible; }
    bool isSelected() const { return _selected; }
    void setSelected(bool on) { _selected = on; }
    bool isExpanded() const { return _expanded; }
    void setExpanded(bool on) { _expanded = on; }
    /// Set while the hierarchy view shows the record's row contracted (its subtree hidden).
    bool isContracted() const { return _contracted; }
    void setContracted(bool on) { _contracted = on; }
    uint32_t getNodeMask() const { return _nodeMask; }

private:
    using Visibility = std::map<Viewport*, bool>;
    /// The map, made on first use: most records (every selected face) never get one.
    Visibility& visibility();
    const Visibility& visibility() const;

    std::unique_ptr<Visibility> _viewportVisibility;
    bool _lodVisible = true;
    bool _expanded = false;
    bool _contracted = false;
    bool _selected = false;
    uint32_t _nodeMask = 0xFFFFFFFFu;
    bool _shown = true;
};

/// One LOD state: the LOD records shown and hidden in it, and its distance range
/// (-999 while unset).
class LodState
{
public:
    using LodSet = std::set<osg::ref_ptr<fltapi::LodRecord>>;

    double getFarDistance() const { return _farDistance; }
    void setFarDistance(double d) { _farDistance = d; }
    double getNearDistance() const { return _nearDistance; }
    void setNearDistance(double d) { _nearDistance = d; }
    LodSet getVisibleRecords() const { return _visible; }
    LodSet getHiddenRecords() const { return _hidden; }
    void add(fltapi::LodRecord* record, const bool& visible);
    void remove(fltapi::LodRecord* record);
    void clear();
    /// Shows the visible LODs' subtrees, then hides the hidden ones (so a record
    /// below a hidden LOD ends hidden), in the current document's display.
    void apply();
    /// The same in the display of `sync` (which may be null: flags only).
    void apply(Sync* sync);

private:
    LodSet _visible;
    LodSet _hidden;
    double _farDistance = -999.0;
    double _nearDistance = -999.0;
};

/// Collects the distances at which LOD records become active and stop, each LOD's
/// range clipped to the ranges of the LODs above it.
class CreateLodStatesVisitor : public fltapi::RecordVisitor
{
public:
    struct LodEvent
    {
        bool starts;
        double distance;
        mutable LodState::LodSet records;
        /// By distance; at equal distances ends before starts.
        bool operator<(const LodEvent& other) const
        {
            if (distance != other.distance) return distance < other.distance;
            return !starts && other.starts;
        }
    };

    explicit CreateLodStatesVisitor(double tolerance = 0.0001);
    void apply(fltapi::LodRecord& record) override;
    using fltapi::RecordVisitor::apply;

    std::set<LodEvent> getEvents() const { return _events; }
    /// The states the events make, nearest first, each hiding the other LODs of `all`.
    std::vector<LodState> makeStates(const LodState::LodSet& all) const;
    /// Every LOD record visited.
    const LodState::LodSet& getLodRecords() const { return _all; }

private:
    double _rangeIn;
    double _rangeOut;
    double _tolerance;
    std::set<LodEvent> _events;
    LodState::LodSet _all;
};

#endif
