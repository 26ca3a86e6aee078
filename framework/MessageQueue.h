// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_MESSAGEQUEUE
#define ZELK_FRAMEWORK_MESSAGEQUEUE 1

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

/// Messages raised off the GUI thread, kept for the GUI thread to show. Locked:
/// worker threads push while the GUI thread takes.
class MessageQueue
{
public:
    using Message = std::pair<std::string, int>; // text, message id

    /// With `allowSeveral` false the message is queued only into an empty queue (the
    /// first wins); with true unless an equal message is queued already.
    void push(const std::string& text, int messageId, bool allowSeveral);
    /// Queued before all others unless an equal message is queued already: the
    /// headline of what the others explain.
    void pushFront(const std::string& text, int messageId);
    /// Empties the queue and returns what it held, oldest first.
    std::vector<Message> takeAll();
    void clear();
    bool empty() const;

private:
    mutable std::mutex _mutex;
    std::vector<Message> _messages;
};

/// The message ids the user ticked "Don't show again" for, until the program ends.
class SuppressedMessageIds
{
public:
    void add(int messageId);
    /// Id 0 is never suppressed.
    bool contains(int messageId) const;

private:
    mutable std::mutex _mutex;
    std::set<int> _ids;
};

#endif
