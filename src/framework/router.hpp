// The one router of the front end's invocations, between the platform's message channel and the
// handlers. A plugin command ("plugin:<name>|<command>") must carry JSON arguments, pass the permission
// list for the main window, and goes to its plugin; any other command goes to the program's invoke
// handler. Every handler runs under one guard: an exception answers with its message (anything else
// thrown: "command {name} failed"), and a name no handler takes answers "Command {name} not found"
// (or its arguments' refusal when they are not JSON). A responder of the channel whose every copy is
// dropped unanswered answers UNANSWERED_REPLY.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/invocation.hpp"
#include "framework/plugin.hpp"

namespace tamri::framework {

// The program's handler of every command that is not a plugin's: false when it does not know the name
// (the invocation is then left alone for the router to answer).
using InvokeHandler = std::function<bool(Invocation& invocation, const AppHandle& app)>;

// The answer of an invocation whose responders were all dropped without an answer.
inline constexpr std::string_view UNANSWERED_REPLY = "the command ended without an answer";

// Routes one invocation from the page: a plugin command through the host's plugins, any other through
// `handler` (as `deliver` does).
void route(Invocation invocation, PluginHost& host, const InvokeHandler& handler);

// Delivers a command that is not a plugin's to `handler`, under the guard.
void deliver(const AppHandle& app, Invocation invocation, const InvokeHandler& handler);

// Runs a command's whole work, `body`, which answers through `responder`, under the guard; a body that
// returns without answering answers "command {name} ended without an answer". For work that ends when
// `body` returns (a task command calls it where its work runs).
void run_to_answer(const Responder& responder, const std::string& name, const std::function<void()>& body);

// A responder for one reply of the channel: `sink` gets exactly one answer, the invocation's or, once
// every copy of the responder is gone without one, a rejection with UNANSWERED_REPLY and `dropped` set.
// The sink then runs on the thread that let go of the last copy.
Responder reply_responder(Responder::Sink sink);

}  // namespace tamri::framework
