// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_HEADERATTRIBUTES
#define ZELK_ATTRIBUTES_HEADERATTRIBUTES 1

#include <osg/ref_ptr>

#include <memory>
#include <string>
#include <vector>

namespace fltapi {
class HeaderRecord;
class Record;
}

namespace attributes {

/// The colour fields of the faces and vertices of one database as they were before a
/// switch of its colour mode. The conversions go through the colour palette, so
/// converting back gives each colour the palette's nearest entry and a face without
/// colour a colour; restoring the snapshot gives back the exact fields.
class ColorModeSnapshot
{
public:
    /// The colours of the faces and vertices of `header`'s database.
    static std::shared_ptr<ColorModeSnapshot> take(fltapi::HeaderRecord* header);

    /// The colour mode the database had when the snapshot was taken.
    bool isPackedMode() const { return _packedMode; }
    /// Writes the kept fields back into their records.
    void restore() const;
    size_t size() const { return _entries.size(); }

private:
    struct Entry
    {
        osg::ref_ptr<fltapi::Record> record;
        /// The record's bytes from `begin` on (a face: only its colour fields, see restore).
        std::vector<unsigned char> bytes;
    };
    friend class SnapshotVisitor;
    bool _packedMode = false;
    std::vector<Entry> _entries;
};

/// The text of the Format Version field for the header's format revision: from 1000
/// on the revision divided by 100 with four significant digits (1620: "16.20"),
/// below it the number as script numbers are written.
std::string formatVersionText(int revision);

} // namespace attributes

#endif
