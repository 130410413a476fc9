// The plugins the front end relies on, in the real window: dialogs (and the page's alert and
// confirm), the opener and its link handling, and the process's exit and restart.
#include "shell_fixture.hpp"

using namespace tamri::test;
using nlohmann::json;

// The probe hands out its dialog responses in the order dialogs appear, so the script must open
// them one at a time. The 300 ms pause after alert, which is not awaited, gives the 50 ms dialog
// poll time to answer it before the file chooser opens.
TEST_F(ShellTest, ConfirmAndAlertUseNativeDialogs) {
  const fs::path chosen = dir_ / "chosen.txt";
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // probe starts and the open chooser can select it.
  std::ofstream(chosen) << "x";
  const auto run = run_probe(
      R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const out = {};
    out.first = await confirm("Delete this promotion code?");
    out.second = await confirm("Delete 3 users?");
    out.alert = alert("Saved") === undefined;
    await new Promise((r) => setTimeout(r, 300));
    out.open = await I.invoke("plugin:dialog|open", { title: "Pick a file" });
    out.save = await I.invoke("plugin:dialog|save", { title: "Save as" });
    out.question = await I.invoke("plugin:dialog|message", { message: "Continue?", title: "Tamri", kind: "warning", buttons: "YesNo" });
    return out;
  )JS",
      {{"PROBE_DIALOG_RESPONSES", "ok,cancel,ok,ok,cancel,yes"}, {"PROBE_FILE_CHOICE", chosen.string()}});
  // The probe exits 1 when the script throws and 3 when its give-up timer fires, so the dialog
  // checks below only run for a script that reached its end.
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  EXPECT_TRUE(run.printed("DIALOG message Tamri: Delete this promotion code?")) << run.out;
  EXPECT_TRUE(run.printed("DIALOG message Tamri: Delete 3 users?"));
  EXPECT_TRUE(run.printed("DIALOG message Tamri: Saved"));
  EXPECT_TRUE(run.printed("DIALOG file Pick a file"));
  EXPECT_TRUE(run.printed("DIALOG file Save as"));
  EXPECT_TRUE(run.printed("DIALOG message Tamri: Continue?"));
  // Responses pair up by position: the second, "cancel", makes the second confirm false, the fifth
  // makes save null, and "yes" makes the question true.
  EXPECT_EQ(run.result(), (json{{"first", true},
                                {"second", false},
                                {"alert", true},
                                {"open", chosen.string()},
                                {"save", nullptr},
                                {"question", true}}));
}

