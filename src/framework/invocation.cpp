/*
 * Both resolve and reject end in answer, which passes the first Answer to the sink and does
 * nothing on a default-constructed responder.
 */
#include "framework/invocation.hpp"

namespace tamri::framework {

Responder::Responder(Sink sink) : shared_(std::make_shared<Shared>()) { shared_->sink = std::move(sink); }

void Responder::answer(Answer a) const {
  if (!shared_) return;
  // Setting the flag and reading its old value is one atomic step, so two threads answering
  // together cannot both reach the sink.
  if (shared_->answered.exchange(true)) return;
  if (shared_->sink) shared_->sink(std::move(a));
}

void Responder::resolve(std::string json_text) const { answer(Answer{true, std::move(json_text)}); }

void Responder::reject(std::string message) const { answer(Answer{false, std::move(message)}); }

bool Responder::answered() const { return shared_ && shared_->answered.load(); }

}  // namespace tamri::framework
