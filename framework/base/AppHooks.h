// -*- c++ -*-
#ifndef ZELK_BASE_APPHOOKS
#define ZELK_BASE_APPHOOKS 1

#include <cstdio>
#include <string>

namespace zelk {

/// Services that lower layers need from the application controller (`Gui`).
/// The library layers call them through `appHooks()`; the application installs
/// its own implementation at start-up. The default one suits headless runs and
/// tests: messages go to the standard error stream (or the `ZELKON_LOG` file),
/// questions take the preset answer, progress is only stored.
class AppHooks
{
public:
    virtual ~AppHooks();

    virtual void info(const std::string& text, bool allowSeveral, int messageId);
    virtual void warning(const std::string& text, bool allowSeveral, int messageId);
    /// 0 Yes, 1 No, 2 Cancel.
    virtual int question(const std::string& text);
    /// Empty text when cancelled or when no one can be asked.
    virtual std::string input(const std::string& prompt, const std::string& defaultValue);
    virtual void clearQueuedWarnings();

    /// Progress of the running file operation, clamped to 0..100.
    virtual void setProgress(float percentage);
    virtual float getProgress() const;

    /// True while a script runs without dialogs.
    virtual bool isScriptMode() const;
    /// True when the program has a main window (a GUI run).
    virtual bool hasMainWindow() const;
    /// True during a command-line script run (`zelkon script.lua`): no window and no
    /// display to keep, no GUI refreshes, nothing kept for the next session.
    virtual bool isQuiet() const;

    /// The "Max Commands" preference changed: trim every open model's history.
    virtual void maxCommandsChanged();
};

/// Appends `line` and a line end to the `ZELKON_LOG` file, or writes them to
/// `stream` when no log is set or it cannot be opened. Serialised across threads.
void writeLogLine(const std::string& line, std::FILE* stream);

/// The installed hooks; never null (the default hooks until the application installs its own).
AppHooks& appHooks();

/// Installs `hooks` (not owned; must outlive its use), or the defaults when null.
void installAppHooks(AppHooks* hooks);

} // namespace zelk

#endif
