// The "tamri-local" scheme before the file cache serves files.
#include <gtest/gtest.h>

#include <optional>

#include "protocol/local_file.hpp"

using namespace tamri;

TEST(LocalFileScheme, AnswersNotFoundUntilFilesAreCached) {
  std::optional<framework::SchemeResponse> got;
  int answers = 0;
  protocol::handle_local_file_request(framework::AppHandle(), framework::SchemeRequest{.uri = "tamri-local://localhost/f1.jpg"},
                                      framework::SchemeResponder([&](framework::SchemeResponse r) {
                                        got = std::move(r);
                                        ++answers;
                                      }));
  ASSERT_EQ(answers, 1);
  EXPECT_EQ(got->status, 404);
  EXPECT_EQ(got->headers, (framework::Headers{{"Content-Type", "text/plain"}}));
  EXPECT_EQ(got->body, "not found");
}
