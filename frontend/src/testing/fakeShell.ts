// A stand-in for the window shell in tests: the global binding object and the runtime's
// named events, shaped as the desktop window and browser mode provide them.
type Method = (...args: unknown[]) => unknown;

export interface FakeShell {
  /** Delivers a shell event to the page's listeners, as the shell would. */
  emitShellEvent(name: string, data: unknown): void;
  /** Forwards a backend bus event as the bridge does ("tandi:event"). */
  publish(topic: string, source: string, payload: unknown): void;
  listenerCount(name: string): number;
}

/** A backend-style timestamp: local offset and nine fractional digits. */
export const BACKEND_AT = "2025-03-01T14:05:09.123456789+09:00";

export function installFakeShell(methods: Record<string, Method> = {}): FakeShell {
  const bindings: TandiBindings = {};
  for (const [name, fn] of Object.entries(methods)) {
    const [module, type, method] = name.split(".");
    bindings[module] ??= {};
    bindings[module][type] ??= {};
    // Like the real shell: always a promise, a thrown error becomes a rejection.
    bindings[module][type][method] = (...args) => Promise.resolve().then(() => fn(...args));
  }
  const listeners = new Map<string, Set<(data: unknown) => void>>();
  window.tandiBindings = bindings;
  window.tandiRuntime = {
    EventsOn(name, callback) {
      const set = listeners.get(name) ?? new Set();
      listeners.set(name, set);
      set.add(callback);
      return () => set.delete(callback);
    },
  };
  const shell: FakeShell = {
    emitShellEvent(name, data) {
      for (const cb of [...(listeners.get(name) ?? [])]) cb(data);
    },
    publish(topic, source, payload) {
      shell.emitShellEvent("tandi:event", { topic, source, payload, at: BACKEND_AT });
    },
    listenerCount(name) {
      return listeners.get(name)?.size ?? 0;
    },
  };
  return shell;
}
