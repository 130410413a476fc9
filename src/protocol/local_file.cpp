#include "protocol/local_file.hpp"

namespace tamri::protocol {

framework::SchemeResponse not_found_response() {
  return framework::SchemeResponse{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"};
}

void handle_local_file_request(const framework::AppHandle&, framework::SchemeRequest, framework::SchemeResponder responder) {
  responder.respond(not_found_response());
}

}  // namespace tamri::protocol
