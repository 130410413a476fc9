// The table of a database page: its rows with the properties as columns.
import type { PageRecord } from "../../lib/api/types";

export default function DatabaseView({ page }: { page: PageRecord }) {
  return <section className="database-view" data-page-id={page.id} />;
}
