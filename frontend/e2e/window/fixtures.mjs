// Data the file and prefetch scenarios plant: real PNG pictures, stored server files and pages whose
// bodies reference them.
import { deflateSync } from "node:zlib";
import { pageRecord } from "../../devserver/data.mjs";
import { invoke } from "./lib.mjs";

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A valid RGB PNG of the given size whose pixels vary with `seed` (noise keeps it near its raw size). */
export function png(width, height, seed = 1) {
  const rows = [];
  let state = seed >>> 0 || 1;
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);
    for (let i = 1; i < row.length; i++) {
      state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
      row[i] = state >>> 24;
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** Stores a file on the server as an upload would; answers its absolute URL (on `base`). */
export function storeFile(server, id, filename, bytes, type = "image/png", base = "http://localhost:8080") {
  server.data.files.push({
    id,
    workspace_id: "ws-1",
    filename,
    content_type: type,
    size_bytes: bytes.length,
    url: `/api/v1/files/${id}/content`,
    created_by: "u-ada",
    created_at: new Date().toISOString(),
    bytes,
  });
  return `${base}/api/v1/files/${id}/content`;
}

/**
 * Replaces the workspace's pages by `count` pages of about `bodyChars` characters each, every one with
 * two pictures of about `imageBytes` bytes stored on the server. Answers the pages' titles and ids.
 */
export function seedPicturePages(
  server,
  { count, bodyChars = 20_000, imageBytes = 20_000, base = "http://localhost:8080" },
) {
  const side = Math.max(8, Math.round(Math.sqrt(imageBytes / 3)));
  const pages = [];
  for (let i = 0; i < count; i++) {
    const id = `pic-${String(i).padStart(3, "0")}`;
    const title = `Picture page ${i + 1}`;
    const images = [0, 1].map((k) => ({
      type: "image",
      attrs: {
        src: storeFile(server, `${id}-img${k}`, `${id}-${k}.png`, png(side, side, i * 2 + k + 1), "image/png", base),
        alt: `${title} picture ${k + 1}`,
      },
    }));
    const paragraphs = [];
    let size = 0;
    for (let p = 0; size < bodyChars; p++) {
      const text = `${title}, paragraph ${p + 1}: ${"offline reading ".repeat(12)}`;
      paragraphs.push({ type: "paragraph", content: [{ type: "text", text }] });
      size += text.length + 60;
    }
    const content = {
      type: "doc",
      content: [
        { type: "paragraph", content: [{ type: "text", text: `Body of ${title}` }] },
        images[0],
        ...paragraphs,
        images[1],
      ],
    };
    pages.push(
      pageRecord({
        id,
        workspace_id: "ws-1",
        title,
        content,
        position: i + 1,
        created_by: "u-ada",
        created_at: "2026-01-01T00:00:00Z",
        updated_at: `2026-01-02T00:00:${String(i % 60).padStart(2, "0")}Z`,
      }),
    );
  }
  server.data.pages = pages;
  return pages.map((p) => ({ id: p.id, title: p.title }));
}

/** One native command through the harness on the program's data folder: {ok} or {err}. */
export const ask = (dirs, cmd, args = {}) => invoke(dirs, [{ cmd, args }])[0];
