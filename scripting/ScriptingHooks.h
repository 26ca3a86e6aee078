// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTINGHOOKS
#define ZELK_SCRIPTING_SCRIPTINGHOOKS 1

#include <string>

namespace zelk {

/// What the Script Editor and the macros need of the application controller.
/// The defaults suit headless runs and tests: the file dialogs are the toolkit's
/// (answering nothing in script mode), nothing records.
class ScriptingHooks
{
public:
    virtual ~ScriptingHooks();

    /// The single-file dialog; an empty string when cancelled. `filter` is in the
    /// form "LUA (*.lua)". Never opens a dialog in script mode.
    virtual std::string chooseFile(const std::string& title, const std::string& filter, bool save,
                                   const std::string& startFolder);
    /// The folder dialog; an empty string when cancelled or in script mode.
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder);

    /// Turns the recording of executed commands into the Script Editor on or off.
    virtual void setRecording(bool on);
    /// Hides the Script Editor and gives the focus back to the current document.
    virtual void closeScriptEditor();
};

/// The installed hooks; never null.
ScriptingHooks& scriptingHooks();
/// Installs `hooks` (not owned); null restores the defaults.
void installScriptingHooks(ScriptingHooks* hooks);

/// A file name ending in `extension` (compared with case): `name` itself when it
/// is longer than the extension and ends in it, else `name` + `extension`.
std::string withExtension(const std::string& name, const std::string& extension);
/// True when a file or folder of that name exists.
bool fileExists(const std::string& path);

} // namespace zelk

#endif
