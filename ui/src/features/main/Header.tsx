import { Flame } from "lucide-react";

export function Header() {
  return (
    <header className="flex items-center gap-3 px-4 pb-1.5 pt-3">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-brand text-white">
        <Flame size={20} aria-hidden="true" />
      </div>
      <div className="min-w-0 flex-1">
        <h1 className="text-base font-semibold leading-tight">Brenlowe Kiln Press</h1>
        <p className="text-xs text-muted">Approved images · removable media · never dd</p>
      </div>
    </header>
  );
}
