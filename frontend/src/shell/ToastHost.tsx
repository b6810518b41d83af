// Shows every "toast.show" event of the page bus as a self-closing toast.
import * as Toast from "@radix-ui/react-toast";
import { CircleAlert, CircleCheck, Info } from "lucide-react";
import { useCallback, useState } from "react";
import { useBusEvent } from "../core/bus";

export type ToastType = "success" | "error" | "info";

/** The payload of "toast.show". */
export interface ToastMessage {
  title?: string;
  message?: string;
  type?: ToastType;
  /** Milliseconds; 3000 when not given. */
  duration?: number;
}

interface ToastEntry {
  id: string;
  title: string;
  message: string;
  type: string;
  duration: number;
}

const DEFAULT_DURATION = 3000;

function toastId(): string {
  const random = Math.random().toString(36).slice(2, 6).padEnd(4, "0");
  return `${Date.now()}${random}`;
}

function toEntry(payload: unknown): ToastEntry {
  const p = (payload && typeof payload === "object" ? payload : {}) as ToastMessage;
  const duration = typeof p.duration === "number" && p.duration > 0 ? p.duration : DEFAULT_DURATION;
  return {
    id: toastId(),
    title: p.title ? String(p.title) : "",
    message: p.message ? String(p.message) : "",
    type: p.type ? String(p.type) : "info",
    duration,
  };
}

function ToastIcon({ type }: { type: string }) {
  if (type === "success") return <CircleCheck size={18} className="toast-icon-success" aria-hidden />;
  if (type === "error") return <CircleAlert size={18} className="toast-icon-error" aria-hidden />;
  return <Info size={18} className="toast-icon-info" aria-hidden />;
}

export function ToastHost() {
  const [toasts, setToasts] = useState<ToastEntry[]>([]);

  useBusEvent("toast.show", (event) => {
    const entry = toEntry(event.payload);
    setToasts((list) => [...list, entry]);
  });

  const remove = useCallback((id: string) => {
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  return (
    <Toast.Provider swipeDirection="right" label="알림">
      {toasts.map((t) => (
        <Toast.Root
          key={t.id}
          className={`toast-root toast-${t.type}`}
          duration={t.duration}
          type={t.type === "error" ? "foreground" : "background"}
          onOpenChange={(open) => {
            if (!open) remove(t.id);
          }}
        >
          <ToastIcon type={t.type} />
          <div className="toast-body">
            {t.title && <Toast.Title className="toast-title">{t.title}</Toast.Title>}
            {t.message && <Toast.Description className="toast-desc">{t.message}</Toast.Description>}
          </div>
        </Toast.Root>
      ))}
      <Toast.Viewport className="toast-viewport" />
    </Toast.Provider>
  );
}
