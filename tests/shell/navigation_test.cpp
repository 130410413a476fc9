// The window stays the app, in the real window: links to other sites go to the desktop's launcher (a
// stand-in that notes what it was asked to open), and neither a form, a script nor a new window takes
// the window elsewhere; a sign-in page that runs inside the window (played by a local server) is let in,
// with the pages of its site, until it sends the window back to the app. Files saved through the save
// dialog hold exactly the bytes the page handed over.
#include "shell_fixture.hpp"
#include "support/http_server.hpp"

using namespace tamri::test;
using nlohmann::json;

namespace {

// A stand-in for the desktop's launcher that notes what it was asked to open; answers its path.
fs::path fake_launcher(const fs::path& dir, const fs::path& opened) {
  // The directory is returned, not the script in it, because the callers put it at the front of
  // PATH.
  const fs::path bin = dir / "bin";
  fs::create_directories(bin);
  // The stream is a temporary, so the script is written and closed by the end of this statement,
  // before it is made executable and run. Each launch appends one line with its arguments joined,
  // so repeated launches add up instead of replacing each other. The single quotes mean that the
  // path of the notes file must hold no single quote.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
  // Without the execute bit a PATH lookup would pass over this script and could find the desktop's
  // real launcher further along.
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  return bin;
}

// The lines come back sorted, since launchers run as separate processes and may write in another
// order than the clicks. Expected lists must therefore be in sorted order too. Duplicates are
// kept, so a link opened twice makes a comparison fail.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> lines;
  std::istringstream in(slurp(file));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" turns "ba" into "baa" and stops. The searched text must not be
// empty, as it would be found at every position and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

}  // namespace

