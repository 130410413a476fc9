// How the editor shows a page's images: through the file flow's image view, which loads the local copy
// while offline, the server's file (with the user's credentials) online, a replayed pending upload from
// its server URL, and says "Image not found" when the file cannot be loaded. The wrapper carries the
// document's own address (data-src), whatever the view loads.
import { NodeViewWrapper, type ReactNodeViewProps } from "@tiptap/react";
import { OfflineImage } from "../files/OfflineImage";
import { isSafeFileUrl } from "../../lib/urls";

export function ImageNodeView({ node, selected }: ReactNodeViewProps) {
  const { src, alt, title } = node.attrs as { src?: unknown; alt?: unknown; title?: unknown };
  return (
    <NodeViewWrapper
      className={`page-image${selected ? " is-selected" : ""}`}
      data-drag-handle=""
      data-src={typeof src === "string" ? src : ""}
    >
      <OfflineImage
        src={isSafeFileUrl(src) ? src : ""}
        alt={typeof alt === "string" ? alt : ""}
        title={typeof title === "string" ? title : undefined}
        draggable={false}
      />
    </NodeViewWrapper>
  );
}
