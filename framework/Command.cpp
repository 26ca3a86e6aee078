#include <framework/Command.h>
#include <framework/ModelBase.h>

#include <atomic>

Command::Command() : name("Unknown Command") {}

Command::~Command() = default;

std::string Command::getScriptText() const
{
    return "-- Script export not implemented for this command: " + name;
}

std::string Command::getDescriptionText() const
{
    return "-- No description added for this command: " + name;
}

bool Command::isDiscardedWhenNotRecording() const { return false; }

namespace {
std::atomic<unsigned long long> s_lastSerial{0};
}

ModelBase::ModelBase() : _serial(++s_lastSerial) {}

ModelBase::~ModelBase() = default;