// The page makes its attempts one at a time, waiting for the log line of each before starting the
// next, so that no navigation cancels an earlier one. Two records kept outside the page then
// confirm the outcome: the launcher's notes and the requests the local server saw.
TEST_F(ShellTest, TheWindowStaysTheAppWhateverThePageTries) {
  // Every request gets the same page, whose title would turn up in the script's result if the
  // window had really gone there.
  LocalHttpServer elsewhere([](const HttpRequestSeen&) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    reply.body = "<!doctype html><title>elsewhere</title><p>another site";
    return reply;
  });
  const fs::path opened = dir_ / "opened.txt";
  const fs::path bin = fake_launcher(dir_, opened);
  // The server's address is put both into the navigation and into the log line waited for, so the
  // two name the same URL.
  const std::string script = replace_all(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const waitLog = (text) => I.invoke("probe_wait_log", { text });
    const out = {};
    const link = (href, target) => {
      const a = document.createElement("a");
      a.href = href;
      if (target) a.target = target;
      a.textContent = href;
      document.body.appendChild(a);
      return a;
    };
    // A script that sends the window to another site: asked for, answered, not shown. (Once the app's
    // own start-up has come to its sign-in page: a route change of the app would cancel the load.)
    while (location.pathname !== "/login") await new Promise((r) => requestAnimationFrame(r));
    location.href = "@ELSEWHERE@/page?from=script";
    await waitLog("navigation: the window stays on the app (refused @ELSEWHERE@/page?from=script)");
    // The same for a cached file in the whole window.
    location.assign("tamri-local://localhost/f1.png");
    await waitLog("navigation: the window stays on the app (refused tamri-local://localhost/f1.png)");
    // A plain link to another site, clicked.
    link("https://example.com/plain?q=1").click();
    await waitLog("navigation: opening https://example.com/plain?q=1 outside the app");
    // A mail link.
    link("mailto:someone@example.com").click();
    await waitLog("navigation: opening mailto: outside the app");
    // A link to a cached file or a local file: refused, nothing opened.
    link("tamri-local://localhost/f1.png").click();
    await waitLog("navigation: refused tamri-local://localhost/f1.png");
    // A form sent to another site.
    const form = document.createElement("form");
    form.method = "POST";
    form.action = "https://example.com/collect";
    const field = document.createElement("input");
    field.name = "secret";
    field.value = "x";
    form.appendChild(field);
    document.body.appendChild(form);
    form.submit();
    await waitLog("navigation: refused https://example.com/collect");
    out.location = location.href;
    out.title = document.title;
    out.stillTheApp = !!window.__TAMRI_INTERNALS__ && (await I.invoke("greet", { name: "A" }));
    return out;
  )JS",
                                         "@ELSEWHERE@", elsewhere.base_url());
  const auto run = run_probe(script, {{"PATH", bin.string() + ":" + std::getenv("PATH")}, {"TAMRI_LOG", "debug"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  auto result = run.result();
  EXPECT_TRUE(result["location"].get<std::string>().starts_with("tamri://localhost/")) << result;
  // An unchanged address alone would not prove much: the greeting shows that the page can still
  // invoke commands.
  EXPECT_EQ(result["stillTheApp"], "Hello, A! Welcome to Tamri Desktop.");
  EXPECT_NE(result["title"], "elsewhere");
  // The launcher was asked for the links, and for nothing else.
  ASSERT_TRUE(wait_until([&] { return lines_of(opened).size() >= 2; }, std::chrono::seconds(20))) << slurp(opened);
  EXPECT_EQ(lines_of(opened),
            (std::vector<std::string>{"https://example.com/plain?q=1", "mailto:someone@example.com"}));
  // The script's address was asked for (a frame may load it), never shown; the form never left.
  const auto seen = elsewhere.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/page?from=script");
}

// Each script part runs on one page load, and its return value is the result with that index: app,
// authorization page, login page, the load ended by the redirect, callback page. Navigations are
// started from a zero timeout so that a part can return its value before its page goes away.
TEST_F(ShellTest, AnInWindowSignInGoesToItsPageAndComesBack) {
  // The provider: its authorization page links to a page of its own site, whose form sends the window
  // back to the app's callback.
  LocalHttpServer provider([](const HttpRequestSeen& request) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    // The authorization request carries a query, so only its beginning is compared; the paths
    // after it come without one and are matched whole.
    if (request.target.starts_with("/login/oauth/authorize")) {
      reply.body =
          "<!doctype html><title>authorize</title><a id=next href='/login'>sign in</a>"
          "<a id=docs href='https://docs.example/help'>help</a>";
    } else if (request.target == "/login") {
      reply.body =
          "<!doctype html><title>login</title><form id=f method=post action='/session'>"
          "<input name=login value=ada></form>";
    } else if (request.target == "/session") {
      return HttpReply::redirect("tamri://localhost/auth/callback/github?code=c1&state=s1");
    } else {
      reply.body = "<!doctype html><title>other</title>";
    }
    return reply;
  });
  const fs::path opened = dir_ / "opened.txt";
  const fs::path bin = fake_launcher(dir_, opened);
  // The query is left out here: the script appends it, while the probe is given the bare endpoint
  // as the sign-in page to let in.
  const std::string endpoint = provider.base_url() + "/login/oauth/authorize";
  const std::string script = replace_all(R"JS(
    // The app sends the window to the sign-in page, as its GitHub button does.
    setTimeout(() => location.assign("@ENDPOINT@?client_id=gh&state=s1"), 0);
    return location.origin;
//-- next load --
    // The sign-in page: a link to another site opens outside; one of its own site is followed.
    document.getElementById("docs").click();
    setTimeout(() => document.getElementById("next").click(), 0);
    return document.title;
//-- next load --
    setTimeout(() => document.getElementById("f").submit(), 0);
    return document.title;
//-- next load --
    // The provider's answer is a redirect to the app's callback, which the engine does not follow
    // itself: that load ends here (on the provider's page) and the window then goes to the callback.
    return document.title;
//-- next load --
    // Back in the app (its callback page): the sign-in has ended, the provider's site is no longer let in.
    const I = window.__TAMRI_INTERNALS__;
    const out = { back: location.origin };
    if (!I) return { back: location.href, title: document.title };
    location.href = "@ORIGIN@/login";
    await I.invoke("probe_wait_log", { text: "navigation: the window stays on the app (refused @ORIGIN@/login)" });
    out.location = location.origin;
    return out;
  )JS",
                                         "@ENDPOINT@", endpoint);
  // The last part asks again for /login, a page that was let in during the sign-in, so its refusal
  // shows that the permission ended with the callback.
  const auto run = run_probe(replace_all(script, "@ORIGIN@", provider.base_url()),
                             {{"PATH", bin.string() + ":" + std::getenv("PATH")},
                              {"PROBE_SIGN_IN_ENDPOINT", endpoint},
                              {"TAMRI_LOG", "debug"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  // A missing or extra load would shift the indexes below, so the count is settled first.
  ASSERT_EQ(run.results.size(), 5u) << run.out;
  EXPECT_EQ(run.results.at(0), "tamri://localhost");
  EXPECT_EQ(run.results.at(1), "authorize");
  EXPECT_EQ(run.results.at(2), "login");
  EXPECT_EQ(run.results.at(3), "login");
  EXPECT_EQ(run.results.at(4), (json{{"back", "tamri://localhost"}, {"location", "tamri://localhost"}})) << run.out;
  ASSERT_TRUE(wait_until([&] { return !lines_of(opened).empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(lines_of(opened), std::vector<std::string>{"https://docs.example/help"});
  std::vector<std::string> targets;
  for (const auto& r : provider.requests()) targets.push_back(r.method + " " + r.target);
  // The first three requests are the sign-in itself; one more comes from the callback page's
  // attempt to return to /login, which is asked for but not shown.
  ASSERT_GE(targets.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>(targets.begin(), targets.begin() + 3),
      (std::vector<std::string>{"GET /login/oauth/authorize?client_id=gh&state=s1", "GET /login", "POST /session"}));
}

TEST_F(ShellTest, TheSaveDialogWritesTheGivenBytesWhereTheUserChose) {
  // The chosen path lies in a folder of its own, unlike the bare default name, so a file found
  // there proves that the dialog's choice decided the place.
  const fs::path target = dir_ / "chosen" / "report.pdf";
  fs::create_directories(target.parent_path());
  // Every byte value, base64 in the page; then a cancelled dialog and text that is not base64.
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const bytes = new Uint8Array(70000).map((_, i) => (i * 7) % 256);
    let binary = "";
    for (const b of bytes) binary += String.fromCharCode(b);
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err }));
    const out = {};
    out.saved = await settle(I.invoke("plugin:dialog|save", { defaultPath: "report.pdf", dataBase64: btoa(binary) }));
    out.cancelled = await settle(I.invoke("plugin:dialog|save", { defaultPath: "report.pdf", dataBase64: "AAAA" }));
    out.malformed = await settle(I.invoke("plugin:dialog|save", { defaultPath: "report.pdf", dataBase64: "AA A" }));
    return out;
  )JS",
                             {{"PROBE_DIALOG_RESPONSES", "ok,cancel"}, {"PROBE_FILE_CHOICE", target.string()}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["saved"], (json{{"ok", target.string()}}));
  // Cancelling is an answer of null, not an error. Its payload decodes to three zero bytes, so had
  // it been written to the chosen path, the size check below would find 3 instead of 70000.
  EXPECT_EQ(r["cancelled"], (json{{"ok", nullptr}}));
  EXPECT_EQ(r["malformed"], (json{{"err", "dataBase64 is not padded standard base64"}}));
  std::string expected(70000, '\0');
  // The page's formula again. As 7 and 256 share no factor, each run of 256 bytes holds every
  // value once, including zero and those above 127, which text handling could alter; index 37
  // gives 259 % 256 = 3.
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<char>((i * 7) % 256);
  const std::string written = slurp(target);
  EXPECT_EQ(written.size(), expected.size());
  // Compared as a plain condition, so a failure prints the message and not 70000 raw bytes.
  EXPECT_TRUE(written == expected) << "the saved file differs from the bytes the page gave";
  // Two dialogs were shown; the malformed request never opened one.
  std::size_t dialogs = 0;
  for (auto pos = run.out.find("DIALOG file"); pos != std::string::npos; pos = run.out.find("DIALOG file", pos + 1))
    ++dialogs;
  EXPECT_EQ(dialogs, 2u) << run.out;
}
