// -*- c++ -*-
#ifndef ZELK_PALETTES_PALETTERECORDFILE
#define ZELK_PALETTES_PALETTERECORDFILE 1

#include <fltapi/PrimNodeRecord.h>

#include <osg/ref_ptr>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace fltapi {
class FltFile;
class Record;
} // namespace fltapi

namespace zelk {

// Palette files made of OpenFlight palette records (".rmp" materials, ".rxp"
// texture mappings): the records one after another exactly as in a database of
// revision 16.2, with no header, count or trailer. They are written and read in the
// layout of 16.2 whatever the revision of the document the records belong to.

enum class PaletteFileResult
{
    Ok,
    /// Missing, unreadable or not a regular file.
    CannotOpen,
    /// Damaged or hostile: nothing of it may be used.
    Invalid
};

/// Reads a whole regular file of at most `maxBytes` into `bytes` (`Invalid` when it
/// is larger). A FIFO or device is never waited on.
PaletteFileResult readWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes);

/// What a palette file may hold.
struct PaletteFileLimits
{
    /// The opcode of the records kept; records of other opcodes are skipped.
    int opcode = 0;
    /// The most records of `opcode` a file may hold.
    size_t maxRecords = 65536;
    /// The largest file read at all.
    uint64_t maxBytes = 64u << 20;
    /// What one entry is called in the reasons a file is refused for ("material").
    std::string noun = "entry";
    /// Why one record of `opcode` (host order, in the layout of 16.2) is not whole;
    /// empty when it is.
    std::function<std::string(fltapi::Record&)> unsound;
    /// Why a whole record holds a value the program refuses from a script (a number
    /// that is not finite or out of its range); empty when it holds none.
    std::function<std::string(fltapi::Record&)> unfit;
    /// The palette index of an accepted record: two of one index make the file
    /// invalid, and so does a negative one.
    std::function<int(fltapi::Record&)> indexOf;
};

/// Reads the whole file and checks every record header (none cut off or shorter than
/// its header) and every record of the limits' opcode before handing out anything.
/// On `Ok`, `records` holds copies of the kept records in file order, owned by
/// `owner` and attached to nothing; otherwise it is left empty, and `reason` (when
/// given) says what is wrong.
PaletteFileResult readPaletteRecords(const std::string& path, const PaletteFileLimits& limits, fltapi::FltFile* owner,
                                     std::vector<osg::ref_ptr<fltapi::Record>>& records, std::string* reason = nullptr);

/// Writes the records in the given order through a temporary file renamed over
/// `path` once everything was written; false (any old file untouched) on failure.
bool writePaletteRecords(const std::string& path, const std::vector<fltapi::Record*>& records);

/// The save of a record palette: with `ask`, an existing file is overwritten only
/// when the user answers Yes; a failed write warns `failure` + the file name.
bool savePaletteFile(const std::string& fileName, const bool& ask, const std::vector<fltapi::Record*>& records,
                     const std::string& failure);

/// The reading step of a record palette's `open`: the name must carry the extension
/// and the file must be sound, else one warning and false: "Invalid " + `kind` +
/// " file." for a wrong name, `failure` + the file name when it cannot be read, and
/// "Invalid " + `kind` + " file NAME: REASON." when it is damaged or holds a value the
/// program refuses.
bool readPaletteFile(const std::string& fileName, const std::string& extension, const PaletteFileLimits& limits,
                     fltapi::FltFile* owner, const std::string& kind, const std::string& failure,
                     std::vector<osg::ref_ptr<fltapi::Record>>& records);

/// The warning for a palette file refused as damaged, in the words every palette uses:
/// "Invalid " + `kind` + " file " + `fileName` + ": " + `reason` + ".".
void warnInvalidPaletteFile(const std::string& kind, const std::string& fileName, const std::string& reason);

/// Why `values` do not all lie within [`low`, `high`] (a number that is not finite
/// never does), named `what` of `noun` `index` ("the shininess of material 3 is 500,
/// not between 0 and 128"); empty when they do.
std::string outOfRange(const std::string& what, const std::string& noun, int index,
                       std::initializer_list<double> values, double low, double high);

/// The first palette record of class `R` under `header` with palette index `index`, or null.
template <class R> R* findIndexedRecord(fltapi::PrimNodeRecord& header, int index)
{
    for (fltapi::Record* child : header.getChildrenWithOpcode(R::OPCODE))
        if (R* candidate = dynamic_cast<R*>(child))
            if (candidate->getIndex() == index) return candidate;
    return nullptr;
}

/// True when `fileName` is longer than four characters and ends in "." + `extension`
/// written all in lower case or all in upper case.
bool hasPaletteExtension(const std::string& fileName, const std::string& extension);

} // namespace zelk

#endif
