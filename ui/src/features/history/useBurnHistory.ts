import { useCallback, useEffect, useRef, useState } from "react";

import { burnHistory } from "../../bridge/commands";
import { errorText } from "../../bridge/errorText";
import type { BurnRecord } from "../../bridge/types";

export interface BurnHistory {
  records: BurnRecord[];
  // Damaged ledger lines passed over, over every page loaded so far.
  skipped: number;
  // Where the next, older page starts; null when there is none.
  before: number | null;
  // Whether the first page has arrived.
  loaded: boolean;
  loading: boolean;
  error: string | null;
}

const INITIAL: BurnHistory = { records: [], skipped: 0, before: null, loaded: false, loading: true, error: null };

// The burn ledger, newest first, a page at a time: the first page on mount,
// each `more()` the next older one (or the first again after it failed).
export function useBurnHistory() {
  const [history, setHistory] = useState<BurnHistory>(INITIAL);
  // Bumped on mount and unmount, so an answer for an earlier mount is dropped
  // (StrictMode mounts twice; the first page must not be listed twice).
  const generation = useRef(0);
  // Read by `more` without waiting for a render, so a double click asks once.
  const cursor = useRef({ loaded: false, before: null as number | null, loading: false });

  const fetchPage = useCallback(async (before: number | null) => {
    const mine = generation.current;
    cursor.current.loading = true;
    // A failure stays on show until the next answer, so a retry does not flicker.
    setHistory((old) => ({ ...old, loading: true }));
    try {
      const page = await burnHistory(before === null ? {} : { before });
      if (mine !== generation.current) return;
      cursor.current = { loaded: true, before: page.before, loading: false };
      setHistory((old) => ({
        records: [...old.records, ...page.records],
        skipped: old.skipped + page.skipped,
        before: page.before,
        loaded: true,
        loading: false,
        error: null,
      }));
    } catch (reason) {
      if (mine !== generation.current) return;
      cursor.current.loading = false;
      setHistory((old) => ({ ...old, loading: false, error: errorText(reason) }));
    }
  }, []);

  useEffect(() => {
    generation.current += 1;
    cursor.current = { loaded: false, before: null, loading: false };
    setHistory(INITIAL);
    void fetchPage(null);
    return () => {
      generation.current += 1;
    };
  }, [fetchPage]);

  const more = useCallback(() => {
    const { loaded, before, loading } = cursor.current;
    if (loading || (loaded && before === null)) return;
    void fetchPage(before);
  }, [fetchPage]);

  return { ...history, more };
}
