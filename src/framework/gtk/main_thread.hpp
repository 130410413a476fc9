// The main thread runs the window, the web view and every call into GTK and WebKit; work coming from
// other threads (answers of task commands, events) hops to it first.
#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tamri::framework::gtk {

// Runs `work` on the main loop: at once when called on the main thread while it runs the loop, else
// queued to it. Work must not throw (an exception is logged and dropped).
void run_on_main(std::function<void()> work);

bool on_main_thread();

// A shared object that is destroyed on the main thread wherever its last owner lets go of it (for
// holders of GTK and WebKit objects that travel to worker threads with a responder).
template <class T, class... Args>
std::shared_ptr<T> make_main_thread_shared(Args&&... args) {
  return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T* p) { run_on_main([p] { delete p; }); });
}

}  // namespace tamri::framework::gtk
