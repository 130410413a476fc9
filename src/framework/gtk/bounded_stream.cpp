/*
 * Wraps another stream in a GObject filter stream that counts down the bytes still allowed. Reads
 * and skips are both cut to that count and lower it by what the base stream really delivered, then
 * report the end once it reaches zero.
 */
#include "framework/gtk/bounded_stream.hpp"

namespace {

struct TamriBoundedStream {
  GFilterInputStream parent;
  guint64 remaining;
};

struct TamriBoundedStreamClass {
  GFilterInputStreamClass parent_class;
};

G_DEFINE_TYPE(TamriBoundedStream, tamri_bounded_stream, G_TYPE_FILTER_INPUT_STREAM)

gssize bounded_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<TamriBoundedStream*>(stream);
  // Zero means end of stream to GIO, so the base is not touched even if it has more data.
  if (self->remaining == 0) return 0;
  // With 10 bytes remaining, a request for 4096 becomes a request for 10.
  if (count > self->remaining) count = static_cast<gsize>(self->remaining);
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  const gssize n = g_input_stream_read(base, buffer, count, cancellable, error);
  // A short read lowers the count only by what arrived; an error (-1) leaves it unchanged.
  if (n > 0) self->remaining -= static_cast<guint64>(n);
  return n;
}

gssize bounded_skip(GInputStream* stream, gsize count, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<TamriBoundedStream*>(stream);
  if (count > self->remaining) count = static_cast<gsize>(self->remaining);
  if (count == 0) return 0;
  GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
  const gssize n = g_input_stream_skip(base, count, cancellable, error);
  if (n > 0) self->remaining -= static_cast<guint64>(n);
  return n;
}

void tamri_bounded_stream_class_init(TamriBoundedStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = bounded_read;
  G_INPUT_STREAM_CLASS(klass)->skip = bounded_skip;
}

void tamri_bounded_stream_init(TamriBoundedStream* self) { self->remaining = 0; }

}  // namespace

namespace tamri::framework::gtk {

GInputStream* bounded_input_stream_new(GInputStream* base, std::uint64_t limit) {
  auto* stream = static_cast<TamriBoundedStream*>(
      g_object_new(tamri_bounded_stream_get_type(), "base-stream", base, "close-base-stream", TRUE, nullptr));
  // The instance initialiser set this to 0, which reads as an ended stream, so the limit must be
  // set before the stream is handed out.
  stream->remaining = limit;
  return G_INPUT_STREAM(stream);
}

}  // namespace tamri::framework::gtk
