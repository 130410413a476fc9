// Cached files in the real window: an image cached through the command shows through its
// "tamri-local://localhost/" URL (decoded, drawn, on screen), a fetch of it gets the row's content type
// and the CORS grant for the app's origin, and an id with no file gets 404 (as the view received it,
// read by the probe: the 404 has no CORS header for the app's page to read it by). Cached files carry "nosniff" and a
// sandbox policy: a cached page in a frame runs no script, so neither it nor a page of another origin framed in the app
// reaches the message channel.
#include <sstream>

#include "shell_fixture.hpp"

using namespace tamri::test;
using nlohmann::json;

namespace {

std::string pixel(const fs::path& png, int x, int y) {
  std::ostringstream cmd;
  cmd << "convert '" << png.string() << "' -format '%[pixel:p{" << x << "," << y << "}]' info: 2>/dev/null";
  return shell_output(cmd.str());
}

}  // namespace

TEST_F(ShellTest, CachedImageShowsThroughItsLocalUrl) {
  // A 64x48 image: its left half red, its right half blue (no colour-profile chunks).
  const fs::path image = dir_ / "image.png";
  shell_output("convert -size 32x48 xc:'#e01010' -size 32x48 xc:'#1040d0' +append -strip PNG24:'" + image.string() +
               "'");
  const std::string bytes = slurp(image);
  ASSERT_GT(bytes.size(), 8u);
  long long sum = 0;
  for (unsigned char c : bytes) sum += c;
  const fs::path shot = fs::path(SHELL_OUT_DIR) / "cached-image.png";
  fs::remove(shot);

  const auto run = run_probe(
      fill(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
    const out = {};
    out.cached = await settle(I.invoke("cache_file_data", { file_id: "f1", data_base64: "@IMAGE@", filename: "Photo.PNG",
      content_type: "image/png", server_url: "https://files.example.com/f1" }));
    out.urls = await I.invoke("list_cached_file_urls");
    // Served with the type its row holds, whatever its name says.
    await I.invoke("cache_file_data", { file_id: "f2", data_base64: "aGVsbG8=", filename: "notes.TXT",
      content_type: "text/markdown; charset=utf-8", server_url: "https://files.example.com/f2" });
    const url = "tamri-local://localhost/f1.png";
    // Loaded for use in a canvas: without the CORS header the canvas would refuse its pixels.
    const img = new Image();
    img.crossOrigin = "anonymous";
    out.load = await new Promise((resolve) => {
      img.onload = () => resolve("loaded");
      img.onerror = () => resolve("error");
      img.src = url;
    });
    out.size = [img.naturalWidth, img.naturalHeight];
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 48;
    const g = canvas.getContext("2d");
    g.drawImage(img, 0, 0);
    out.pixels = await settle(Promise.resolve().then(() =>
      [Array.from(g.getImageData(8, 24, 1, 1).data), Array.from(g.getImageData(56, 24, 1, 1).data)]));
    // On screen, four times its size, above the page.
    img.style.cssText = "position:fixed;left:100px;top:100px;width:256px;height:192px;z-index:2147483647;" +
      "image-rendering:pixelated";
    document.body.appendChild(img);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 200));
    out.shot = await I.invoke("probe_screenshot", { path: "@SHOT@" });
    // A fetch from the app's page is cross-origin: it succeeds only with the CORS header.
    const fetched = await fetch(url);
    const body = new Uint8Array(await fetched.arrayBuffer());
    out.fetched = { status: fetched.status, type: fetched.headers.get("content-type"), mode: fetched.type,
                    length: body.length, sum: body.reduce((a, b) => a + b, 0) };
    // The 404 carries no CORS header: the app's page cannot read it.
    out.missingCrossOrigin = await settle(fetch("tamri-local://localhost/nope.png").then((r) => r.status));
    // Each form shown in a frame: what the view received is read back from the probe.
    for (const path of ["f2.txt", "nope.png", "f1.jpg", "a/f1.png"]) {
      await new Promise((resolve) => {
        const frame = document.createElement("iframe");
        frame.addEventListener("load", resolve);
        frame.src = "tamri-local://localhost/" + path;
        document.body.appendChild(frame);
      });
    }
    // A round trip, so the last frame's body has been handed over too.
    await I.invoke("probe_count");
    const seen = {};
    for (const r of await I.invoke("probe_responses")) seen[r.uri.slice("tamri-local://localhost".length)] = r;
    out.framed = seen;
    return out;
  )JS",
           {{"@IMAGE@", shell_output("base64 -w0 '" + image.string() + "'")}, {"@SHOT@", shot.string()}}));
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result(0);
  EXPECT_EQ(r["cached"], json::parse(R"({"ok":null})"));
  EXPECT_EQ(
      r["urls"],
      json::parse(R"([{"server_url":"https://files.example.com/f1","local_url":"tamri-local://localhost/f1.png"}])"));
  EXPECT_EQ(r["load"], "loaded");
  EXPECT_EQ(r["size"], json::parse("[64,48]"));
  EXPECT_EQ(r["pixels"], json::parse(R"({"ok":[[224,16,16,255],[16,64,208,255]]})"));
  EXPECT_EQ(r["shot"], true);
  EXPECT_EQ(r["fetched"],
            (json{{"status", 200}, {"type", "image/png"}, {"mode", "cors"}, {"length", bytes.size()}, {"sum", sum}}));
  EXPECT_TRUE(r["missingCrossOrigin"].contains("err")) << r["missingCrossOrigin"];

  const json framed = r["framed"];
  EXPECT_EQ(framed["/f2.txt"]["status"], 200);
  EXPECT_EQ(framed["/f2.txt"]["type"], "text/markdown");
  for (const char* path : {"/nope.png", "/f1.jpg", "/a/f1.png"}) {
    EXPECT_EQ(framed[path]["status"], 404) << path;
    EXPECT_EQ(framed[path]["type"], "text/plain") << path;
  }
  EXPECT_NE(run.out.find("protocol: rejected tamri-local URI tamri-local://localhost/a/f1.png\n"), std::string::npos);

  // The window shows the image: red on the left, blue on the right (the window fills the display's corner).
  EXPECT_EQ(pixel(shot, 100 + 64, 100 + 96), "srgb(224,16,16)") << "screenshot: " << shot;
  EXPECT_EQ(pixel(shot, 100 + 192, 100 + 96), "srgb(16,64,208)") << "screenshot: " << shot;
}

// A page of another origin shown in the view (as a sign-in provider's is) never reads cached files: its
// requests are answered 404 before the handler runs, while the app's own page still loads them.
TEST_F(ShellTest, CachedFilesAnswerOnlyTheAppsOwnPages) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    await I.invoke("cache_file_data", { file_id: "s1", data_base64: "c2VjcmV0", filename: "s.txt",
      content_type: "text/plain", server_url: "https://files.example.com/s1" });
    setTimeout(() => { location.href = "probe-remote://elsewhere/page.html"; }, 0);
    return "cached";
    //-- next load --
    const settle = (p) => p.then((ok) => ({ ok }), (err) => ({ err: String(err) }));
    const out = { location: location.href };
    out.fetched = await settle(fetch("tamri-local://localhost/s1.txt").then((r) => r.text()));
    out.image = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve("loaded");
      img.onerror = () => resolve("error");
      img.src = "tamri-local://localhost/s1.txt";
    });
    setTimeout(() => { location.href = "tamri://localhost/index.html"; }, 0);
    return out;
    //-- next load --
    return await fetch("tamri-local://localhost/s1.txt").then((r) => r.text());
  )JS",
                             // The window shows another origin only as an in-window sign-in page: that page
                             // plays one here.
                             {{"PROBE_SIGN_IN_ENDPOINT", "probe-remote://elsewhere/page.html"}});
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json remote = run.result(1);
  EXPECT_EQ(remote["location"], "probe-remote://elsewhere/page.html");
  EXPECT_TRUE(remote["fetched"].contains("err")) << remote["fetched"];
  EXPECT_EQ(remote["image"], "error");
  EXPECT_NE(run.out.find("scheme: refused a request from a page outside the app"), std::string::npos);
  EXPECT_EQ(run.result(2), "secret");
}

