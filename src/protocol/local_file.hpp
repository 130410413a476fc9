// The handler of the program's own "tamri-local" scheme, through which the web view loads cached files
// and pending uploads. Until the file cache serves them, every request is answered 404 "not found".
#pragma once

#include "framework/scheme.hpp"

namespace tamri::protocol {

// Answers through the responder exactly once, before returning.
void handle_local_file_request(const framework::AppHandle& app, framework::SchemeRequest request,
                               framework::SchemeResponder responder);

// 404, "Content-Type: text/plain", body "not found".
framework::SchemeResponse not_found_response();

}  // namespace tamri::protocol
