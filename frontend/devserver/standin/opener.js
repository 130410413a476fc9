// The opener plugin's open_url: records what the page asked to open (window.__standin.opened) instead of
// starting a browser.
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ standin }) => {
  standin.opened = [];
  return {
    "plugin:opener|open_url": ({ url }) => {
      standin.opened.push(url);
      return null;
    },
  };
});
