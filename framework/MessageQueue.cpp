#include <framework/MessageQueue.h>

#include <algorithm>

void MessageQueue::push(const std::string& text, int messageId, bool allowSeveral)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const Message message(text, messageId);
    if (!allowSeveral)
    {
        if (_messages.empty()) _messages.push_back(message);
        return;
    }
    if (std::find(_messages.begin(), _messages.end(), message) == _messages.end()) _messages.push_back(message);
}

void MessageQueue::pushFront(const std::string& text, int messageId)
{
    std::lock_guard<std::mutex> lock(_mutex);
    const Message message(text, messageId);
    if (std::find(_messages.begin(), _messages.end(), message) == _messages.end())
        _messages.insert(_messages.begin(), message);
}

std::vector<MessageQueue::Message> MessageQueue::takeAll()
{
    std::lock_guard<std::mutex> lock(_mutex);
    std::vector<Message> taken;
    taken.swap(_messages);
    return taken;
}

void MessageQueue::clear()
{
    std::lock_guard<std::mutex> lock(_mutex);
    _messages.clear();
}

bool MessageQueue::empty() const
{
    std::lock_guard<std::mutex> lock(_mutex);
    return _messages.empty();
}

void SuppressedMessageIds::add(int messageId)
{
    if (messageId == 0) return;
    std::lock_guard<std::mutex> lock(_mutex);
    _ids.insert(messageId);
}

bool SuppressedMessageIds::contains(int messageId) const
{
    if (messageId == 0) return false;
    std::lock_guard<std::mutex> lock(_mutex);
    return _ids.count(messageId) != 0;
}
