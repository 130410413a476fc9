#include "framework/gtk/main_thread.hpp"

#include <glib.h>

#include <exception>

#include "base/log.hpp"

namespace tamri::framework::gtk {
namespace {

gboolean run_work(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  try {
    (*work)();
  } catch (const std::exception& e) {
    log::error("tamri::runtime", "main loop: work failed: {}", e.what());
  } catch (...) {
    log::error("tamri::runtime", "main loop: work failed");
  }
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

void run_on_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  if (on_main_thread()) {
    run_work(heap);
    drop_work(heap);
    return;
  }
  // Always queued from other threads, even while the loop is not running, so GTK is only ever
  // touched by the thread that runs the loop.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_work, heap, drop_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace tamri::framework::gtk
