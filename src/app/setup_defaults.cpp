#include "app/setup.hpp"

namespace tamri::app {

SetupOptions default_setup_options() {
  SetupOptions options;
  return options;
}

}  // namespace tamri::app
