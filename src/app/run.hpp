// The program's start-up: builds the desktop application and runs its event loop on the calling (main)
// thread until the process ends. In order: the framework's default builder (with the launch's channel
// key), the plugins log, opener, updater, dialog and process, the "tamri-local" scheme, the setup hook,
// the invoke handler, the application context (built on a thread with an 8 MiB stack, joined at once),
// then the application. Start-up failures end the process with status 101.
#pragma once

#include "framework/gtk/builder.hpp"

namespace tamri::app {

// Steps 1 to 9: the default builder with the plugins, the scheme and the two hooks. Ends the process
// with status 101 when the builder cannot be made.
framework::gtk::Builder default_builder();

// Builds the context on its own thread with an 8 MiB stack and waits for it; ends the process with
// status 101 when the thread cannot be started or the context cannot be built.
framework::AppContext build_context_on_context_thread();

// The whole start-up; does not return.
[[noreturn]] void run();

}  // namespace tamri::app
