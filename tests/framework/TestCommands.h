#ifndef ZELK_TESTS_FRAMEWORK_TESTCOMMANDS
#define ZELK_TESTS_FRAMEWORK_TESTCOMMANDS 1

#include <framework/Command.h>

#include <string>
#include <vector>

/// A command that writes what happens to it into a shared log.
class LogCommand : public Command
{
public:
    LogCommand(const std::string& label, std::vector<std::string>& log) : _log(log) { name = label; }
    ~LogCommand() override { _log.push_back("delete " + name); }
    void undo() override { _log.push_back("undo " + name); }
    void redo() override { _log.push_back("redo " + name); }
    void replaceRecord(fltapi::Record* from, fltapi::Record* to) override
    {
        _log.push_back("replace " + name);
        if (record == from) record = to;
    }
    std::string getScriptText() const override { return "zelk.test(\"" + name + "\")"; }
    std::string getDescriptionText() const override { return "--\n-- test " + name + "\n"; }

    fltapi::Record* record = nullptr;

private:
    std::vector<std::string>& _log;
};

#endif
