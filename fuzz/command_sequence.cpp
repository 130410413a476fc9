// Up to 64 harness lines in order, from an emptied cache: sequences of commands over shared rows.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamri;
  fuzz::run_line(R"({"cmd":"clear_local_cache","args":{}})");
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (int n = 0; n < 64 && !rest.empty(); ++n) {
    const auto end = rest.find('\n');
    fuzz::run_line(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return 0;
}
