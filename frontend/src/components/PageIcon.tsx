// A page's icon: its emoji when it has one, else the symbol of its kind (document or database).
import { FileText, Table2 } from "lucide-react";

export function PageIcon({ page, size = 16 }: { page: { icon: string; page_type: string }; size?: number }) {
  if (page.icon)
    return (
      <span className="page-icon emoji" style={{ fontSize: size, width: size + 4 }} aria-hidden="true">
        {page.icon}
      </span>
    );
  const Icon = page.page_type === "database" ? Table2 : FileText;
  return (
    <span className="page-icon" style={{ width: size + 4 }} aria-hidden="true">
      <Icon size={size - 1} />
    </span>
  );
}
