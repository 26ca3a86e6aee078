// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTRUN
#define ZELK_SCRIPTING_SCRIPTRUN 1

#include <framework/MacroCommand.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelk {

/// The largest script file that is read or run.
constexpr uint64_t kMaxScriptBytes = 256u << 20;

/// Runs a script file inside the editor (not from the command line): a runner of
/// its own registered as the controller's for the run, the parameters as globals.
/// False with the error text when the file could not be loaded or failed.
bool runScriptInEditor(const std::string& scriptFile, const std::vector<MacroParameter>& parameters,
                       std::string& error);

} // namespace zelk

#endif
