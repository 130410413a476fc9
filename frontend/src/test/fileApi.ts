// jsdom brings Blob, File and FormData of its own, which the test process's fetch cannot send. A browser's
// fetch and its file classes belong together, so tests that upload files put the test process's own
// classes back in place.
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";

const NodeFormData = (await new Response(new URLSearchParams("a=b")).formData()).constructor as typeof FormData;

export function restoreFetchFileClasses(): void {
  Object.assign(globalThis, { Blob: NodeBlob, File: NodeFile, FormData: NodeFormData });
}
