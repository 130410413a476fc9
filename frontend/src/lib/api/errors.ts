// The request layer's three error classes. Callers (the desktop client, the replay, the prefetch
// planner, the file flow) decide by class: transport trouble, a server answer, or the caller's abort.

export class NetworkError extends Error {
  constructor(message = "network unreachable") {
    super(message);
    this.name = "NetworkError";
  }
}

export class HttpError extends Error {
  readonly status: number;
  readonly detail: string;
  constructor(status: number, message: string, detail = `HTTP ${status}`) {
    super(message);
    this.name = "HttpError";
    this.status = status;
    this.detail = detail;
  }
}

export class RequestAbortedError extends Error {
  constructor(message = "request aborted by caller") {
    super(message);
    this.name = "RequestAbortedError";
  }
}

export function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}
