// The records the workspace server answers, as the front end reads them. The desktop client hands the
// same objects to the native cache unchanged, and the native cache answers the same shapes offline.

/** A page's rich-text document (the editor's JSON). */
export type PageContent = Record<string, unknown>;

export interface UserRecord {
  id: string;
  email: string;
  name: string;
  is_admin: boolean;
  created_at: string;
  updated_at: string;
}

export interface WorkspaceRecord {
  id: string;
  name: string;
  slug: string;
  owner_id: string;
  role: string;
  created_at: string;
  updated_at: string;
}

/** A member of a workspace as the server lists them. */
export interface WorkspaceMemberRecord {
  workspace_id: string;
  user_id: string;
  role: string;
  name: string;
  email: string;
  joined_at: string;
}

/** One page as the server and the native page cache answer it (content included). */
export interface PageRecord {
  id: string;
  workspace_id: string;
  parent_id: string | null;
  title: string;
  icon: string;
  cover_image: string;
  content: PageContent | null;
  position: number;
  page_type: string;
  page_width: string;
  page_font: string;
  created_by: string;
  created_at: string;
  updated_at: string;
  locked_by: string | null;
  locked_at: string | null;
  locked_by_name: string | null;
  has_collab_doc: boolean;
  /** Present in the server's answer only: the content revision prepared by the server. */
  content_rev?: number;
  /** Present in the server's answer only: the revision the collaborative document has applied. */
  collab_applied_rev?: number;
}

/** A page without its content, with the size of its content. */
export interface PageSummaryRecord extends Omit<PageRecord, "content" | "content_rev" | "collab_applied_rev"> {
  content_bytes: number;
}

/** A partial change of a page; a missing or null member changes nothing. */
export interface PagePatch {
  title?: string;
  icon?: string;
  cover_image?: string;
  content?: PageContent;
  position?: number;
  page_width?: string;
  parent_id?: string;
  /** true detaches the page from its parent (moves it to the top level). */
  clear_parent?: boolean;
}

export interface PageSearchHit {
  id: string;
  title: string;
  icon: string;
  workspace_id: string;
  /** The server's excerpt of what matched, the matching words between <b> and </b>; "" from the device. */
  headline: string;
  rank: number;
}

export interface FavoriteRecord {
  id: string;
  user_id: string;
  page_id: string;
  position: number;
  page_title: string;
  page_icon: string;
  page_type: string;
  page_workspace_id: string;
  created_at: string;
}

export interface PropertyRecord {
  id: string;
  database_id: string;
  name: string;
  type: string;
  config: Record<string, unknown>;
  position: number;
  created_at: string;
}

export interface ViewRecord {
  id: string;
  database_id: string;
  name: string;
  type: string;
  config: Record<string, unknown>;
  position: number;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface DatabaseRecord {
  id: string;
  workspace_id: string;
  page_id: string;
  title: string;
  created_by: string;
  created_at: string;
  updated_at: string;
  properties: PropertyRecord[];
  views: ViewRecord[];
}

export interface RowRecord {
  id: string;
  database_id: string;
  cells: Record<string, unknown>;
  position: number;
  created_by: string;
  created_at: string;
  updated_at: string;
}

export interface PropertyPatch {
  name?: string;
  type?: string;
  config?: Record<string, unknown>;
}

export interface ViewPatch {
  name?: string;
  config?: Record<string, unknown>;
}

/** A file stored by the server; `url` is absolute once the client has read it. */
export interface FileRecord {
  id: string;
  workspace_id?: string;
  filename: string;
  content_type: string;
  size_bytes: number;
  url: string;
  created_at?: string;
}

export interface StorageAnswer {
  used_bytes: number;
  limit_bytes?: number;
  files: FileRecord[];
}

export interface PageVersionRecord {
  id: string;
  page_id: string;
  label?: string | null;
  author_id: string;
  author_name: string | null;
  created_at: string;
  content?: PageContent;
}

/** The server's answer to a content revision claim (null when there is nothing to claim). */
export interface ContentClaim {
  claim_id: string;
  content_rev: number;
  content: PageContent;
}

/** A page read through its share link, without signing in. */
export interface SharedPageAnswer {
  page: PageRecord;
  /** What the link allows: "view", "comment" or "edit". */
  permission: string;
  workspace_name?: string;
  shared_by_name?: string;
}

/** A workspace invitation as its link's reader sees it. */
export interface InvitationRecord {
  id: string;
  workspace_id: string;
  workspace_name: string;
  email: string;
  role: string;
  invited_by_name?: string;
  status?: string;
  created_at?: string;
  expires_at?: string;
}

/** The answer to accepting an invitation: the workspace just joined. */
export interface AcceptInvitationAnswer {
  workspace: WorkspaceRecord;
  role?: string;
}
