// The body of a document page, read only. This is the one slot the page screen gives the body; the
// document itself is drawn by DocumentView (React elements and text, never HTML).
import type { PageRecord } from "../../lib/api/types";
import { DocumentView } from "./DocumentView";

export function PageBody({ page }: { page: PageRecord }) {
  return (
    <div className="page-body" data-testid="page-body">
      <DocumentView doc={page.content} />
    </div>
  );
}
