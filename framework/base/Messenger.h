// -*- c++ -*-
#ifndef ZELK_BASE_MESSENGER
#define ZELK_BASE_MESSENGER 1

#include <string>

/// The one way to tell the user something or ask: information, warnings,
/// Yes/No/Cancel questions and text input. Forwards to the application
/// controller through the installed `zelk::AppHooks`, which decides by thread
/// and mode (dialog, script log, or queue for the GUI thread).
class Messenger
{
public:
    static Messenger* instance();
    static void destroy();

    /// A non-zero message id marks a message the user may suppress.
    void info(const std::string& text, const bool& allowSeveral = false, const int& messageId = 0);
    void warning(const std::string& text, const bool& allowSeveral = false, const int& messageId = 0);
    /// 0 Yes, 1 No, 2 Cancel; in script mode the preset answer.
    int question(const std::string& text);
    /// Empty when cancelled or in script mode.
    std::string input(const std::string& prompt, const std::string& defaultValue = std::string());
    void clearQueuedWarnings();
    /// The information messages raised on the calling thread so far, shown or not.
    static unsigned long infoCount();

    /// While one lives, warnings raised on its thread are not shown: reading the
    /// file of an external reference tells nothing of its own, the reference
    /// reports what failed.
    class QuietWarnings
    {
    public:
        QuietWarnings();
        ~QuietWarnings();
        QuietWarnings(const QuietWarnings&) = delete;
        QuietWarnings& operator=(const QuietWarnings&) = delete;
    };

private:
    Messenger() = default;
};

#endif
