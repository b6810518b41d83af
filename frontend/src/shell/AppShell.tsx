// The root layout: sidebar navigation over the registered pages, the active page in the
// main area, and the toast host.
import { useEffect, useState } from "react";
import logoUrl from "../assets/logo.png";
import { useBusEvent } from "../core/bus";
import { listModules, type ModuleSection, type RegisteredModule } from "../core/modules";
import { FileExchange } from "./FileExchange";
import { ToastHost } from "./ToastHost";

export const ACTIVE_TAB_KEY = "tandi_active_tab";

const SECTIONS: { id: ModuleSection; title: string }[] = [
  { id: "main", title: "장부" },
  { id: "tools", title: "도구" },
  { id: "system", title: "시스템" },
];

// The web view's storage can refuse access (e.g. a page opened from a file); the shell then
// just forgets the chosen tab.
function readStoredTab(): string | null {
  try {
    return window.localStorage.getItem(ACTIVE_TAB_KEY);
  } catch {
    return null;
  }
}

function storeTab(id: string): void {
  try {
    window.localStorage.setItem(ACTIVE_TAB_KEY, id);
  } catch {
    // not kept; the choice still applies for this run
  }
}

interface SidebarProps {
  pages: RegisteredModule[];
  activeId: string;
  onChoose: (id: string) => void;
}

function Sidebar({ pages, activeId, onChoose }: SidebarProps) {
  return (
    <aside className="sidebar">
      <div className="brand">
        <img className="brand-logo" src={logoUrl} alt="탄디 로고" width={44} height={44} />
        <div className="brand-text">
          <div className="brand-name">탄디경조사</div>
          <div className="brand-ver">경조사비 장부</div>
        </div>
      </div>
      <nav className="nav" aria-label="주 메뉴">
        {SECTIONS.map((section) => {
          const items = pages.filter((p) => p.section === section.id);
          if (items.length === 0) return null;
          return (
            <div className="nav-section" key={section.id}>
              <div className="nav-section-title">{section.title}</div>
              {items.map((p) => {
                const isActive = p.id === activeId;
                return (
                  <button
                    key={p.id}
                    id={`nav-${p.id}`}
                    type="button"
                    className={isActive ? "nav-item active" : "nav-item"}
                    aria-current={isActive ? "page" : undefined}
                    onClick={() => onChoose(p.id)}
                  >
                    <span className="nav-icon" aria-hidden>
                      {p.icon}
                    </span>
                    <span className="nav-title">{p.title}</span>
                  </button>
                );
              })}
            </div>
          );
        })}
      </nav>
      <div className="sidebar-footer">
        <div className="sidebar-footer-status">
          <span className="status-dot" aria-hidden />
          100% 로컬 오프라인
        </div>
        <div className="sidebar-footer-desc">소중한 개인정보가 내 PC에만 안전하게 보관됩니다.</div>
      </div>
    </aside>
  );
}

export function AppShell() {
  const [pages] = useState(() => listModules().filter((m) => m.Page));
  const [activeId, setActiveId] = useState(() => readStoredTab() || pages[0]?.id || "");

  const choose = (id: string) => {
    setActiveId(id);
    storeTab(id);
  };

  // Navigation requested by the backend or by another page is not remembered as a choice.
  useBusEvent("nav.goto", (event) => {
    const id = event.payload;
    if (id !== null && id !== undefined && id !== "") setActiveId(String(id));
  });

  useEffect(() => {
    const navigate = (id: string) => setActiveId(String(id));
    window.__tandiNav = navigate;
    return () => {
      if (window.__tandiNav === navigate) delete window.__tandiNav;
    };
  }, []);

  const ActivePage = pages.find((p) => p.id === activeId)?.Page;

  // The toast host follows the grid rather than sitting in it, so its region takes no cell.
  return (
    <>
      <div className="app-shell">
        <Sidebar pages={pages} activeId={activeId} onChoose={choose} />
        <main className="main">
          {ActivePage ? <ActivePage key={activeId} /> : <div className="main-empty">메뉴를 선택하세요.</div>}
        </main>
      </div>
      <ToastHost />
      <FileExchange />
    </>
  );
}
