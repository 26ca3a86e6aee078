// -*- c++ -*-
#ifndef ZELK_DISPLAY_UPDATEEXTERNALSVISITOR
#define ZELK_DISPLAY_UPDATEEXTERNALSVISITOR 1

#include <fltapi/RecordVisitor.h>

#include <string>
#include <vector>

class ModelBase;

/// Loads or unloads the external references named in two lists of file names (as
/// stored, '/' written as '\') and builds their display again. A file named in both
/// lists is loaded; a reference named in neither is left alone. A file referenced
/// several times is dropped once per visit.
class UpdateExternalsVisitor : public fltapi::RecordVisitor
{
public:
    UpdateExternalsVisitor(const std::vector<std::string>& loadFiles, const std::vector<std::string>& unloadFiles,
                           ModelBase* model);
    void apply(fltapi::ExternalRecord& record) override;
    using fltapi::RecordVisitor::apply;

    std::vector<std::string> loadFiles;
    std::vector<std::string> unloadFiles;
    /// Names whose loaded file was already dropped during this visit.
    std::vector<std::string> handledFiles;
    ModelBase* model;
};

#endif
