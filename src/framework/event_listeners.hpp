// The page's event subscriptions: each listen gets an id; an event goes to every listener of its name.
// Used on the main thread only; cleared whenever the web view commits a new document.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "framework/channel.hpp"

namespace tamri::framework {

class EventListeners {
 public:
  // Registers the page callback `handler` for the event; returns the listener's id.
  std::uint64_t listen(std::string event, std::int64_t handler);
  // Removes the listener; an unknown id is ignored.
  void unlisten(std::string_view event, std::uint64_t id);
  // The listeners of the event, in the order they were registered.
  std::vector<EventDelivery> listeners(std::string_view event) const;
  void clear();

 private:
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::vector<EventDelivery>, std::less<>> by_event_;
};

}  // namespace tamri::framework
