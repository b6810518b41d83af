import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, BACKEND_AT } from "../testing/fakeShell";
import { dispatch, emit, matchTopic, subscribe, useBusEvent, type BusEvent } from "./bus";

const cleanups: (() => void)[] = [];
function track(unsubscribe: () => void) {
  cleanups.push(unsubscribe);
  return unsubscribe;
}
afterEach(() => cleanups.splice(0).forEach((u) => u()));

function event(topic: string): BusEvent {
  return { topic, payload: null, source: "test", at: new Date().toISOString() };
}

describe("matchTopic", () => {
  it.each([
    ["*", "received.created", true],
    ["*", "", true],
    ["received.created", "received.created", true],
    ["received.created", "received.updated", false],
    ["received.*", "received.created", true],
    ["received.*", "received.a.b", true],
    ["received.*", "received.", true],
    ["received.*", "received", false],
    ["received.*", "receivedcreated", false],
    ["received.*", "myevent.received.created", false],
    ["a*", "a*", true],
    ["a*", "ab", false],
    ["a*", "a", false],
    [".*", ".hidden", true],
    [".*", ".", true],
    [".*", "received.created", false],
    ["*.created", "received.created", false],
    ["", "", true],
    ["", "received", false],
  ])("%j against %j → %s", (pattern, topic, expected) => {
    expect(matchTopic(pattern, topic)).toBe(expected);
  });
});

describe("dispatch", () => {
  it("runs every handler despite a failing one and logs the failure with the topic", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const calls: string[] = [];
    track(subscribe("settings.*", () => calls.push("first")));
    track(
      subscribe("settings.changed", () => {
        throw new Error("boom");
      }),
    );
    track(subscribe("*", () => calls.push("third")));

    dispatch(event("settings.changed"));

    expect(calls).toEqual(["first", "third"]);
    expect(error).toHaveBeenCalledTimes(1);
    expect(error.mock.calls[0][0]).toBe("[이벤트 처리 오류]");
    expect(error.mock.calls[0][1]).toBe("settings.changed");
    expect(String(error.mock.calls[0][2])).toContain("boom");
  });

  it("delivers the current event to a handler unsubscribed during delivery, and no later one", () => {
    const seen: string[] = [];
    let unsubscribeSecond = () => {};
    track(
      subscribe("*", (e) => {
        seen.push(`first:${e.topic}`);
        unsubscribeSecond();
      }),
    );
    unsubscribeSecond = track(subscribe("*", (e) => seen.push(`second:${e.topic}`)));

    dispatch(event("one"));
    dispatch(event("two"));

    expect(seen).toEqual(["first:one", "second:one", "first:two"]);
  });

  it("does not deliver the current event to a handler subscribed during delivery", () => {
    const seen: string[] = [];
    track(
      subscribe("*", (e) => {
        seen.push(`outer:${e.topic}`);
        if (e.topic === "one") track(subscribe("*", (inner) => seen.push(`late:${inner.topic}`)));
      }),
    );

    dispatch(event("one"));
    dispatch(event("two"));

    expect(seen).toEqual(["outer:one", "outer:two", "late:two"]);
  });

  it("keeps a double subscription of one handler as two entries, each removed on its own", () => {
    const handler = vi.fn();
    const first = track(subscribe("a", handler));
    track(subscribe("a", handler));

    dispatch(event("a"));
    expect(handler).toHaveBeenCalledTimes(2);

    first();
    first();
    dispatch(event("a"));
    expect(handler).toHaveBeenCalledTimes(3);
  });
});

describe("emit", () => {
  it("builds the event with defaults and a current ISO timestamp", () => {
    const handler = vi.fn();
    track(subscribe("toast.show", handler));

    emit("toast.show");
    emit("toast.show", { title: "x" }, "myevent");

    const [first, second] = handler.mock.calls.map((c) => c[0] as BusEvent);
    expect(first).toMatchObject({ topic: "toast.show", payload: null, source: "frontend" });
    expect(first.fromBackend).toBeUndefined();
    expect(Math.abs(Date.parse(first.at) - Date.now())).toBeLessThan(5000);
    expect(second).toMatchObject({ payload: { title: "x" }, source: "myevent" });
  });
});

describe("useBusEvent", () => {
  it("receives every listed pattern, calls the latest handler and unsubscribes on unmount", () => {
    const seen: string[] = [];
    const { rerender, unmount } = renderHook(
      ({ tag }) => useBusEvent(["eventtype.*", "settings.changed"], (e) => seen.push(`${tag}:${e.topic}`)),
      { initialProps: { tag: "v1" } },
    );

    act(() => {
      emit("eventtype.created");
      emit("settings.changed");
      emit("sent.created");
    });
    rerender({ tag: "v2" });
    act(() => emit("eventtype.deleted"));
    unmount();
    act(() => {
      emit("eventtype.updated");
      emit("settings.changed");
    });

    expect(seen).toEqual(["v1:eventtype.created", "v1:settings.changed", "v2:eventtype.deleted"]);
  });

  it("treats a text with '|' as several patterns and resubscribes when the patterns change", () => {
    const seen: string[] = [];
    const { rerender, unmount } = renderHook(
      ({ patterns }) => useBusEvent(patterns, (e) => seen.push(e.topic)),
      { initialProps: { patterns: "sent.*|trash.*" } },
    );
    act(() => {
      emit("sent.created");
      emit("trash.purged");
      emit("myevent.created");
    });
    rerender({ patterns: "myevent.*" });
    act(() => {
      emit("sent.updated");
      emit("myevent.updated");
    });
    unmount();

    expect(seen).toEqual(["sent.created", "trash.purged", "myevent.updated"]);
  });
});

describe("connectBackendEvents", () => {
  // Each test takes a fresh copy of the bus: the link is made once per page load.
  async function freshBus() {
    vi.resetModules();
    return import("./bus");
  }

  it("dispatches each shell event as a copy marked fromBackend, and links only once", async () => {
    const shell = installFakeShell();
    const bus = await freshBus();
    const handler = vi.fn();
    cleanups.push(bus.subscribe("received.*", handler));

    bus.connectBackendEvents();
    bus.connectBackendEvents();
    const sent = { topic: "received.created", source: "myevent", payload: { id: 7 }, at: BACKEND_AT };
    shell.emitShellEvent("tandi:event", sent);

    expect(shell.listenerCount("tandi:event")).toBe(1);
    expect(handler).toHaveBeenCalledTimes(1);
    expect(handler.mock.calls[0][0]).toEqual({ ...sent, fromBackend: true });
    expect(sent).not.toHaveProperty("fromBackend");
  });

  it("without the shell runtime only warns, keeps local events working, and links later", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const bus = await freshBus();
    const handler = vi.fn();
    cleanups.push(bus.subscribe("*", handler));

    bus.connectBackendEvents();
    expect(warn).toHaveBeenCalledTimes(1);
    bus.emit("toast.show", { message: "local" });
    expect(handler).toHaveBeenCalledTimes(1);

    const shell = installFakeShell();
    bus.connectBackendEvents();
    shell.publish("system.ping", "system", { message: "hi" });
    expect(handler).toHaveBeenCalledTimes(2);
    expect(handler.mock.calls[1][0]).toMatchObject({ topic: "system.ping", fromBackend: true });
  });
});
