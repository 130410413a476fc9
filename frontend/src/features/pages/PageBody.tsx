// The body of a document page: the page editor, loaded on first use (it is the largest part of the front
// end). This is the one slot the page screen gives the body.
import { lazy, Suspense } from "react";
import { LoadingSpinner } from "../../components/LoadingSpinner";
import type { PageRecord } from "../../lib/api/types";

const PageEditor = lazy(() => import("../editor/PageEditor"));

export function PageBody({ page }: { page: PageRecord }) {
  return (
    <div className="page-body" data-testid="page-body">
      <Suspense fallback={<LoadingSpinner />}>
        <PageEditor page={page} />
      </Suspense>
    </div>
  );
}
