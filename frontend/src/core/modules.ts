// The list of pages. Each page registers itself when the script loads; the shell's sidebar
// and main area are drawn from this list.
import type { ComponentType } from "react";

export type ModuleSection = "main" | "tools" | "system";

export interface ModuleDescriptor {
  id: string;
  title: string;
  /** An emoji shown before the title. */
  icon: string;
  /** Smaller first. */
  order: number;
  section?: ModuleSection;
  /** A descriptor without a page stays in the list but is not shown. */
  Page?: ComponentType;
  /** Runs once, at registration. */
  setup?: () => void;
}

export type RegisteredModule = ModuleDescriptor & { section: ModuleSection };

const modules: RegisteredModule[] = [];

export function registerModule(descriptor: ModuleDescriptor): void {
  if (modules.some((m) => m.id === descriptor.id)) {
    console.warn("이미 등록된 모듈:", descriptor.id);
    return;
  }
  modules.push({ ...descriptor, section: descriptor.section ?? "main" });
  // Array.prototype.sort is stable: equal orders keep their registration order.
  modules.sort((a, b) => a.order - b.order);
  try {
    descriptor.setup?.();
  } catch (err) {
    // One page's failing setup must not stop the script from drawing the others.
    console.error("[모듈 설정 오류]", descriptor.id, err);
  }
}

/** A copy of the list, sorted by order. */
export function listModules(): RegisteredModule[] {
  return [...modules];
}
