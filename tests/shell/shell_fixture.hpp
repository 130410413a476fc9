// A fresh data folder per test and the environment the program runs with in tests.
#pragma once

#include <gtest/gtest.h>

#include "shell_support.hpp"

namespace tamri::test {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = make_temp_dir("tamri-shell"); }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, std::string> base_env() const {
    return {{"XDG_DATA_HOME", (dir_ / "data").string()},
            {"XDG_CACHE_HOME", (dir_ / "cache").string()},
            {"TAMRI_SKIP_UPDATE_CHECK", "1"},
            {"TAMRI_UPDATE_ENDPOINT", UNSET},
            {"TAMRI_LOG", UNSET},
            {"VITE_API_URL", UNSET}};
  }

  fs::path data_dir() const { return dir_ / "data" / "app.tamri.desktop"; }

  // Runs the probe with the script (phases separated by "//-- next load --") to its end.
  ProbeRun run_probe(const std::string& script, std::map<std::string, std::string> extra_env = {},
                     std::vector<std::string> extra_args = {}) {
    const fs::path script_path = dir_ / "script.js";
    std::ofstream(script_path) << script;
    auto env = base_env();
    for (auto& [k, v] : extra_env) env[k] = v;
    std::vector<std::string> args{script_path.string()};
    for (auto& a : extra_args) args.push_back(a);
    Child child = start(PROBE_BIN, args, env, dir_);
    ProbeRun run;
    // Longer than the probe's own deadline, so that a page that never finishes shows as its TIMEOUT.
    const auto give_up = env.contains("PROBE_GIVE_UP_S") ? std::stoi(env.at("PROBE_GIVE_UP_S")) : 90;
    run.exit = wait_exit(child, std::chrono::seconds(give_up + 30));
    run.out = child.stdout_text();
    run.err = child.stderr_text();
    run.results = parse_results(run.out);
    return run;
  }

  fs::path dir_;
};

}  // namespace tamri::test
