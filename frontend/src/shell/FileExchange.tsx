// Browser mode's half of the file dialogs. There the backend cannot open a window of its own,
// so it asks the page instead (the server's FileExchange):
//   "shell.file.download" {url, name}  a file the backend saved: offered as a download;
//   "shell.file.open" {id, title, accept, filterName, upload, cancel}
//                                      the user picks a file, which is uploaded to `upload`
//                                      (or `cancel` is posted when they close the picker);
//   "shell.file.closed" {id}           the request is over (answered, here or in another tab,
//                                      or timed out): the picker closes.
// In the desktop window these events never come: the native dialogs answer there.
import { useState } from "react";
import { useBusEvent } from "../core/bus";
import "./FileExchange.css";

interface OpenRequest {
  id: string;
  title: string;
  accept: string;
  filterName: string;
  upload: string;
  cancel: string;
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function toRequest(payload: unknown): OpenRequest | null {
  const p = (payload && typeof payload === "object" ? payload : {}) as Record<string, unknown>;
  const request = {
    id: text(p.id),
    title: text(p.title),
    accept: text(p.accept),
    filterName: text(p.filterName),
    upload: text(p.upload),
    cancel: text(p.cancel),
  };
  return request.id && request.upload && request.cancel ? request : null;
}

async function post(url: string, body?: Blob): Promise<void> {
  const response = await fetch(url, {
    method: "POST",
    body,
    credentials: "same-origin",
    headers: { "Content-Type": "application/octet-stream" },
  });
  if (!response.ok) {
    const answer = (await response.json().catch(() => null)) as { error?: string } | null;
    throw new Error(answer?.error || `HTTP ${response.status}`);
  }
}

/** Starts the browser's download of a file the backend saved. */
export function offerDownload(url: string, name: string): void {
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
}

export function FileExchange() {
  const [request, setRequest] = useState<OpenRequest | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  useBusEvent("shell.file.download", (event) => {
    const p = (event.payload ?? {}) as { url?: unknown; name?: unknown };
    if (typeof p.url === "string" && p.url.startsWith("/api/files/")) {
      offerDownload(p.url, text(p.name));
    }
  });

  useBusEvent("shell.file.open", (event) => {
    const next = toRequest(event.payload);
    if (!next) return;
    setRequest(next);
    setBusy(false);
    setError("");
  });

  useBusEvent("shell.file.closed", (event) => {
    const id = text((event.payload as { id?: unknown } | null)?.id);
    setRequest((current) => (current && current.id === id ? null : current));
  });

  if (!request) return null;

  const choose = async (file: File) => {
    setBusy(true);
    setError("");
    try {
      await post(request.upload, file);
      setRequest((current) => (current && current.id === request.id ? null : current));
    } catch (err) {
      setError(`파일을 올리지 못했습니다: ${err instanceof Error ? err.message : String(err)}`);
    } finally {
      setBusy(false);
    }
  };

  const cancel = () => {
    setRequest(null);
    // When the answer cannot be delivered, the backend still ends the request by its time-out.
    post(request.cancel).catch(() => undefined);
  };

  return (
    <div className="file-exchange-overlay">
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="file-exchange-title"
        className="file-exchange-dialog"
        onKeyDown={(e) => {
          if (e.key === "Escape" && !busy) cancel();
        }}
      >
        <h2 id="file-exchange-title" className="file-exchange-title">
          {request.title || "파일 선택"}
        </h2>
        <p className="file-exchange-hint">
          읽어 올 파일을 선택하세요{request.filterName ? ` (${request.filterName})` : ""}.
        </p>
        <input
          type="file"
          className="file-exchange-input"
          aria-label="읽어 올 파일"
          accept={request.accept || undefined}
          disabled={busy}
          autoFocus
          onChange={(e) => {
            const file = e.target.files?.[0];
            if (file) void choose(file);
          }}
        />
        {busy && <p className="file-exchange-hint">파일을 올리는 중입니다…</p>}
        {error && (
          <p role="alert" className="file-exchange-error">
            {error}
          </p>
        )}
        <div className="file-exchange-actions">
          <button type="button" className="btn-ghost" onClick={cancel} disabled={busy}>
            취소
          </button>
        </div>
      </div>
    </div>
  );
}
