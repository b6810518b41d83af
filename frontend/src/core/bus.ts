// The page's own event bus. Backend bus events arrive through the shell event "tandi:event"
// and are dispatched here with fromBackend = true; pages also talk to each other through it
// ("toast.show", "nav.goto"). Delivery is synchronous and in subscription order.
import { useEffect, useLayoutEffect, useRef } from "react";

export interface BusEvent<P = unknown> {
  topic: string;
  payload: P;
  source: string;
  /** ISO-8601 timestamp; the backend's carry a zone offset and up to nine fractional digits. */
  at: string;
  fromBackend?: boolean;
}

export type BusHandler = (event: BusEvent) => void;

interface Subscription {
  pattern: string;
  handler: BusHandler;
}

// Each subscribe() adds its own entry object, so the same pattern and handler may be
// subscribed twice and each unsubscribe removes exactly its own entry.
const subscriptions = new Set<Subscription>();

/**
 * The topic pattern rule shared with the backend bus: "*" matches every topic; a pattern
 * equal to the topic matches; a pattern ending in ".*" matches every topic that starts with
 * the pattern minus its "*" (the dot included). A "*" anywhere else is an ordinary character.
 */
export function matchTopic(pattern: string, topic: string): boolean {
  if (pattern === "*") return true;
  if (pattern === topic) return true;
  if (pattern.length > 1 && pattern.endsWith(".*")) {
    return topic.startsWith(pattern.slice(0, -1));
  }
  return false;
}

export function subscribe(pattern: string, handler: BusHandler): () => void {
  const entry: Subscription = { pattern, handler };
  subscriptions.add(entry);
  return () => {
    subscriptions.delete(entry);
  };
}

/**
 * Delivers the event to every matching subscription. The list is copied first, so handlers
 * may subscribe or unsubscribe without disturbing this delivery. A throwing handler is
 * reported on the console and the others still run.
 */
export function dispatch(event: BusEvent): void {
  for (const { pattern, handler } of [...subscriptions]) {
    if (!matchTopic(pattern, event.topic)) continue;
    try {
      handler(event);
    } catch (err) {
      console.error("[이벤트 처리 오류]", event.topic, err);
    }
  }
}

/** Publishes an event inside the page only; nothing reaches the backend. */
export function emit(topic: string, payload: unknown = null, source = "frontend"): void {
  dispatch({ topic, payload, source, at: new Date().toISOString() });
}

function splitPatterns(patterns: string | readonly string[]): string[] {
  const list = typeof patterns === "string" ? [patterns] : patterns;
  return list
    .flatMap((p) => p.split("|"))
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

/**
 * Subscribes a component to one or more patterns ("a|b" counts as two) while it is shown.
 * The latest handler is always called; only a change in the set of patterns resubscribes.
 */
export function useBusEvent(patterns: string | readonly string[], handler: BusHandler): void {
  const handlerRef = useRef(handler);
  useLayoutEffect(() => {
    handlerRef.current = handler;
  });
  const key = JSON.stringify(splitPatterns(patterns));
  useEffect(() => {
    const list = JSON.parse(key) as string[];
    const unsubscribers = list.map((pattern) =>
      subscribe(pattern, (event) => handlerRef.current(event)),
    );
    return () => unsubscribers.forEach((unsubscribe) => unsubscribe());
  }, [key]);
}

let backendLinked = false;

/**
 * Links the shell event "tandi:event" to dispatch(). Runs once at start; without the shell's
 * runtime (browser preview) it only warns, and local events keep working.
 */
export function connectBackendEvents(): void {
  if (backendLinked) return;
  const runtime = window.tandiRuntime;
  if (!runtime || typeof runtime.EventsOn !== "function") {
    console.warn("백엔드 이벤트 연결을 건너뜁니다: 브라우저 미리보기로 실행 중입니다.");
    return;
  }
  runtime.EventsOn("tandi:event", (data) => {
    const event = typeof data === "string" ? parseEvent(data) : data;
    if (!event || typeof event !== "object" || typeof (event as BusEvent).topic !== "string") {
      console.error("[이벤트 처리 오류] 알 수 없는 백엔드 이벤트", data);
      return;
    }
    dispatch({ ...(event as BusEvent), fromBackend: true });
  });
  backendLinked = true;
}

function parseEvent(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}
