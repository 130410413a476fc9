// The parsers of outside input that are not command arguments: the sign-in redirect request, the
// tamri-local URI (through the scheme handler) and the message channel's envelope. The first byte picks
// the parser; the rest is its input.
#include "sign_in/loopback.hpp"
#include "framework/channel.hpp"
#include "fuzz_support.hpp"
#include "protocol/local_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamri;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const auto result = sign_in::parse_redirect_request(input);
      (void)sign_in::redirect_reply(result);
      break;
    }
    case 1: (void)protocol::local_file_response(fuzz::app(), input); break;
    default: {
      auto request = framework::accept_channel_message(std::string(input), "00000000000000000000",
                                                       "tamri://localhost/index.html", "tamri://localhost");
      if (request) {
        framework::Answer answer{true, "null"};
        (void)framework::channel_reply_text(answer);
      }
      break;
    }
  }
  return 0;
}
