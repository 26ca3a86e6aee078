// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTINGHOOKS
#define ZELK_SCRIPTING_SCRIPTINGHOOKS 1

#include <string>

namespace zelk {

/// What the Script Editor and the macros need of the application controller (the
/// single-file dialog is `FrameworkHooks::chooseFile`). The application installs
/// its own; every answer is the program's, so each default fails loudly.
class ScriptingHooks
{
public:
    virtual ~ScriptingHooks();

    /// The folder dialog: a folder ending in '/', or an empty string when cancelled or
    /// in script mode.
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder);

    /// Turns the recording of executed commands into the Script Editor on or off.
    virtual void setRecording(bool on);
    /// Hides the Script Editor and gives the focus back to the current document.
    virtual void closeScriptEditor();
};

/// The installed hooks; never null.
ScriptingHooks& scriptingHooks();
/// Installs `hooks` (not owned); null restores the defaults, which fail loudly.
void installScriptingHooks(ScriptingHooks* hooks);

/// A file name ending in `extension` (compared with case): `name` itself when it
/// is longer than the extension and ends in it, else `name` + `extension`.
std::string withExtension(const std::string& name, const std::string& extension);
/// True when a file or folder of that name exists.
bool fileExists(const std::string& path);

} // namespace zelk

#endif
