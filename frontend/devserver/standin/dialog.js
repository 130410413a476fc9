// The dialog plugin's save dialog with the file's bytes: records what the page asked to save
// (window.__standin.saved: {name, dataBase64}) and answers as if the user had chosen "/saved/{name}".
(globalThis.__standinAreas = globalThis.__standinAreas || []).push(({ standin }) => {
  standin.saved = [];
  return {
    "plugin:dialog|save": ({ defaultPath, dataBase64 }) => {
      const name =
        String(defaultPath ?? "file")
          .split("/")
          .pop() || "file";
      standin.saved.push({ name, dataBase64: dataBase64 ?? null });
      return `/saved/${name}`;
    },
  };
});
