// Events to the front end from any thread: the event hops to the main loop and goes to the page's
// listeners of its name.
#include "framework/emitter.hpp"

#include "framework/gtk/main_thread.hpp"
#include "framework/gtk/shell.hpp"

namespace tamri::framework::gtk {
namespace {

class ShellEmitter final : public Emitter {
 public:
  explicit ShellEmitter(std::weak_ptr<Shell> shell) : shell_(std::move(shell)) {}

  Result<void> emit(std::string_view event, std::string_view payload_json) override {
    run_on_main([shell = shell_, event = std::string(event), payload = std::string(payload_json)] {
      if (auto s = shell.lock()) s->deliver_event(event, payload);
    });
    return ok();
  }

 private:
  std::weak_ptr<Shell> shell_;
};

}  // namespace

std::shared_ptr<Emitter> make_emitter(std::weak_ptr<Shell> shell) {
  return std::make_shared<ShellEmitter>(std::move(shell));
}

}  // namespace tamri::framework::gtk
