// An input stream that reads at most a given number of bytes of another stream (a part of a file).
#pragma once

#include <gio/gio.h>

#include <cstdint>

namespace tamri::framework::gtk {

// Takes a reference of its own to `base`, and closes it when closed.
GInputStream* bounded_input_stream_new(GInputStream* base, std::uint64_t limit);

}  // namespace tamri::framework::gtk