TEST_F(ShellTest, LinksLeavingThePageOpenWithTheDesktopLauncher) {
  // A stand-in for the desktop's launcher that records what it was asked to open.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path opened = dir_ / "opened.txt";
  // Appending keeps one line per launch, so several opened links can all be checked from the same
  // file.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
  // A file written through a stream has no execute permission, and the launcher must be runnable
  // to be found on PATH.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // dispatchEvent returns false once a listener has called preventDefault. A "Taken" entry
  // therefore negates it to show that the page script claimed the click, while a "Left" entry is
  // true when nothing did.
  const std::string page = R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const link = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    };
    const click = (a, extra) =>
      a.dispatchEvent(new MouseEvent("click", Object.assign({ bubbles: true, cancelable: true, button: 0 }, extra)));
    const out = {};
    out.blankTaken = !click(link("https://example.com/docs?q=1", "_blank"));
    out.altLeft = click(link("https://example.com/alt", "_blank"), { altKey: true });
    out.ftpLeft = click(link("ftp://example.com/file", "_blank"));
    const handled = link("https://example.com/handled", "_blank");
    handled.addEventListener("click", (e) => e.preventDefault());
    click(handled);
    out.ctrlTaken = !click(link("mailto:someone@example.com"), { ctrlKey: true });
    out.direct = await I.invoke("plugin:opener|open_url", { url: "tel:+49301234567" });
    // No file manager answers on this session bus: the file's folder is opened instead.
    out.reveal = await I.invoke("plugin:opener|reveal_item_in_dir", { path: "@DIR@/bin/xdg-open" });
    out.revealMissing = await I.invoke("plugin:opener|reveal_item_in_dir", { path: "@DIR@/missing" }).catch((e) => e);
    await new Promise((r) => setTimeout(r, 500));
    out.location = location.href;
    return out;
  )JS";
  std::string script = page;
  // The probe itself substitutes only @KEY@, so the directory is filled in here. Each search
  // restarts from the beginning and the loop ends when no placeholder is left.
  for (auto pos = script.find("@DIR@"); pos != std::string::npos; pos = script.find("@DIR@")) {
    script.replace(pos, 5, dir_.string());
  }
  const auto run = run_probe(script, {{"PATH", bin.string() + ":" + std::getenv("PATH")}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  // The page stays on the app's own origin (its router may move between the app's routes meanwhile).
  auto result = run.result();
  // Indexing a missing key would insert a null, and reading that as a string would throw, so the
  // key is checked first.
  ASSERT_TRUE(result.contains("location"));
  EXPECT_TRUE(result["location"].get<std::string>().starts_with("tamri://localhost/")) << result["location"];
  // With the varying route removed, the remaining entries can be compared as one exact object.
  result.erase("location");
  EXPECT_EQ(result, (json{{"blankTaken", true},
                          {"altLeft", true},
                          {"ftpLeft", true},
                          {"ctrlTaken", true},
                          {"direct", nullptr},
                          {"reveal", nullptr},
                          {"revealMissing", "path does not exist: " + (dir_ / "missing").string()}}));
  std::vector<std::string> lines;
  std::istringstream in(slurp(opened));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Each launch is its own process, so the order of the lines is not fixed. Comparing the whole
  // sorted list also proves that the ftp link, the link the page handled itself and the missing
  // path launched nothing.
  std::sort(lines.begin(), lines.end());
  // The link clicked with Alt is left to the window (the page script does not take it over), whose
  // navigation policy sends it outside as well: the window itself never leaves the app.
  EXPECT_EQ(lines, (std::vector<std::string>{"file://" + (dir_ / "bin").string(), "https://example.com/alt",
                                             "https://example.com/docs?q=1", "mailto:someone@example.com",
                                             "tel:+49301234567"}));
}

// The five-second wait outlasts a working exit. If the command did nothing, the script would
// return, and the probe would print a result and exit 0 instead of 7.
TEST_F(ShellTest, ProcessExitEndsWithTheGivenCode) {
  const auto run = run_probe(R"JS(
    await window.__TAMRI_INTERNALS__.invoke("plugin:process|exit", { code: 7 });
    await new Promise((r) => setTimeout(r, 5000));
    return "still running";
  )JS");
  EXPECT_EQ(run.exit, 7) << run.out << run.err;
  EXPECT_TRUE(run.results.empty());
}

TEST_F(ShellTest, ClosingTheWindowEndsTheProcess) {
  const auto run = run_probe(R"JS(
    await window.__TAMRI_INTERNALS__.invoke("plugin:window|close", { label: "main" });
    await new Promise((r) => setTimeout(r, 5000));
    return "still running";
  )JS");
  EXPECT_EQ(run.exit, 0) << run.out << run.err;
  // Exit code 0 is also what the probe gives when its script finishes normally, so only the
  // absence of a result shows that closing the window ended the process.
  EXPECT_TRUE(run.results.empty());
}

TEST_F(ShellTest, RestartStartsTheSameExecutableWithTheSameArguments) {
  // Each start appends "run" and its full argument list to this file, and probe_runs counts those
  // lines. The first run therefore sees 1 and restarts, and the second sees 2 and returns, which
  // stops a restart loop.
  const fs::path marker = dir_ / "marker.txt";
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const runs = await I.invoke("probe_runs");
    if (runs === 1) {
      await I.invoke("plugin:process|restart");
      await new Promise((r) => setTimeout(r, 5000));
    }
    return runs;
  )JS",
                             {}, {marker.string()});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  // The first run ends as the second starts; the second runs the script to its end by itself.
  ASSERT_TRUE(
      wait_until([&] { return slurp(marker).find("finished\n") != std::string::npos; }, std::chrono::seconds(40)))
      << slurp(marker);
  std::vector<std::string> runs;
  std::istringstream in(slurp(marker));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("run ")) runs.push_back(line);
  }
  // Both entries are indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(runs.size(), 2u);
  // The lines include argv[0], so equality covers the executable's path as well as the script and
  // marker arguments.
  EXPECT_EQ(runs[0], runs[1]);
  // The probe flushes its result before it writes "finished" to the marker, so after the wait
  // above the second run's output is complete.
  const std::string out = slurp(dir_ / "stdout");
  EXPECT_NE(out.find("\nRESULT 0 2\n"), std::string::npos) << out;
  // A result of 1 would mean that the first run outlived its restart call and carried on to the
  // end of the script.
  EXPECT_EQ(out.find("RESULT 0 1"), std::string::npos) << out;
}
