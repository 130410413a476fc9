/*
 * Keeps listeners grouped by event name in registration order, and drops a name once its last
 * listener is gone.
 */
#include "framework/event_listeners.hpp"

#include <algorithm>

namespace tamri::framework {

std::uint64_t EventListeners::listen(std::string event, std::int64_t handler) {
  // The counter is not reset by clear, so an id from an earlier document cannot match a newer
  // listener.
  const std::uint64_t id = next_id_++;
  by_event_[std::move(event)].push_back(EventDelivery{id, handler});
  return id;
}

void EventListeners::unlisten(std::string_view event, std::uint64_t id) {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  std::erase_if(it->second, [id](const EventDelivery& d) { return d.event_id == id; });
  if (it->second.empty()) by_event_.erase(it);
}

// Returns a copy, so the caller may go on using it while listeners are added or removed.
std::vector<EventDelivery> EventListeners::listeners(std::string_view event) const {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return {};
  return it->second;
}

void EventListeners::clear() { by_event_.clear(); }

}  // namespace tamri::framework
