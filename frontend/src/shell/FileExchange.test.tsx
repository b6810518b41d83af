import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { emit } from "../core/bus";
import { FileExchange } from "./FileExchange";

const ID = "0123456789abcdef0123456789abcdef";
const ASK = {
  id: ID,
  title: "축의·부의금 엑셀 파일 선택",
  accept: ".xlsx",
  filterName: "Excel 통합 문서 (*.xlsx)",
  upload: `/api/files/upload/${ID}`,
  cancel: `/api/files/cancel/${ID}`,
};

function answer(status: number, body: unknown) {
  return new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
}

describe("FileExchange", () => {
  it("starts the download of a file the backend saved, and of nothing else", () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(() => {});
    render(<FileExchange />);
    act(() => emit("shell.file.download", { url: "/api/files/abc", name: "탄디경조사_보낸내역.xlsx" }));
    expect(click).toHaveBeenCalledTimes(1);
    const link = click.mock.instances[0] as unknown as HTMLAnchorElement;
    expect(link.getAttribute("href")).toBe("/api/files/abc");
    expect(link.download).toBe("탄디경조사_보낸내역.xlsx");
    expect(document.querySelector("a")).toBeNull();

    act(() => emit("shell.file.download", { url: "https://elsewhere.example/x", name: "x" }));
    expect(click).toHaveBeenCalledTimes(1);
  });

  it("uploads the picked file to the request's address and closes", async () => {
    const fetch = vi.fn().mockResolvedValue(answer(200, { ok: true }));
    vi.stubGlobal("fetch", fetch);
    render(<FileExchange />);
    act(() => emit("shell.file.open", ASK));
    expect(screen.getByRole("dialog").textContent).toContain("축의·부의금 엑셀 파일 선택");
    const input = screen.getByLabelText("읽어 올 파일") as HTMLInputElement;
    expect(input.accept).toBe(".xlsx");

    const file = new File(["PK"], "명단.xlsx");
    await act(async () => {
      fireEvent.change(input, { target: { files: [file] } });
    });
    expect(fetch).toHaveBeenCalledWith(ASK.upload, expect.objectContaining({ method: "POST", body: file }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("posts a cancel when the user closes the picker", () => {
    const fetch = vi.fn().mockResolvedValue(answer(200, { ok: true }));
    vi.stubGlobal("fetch", fetch);
    render(<FileExchange />);
    act(() => emit("shell.file.open", ASK));
    fireEvent.click(screen.getByRole("button", { name: "취소" }));
    expect(fetch).toHaveBeenCalledWith(ASK.cancel, expect.objectContaining({ method: "POST" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows a failed upload and keeps the picker open; closes when the request ends elsewhere", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(answer(404, { error: "파일 선택 요청이 없거나 이미 끝났습니다." })));
    render(<FileExchange />);
    act(() => emit("shell.file.open", ASK));
    await act(async () => {
      fireEvent.change(screen.getByLabelText("읽어 올 파일"), { target: { files: [new File(["x"], "a.xlsx")] } });
    });
    expect(screen.getByRole("alert").textContent).toBe(
      "파일을 올리지 못했습니다: 파일 선택 요청이 없거나 이미 끝났습니다.",
    );
    act(() => emit("shell.file.closed", { id: "another" }));
    expect(screen.getByRole("dialog")).toBeTruthy();
    act(() => emit("shell.file.closed", { id: ID }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
