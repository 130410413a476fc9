// One harness line through the dispatcher over a real data folder.
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tamri::fuzz::run_line(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
