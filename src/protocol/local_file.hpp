// The "tamri-local" URI scheme: serves cached files and pending uploads to the web view.
// "tamri-local://localhost/{id}" (also http(s)://tamri-local.localhost/{id}), where id is a row id of
// `cached_files`; every failure answers 404 "not found". File bodies are streamed from disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "file_cache/store.hpp"
#include "framework/scheme.hpp"

namespace tamri::protocol {

void handle_local_file_request(const framework::AppHandle& app, framework::SchemeRequest request,
                               framework::SchemeResponder responder);

// The response itself, for callers that want it directly.
framework::SchemeResponse local_file_response(const framework::AppHandle& app, std::string_view uri);

// 200 with Content-Type, "Access-Control-Allow-Origin: tamri://localhost" (the app's pages alone may read
// it from their origin), "X-Content-Type-Options: nosniff" and
// "Content-Security-Policy: sandbox", streaming the opened file; 404 when the content type is not a
// valid header value.
framework::SchemeResponse file_response(std::string_view content_type, const file_cache::OpenedFile& file);
framework::SchemeResponse not_found_response();

// Content type of a pending upload served without its row, by the name's extension.
std::string_view pending_upload_content_type(std::string_view file_name);

}  // namespace tamri::protocol
