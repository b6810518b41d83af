// Globals that the window shell (desktop window or browser mode) defines before the bundle
// runs. Without them the page runs as a browser preview.

/** One bound backend method: positional JSON arguments, a promise of the JSON result. */
type TandiBoundMethod = (...args: unknown[]) => Promise<unknown>;

/** tandiBindings[module].Service[Method], e.g. tandiBindings.system.Service.GetInfo(). */
type TandiBindings = Record<string, Record<string, Record<string, TandiBoundMethod>>>;

interface TandiRuntime {
  /** Listens to a named shell event; the callback gets the event's data. Returns an unsubscribe. */
  EventsOn(name: string, callback: (data: unknown) => void): () => void;
}

interface Window {
  tandiBindings?: TandiBindings;
  tandiRuntime?: TandiRuntime;
  /** Shows the page with the given id without remembering it as the chosen tab. */
  __tandiNav?: (id: string) => void;
}