// Frames inside the app page never reach the message channel. WebKitGTK's reply-carrying message
// signal does not say which frame sent a message, and a frame of any origin gets the page's message
// handler: what refuses a frame is the channel key, which only the app's top frame holds. A cached
// HTML file runs no script at all (it is served with a sandbox policy); a page of another origin runs
// its script, and its messages are refused before dispatch. probe_count counts the dispatches.
TEST_F(ShellTest, FramedPagesAreRefusedBeforeDispatch) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const out = {};
    out.before = await I.invoke("probe_count");
    // The page the probe serves as probe-remote://elsewhere/attempt.html, cached as a file.
    const attempt = `<!doctype html><script>
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
      const tries = channel ? [channel.postMessage(JSON.stringify({ cmd: "probe_count", args: {} }))] : [];
      Promise.allSettled(tries).then(() => parent.postMessage({ from: location.href }, "*"));
    </script>`;
    await I.invoke("cache_file_data", { file_id: "h1", data_base64: btoa(attempt), filename: "page.html",
      content_type: "text/html", server_url: "https://files.example.com/h1" });
    const reports = [];
    const remoteReport = new Promise((resolve) => window.addEventListener("message", (e) => {
      reports.push(e.data);
      if (String(e.data.from).startsWith("probe-remote:")) resolve(e.data);
    }));
    const show = (src) => new Promise((resolve) => {
      const frame = document.createElement("iframe");
      frame.addEventListener("load", resolve);
      frame.src = src;
      document.body.appendChild(frame);
    });
    await show("tamri-local://localhost/h1.html");
    await show("probe-remote://elsewhere/attempt.html");
    out.remote = await remoteReport;
    // A round trip after both frames: a report or a dispatch of the cached page would be here by now.
    out.after = await I.invoke("probe_count");
    out.reports = reports.map((r) => r.from);
    return out;
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  EXPECT_EQ(r["remote"]["hasChannel"], true);
  EXPECT_EQ(r["remote"]["replies"], json::parse(R"([
    "{\"err\":\"invocation refused: invalid message channel key\"}",
    "{\"err\":\"invocation refused: invalid message channel key\"}"])"));
  EXPECT_EQ(r["reports"], json::parse(R"(["probe-remote://elsewhere/attempt.html"])"));  // the cached page ran nothing
  EXPECT_EQ(r["after"], r["before"].get<int>() + 1);  // nothing was dispatched between the two counts
}

// A page of another origin framed in the app's page reads nothing of the cached files and pending
// uploads, by any means a page has: what carries its origin is refused (404, no CORS grant), and an
// image it may show stays unreadable to it. The app's own page, beside it, reads them all.
TEST_F(ShellTest, AFramedPageOfAnotherOriginReadsNoCachedFile) {
  const auto run = run_probe(R"JS(
    const I = window.__TAMRI_INTERNALS__;
    const dot = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";
    await I.invoke("cache_file_data", { file_id: "i1", data_base64: dot, filename: "dot.png",
      content_type: "image/png", server_url: "https://files.example.com/i1" });
    await I.invoke("cache_file_data", { file_id: "s1", data_base64: btoa("secret"), filename: "s.txt",
      content_type: "text/plain", server_url: "https://files.example.com/s1" });
    await I.invoke("save_pending_upload", { temp_id: "t1", data_base64: dot, filename: "pasted.png",
      content_type: "image/png" });
    const ids = "i1.png,s1.txt,t1";
    const report = new Promise((resolve) => window.addEventListener("message", (e) => {
      if (String(e.data.from).startsWith("probe-remote:")) resolve(e.data.read);
    }));
    const frame = document.createElement("iframe");
    frame.src = "probe-remote://elsewhere/reader.html?ids=" + ids;
    document.body.appendChild(frame);
    const out = { framed: await report, app: {} };
    for (const id of ids.split(",")) {
      const r = await fetch("tamri-local://localhost/" + id);
      out.app[id] = r.status + ":" + (await r.arrayBuffer()).byteLength;
    }
    return out;
  )JS");
  ASSERT_EQ(run.exit, 0) << run.out << run.err;
  const json r = run.result();
  for (const char* id : {"i1.png", "s1.txt", "t1"}) {
    SCOPED_TRACE(id);
    const json got = r["framed"][id];
    EXPECT_EQ(got["fetch"], json::parse(R"({"err":"TypeError"})")) << got;
    EXPECT_EQ(got["opaque"], json::parse(R"({"ok":"opaque:0"})")) << got;
    EXPECT_EQ(got["xhr"], "0:0") << got;
    EXPECT_EQ(got["corsImage"], "error") << got;
  }
  // A plain image may show inside the frame, but its pixels stay out of reach.
  EXPECT_EQ(r["framed"]["i1.png"]["pixels"], json::parse(R"({"err":"SecurityError"})"));
  EXPECT_EQ(r["framed"]["t1"]["pixels"], json::parse(R"({"err":"SecurityError"})"));
  EXPECT_EQ(r["framed"]["s1.txt"]["pixels"], "no image");
  EXPECT_EQ(r["app"], json::parse(R"({"i1.png":"200:70","s1.txt":"200:6","t1":"200:70"})"));
  EXPECT_NE(run.out.find("scheme: refused a request from a page outside the app"), std::string::npos) << run.out;
}
