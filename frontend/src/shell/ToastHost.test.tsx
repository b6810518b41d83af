import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { emit } from "../core/bus";
import { ToastHost } from "./ToastHost";

function toasts() {
  return [...document.querySelectorAll<HTMLElement>(".toast-root")];
}

describe("ToastHost", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("stacks three toasts in arrival order, each closing on its own timer", () => {
    render(<ToastHost />);

    act(() => {
      emit("toast.show", { title: "저장", message: "등록 완료", type: "success", duration: 1000 });
      emit("toast.show", { title: "실패", message: "행사 추가 실패: disk full", type: "error", duration: 5000 });
      emit("toast.show", { message: "알림입니다" });
    });

    expect(toasts().map((t) => t.className)).toEqual([
      "toast-root toast-success",
      "toast-root toast-error",
      "toast-root toast-info",
    ]);
    expect(toasts().map((t) => t.textContent)).toEqual(["저장등록 완료", "실패행사 추가 실패: disk full", "알림입니다"]);
    expect(toasts()[0].querySelector(".toast-icon-success")).toBeTruthy();
    expect(toasts()[1].querySelector(".toast-icon-error")).toBeTruthy();
    expect(toasts()[2].querySelector(".toast-icon-info")).toBeTruthy();
    expect(toasts()[2].querySelector(".toast-title")).toBeNull();

    act(() => vi.advanceTimersByTime(1100));
    expect(toasts().map((t) => t.textContent)).toEqual(["실패행사 추가 실패: disk full", "알림입니다"]);

    // the third uses the default 3000 ms
    act(() => vi.advanceTimersByTime(2000));
    expect(toasts().map((t) => t.textContent)).toEqual(["실패행사 추가 실패: disk full"]);

    act(() => vi.advanceTimersByTime(2000));
    expect(toasts()).toHaveLength(0);
  });

  it("ignores other topics", () => {
    render(<ToastHost />);
    act(() => emit("toast.hide", { message: "x" }));
    expect(toasts()).toHaveLength(0);
  });
});
