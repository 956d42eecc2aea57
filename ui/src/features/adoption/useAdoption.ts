import { useCallback, useEffect, useState } from "react";

import { adoptionStatus } from "../../bridge/commands";
import { onAdoptionStarted } from "../../bridge/events";
import type { AdoptionStatus } from "../../bridge/types";

// Survives a restart, so a Pi written before quitting is still followed.
export const ENROLLMENT_KEY = "brenlowe:last-enrollment-id";
const POLL_MS = 5000;

function stored(): string | null {
  try {
    return localStorage.getItem(ENROLLMENT_KEY);
  } catch {
    return null;
  }
}

function store(id: string | null) {
  try {
    if (id === null) localStorage.removeItem(ENROLLMENT_KEY);
    else localStorage.setItem(ENROLLMENT_KEY, id);
  } catch {
    // Without storage the panel just does not outlive this run.
  }
}

// The Pi 5 registration being followed: its id, the service's last answer and
// whether the device is still expected to report in.
export function useAdoption() {
  const [enrollmentId, setEnrollmentId] = useState<string | null>(null);
  const [status, setStatus] = useState<AdoptionStatus | null>(null);
  const [waiting, setWaiting] = useState(false);
  // The registration was just made by a flash, rather than remembered from an earlier run.
  const [announced, setAnnounced] = useState(false);

  useEffect(() => {
    const id = stored();
    if (id) setEnrollmentId(id);
  }, []);

  useEffect(() => {
    if (!enrollmentId) return;
    let current = true;
    const poll = () =>
      adoptionStatus(enrollmentId).then(
        (answer) => {
          if (!current) return;
          setStatus(answer);
          setWaiting(answer?.stage !== "healthy");
        },
        () => {
          if (current) setWaiting(true);
        },
      );
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      current = false;
      clearInterval(timer);
    };
  }, [enrollmentId]);

  useEffect(
    () =>
      onAdoptionStarted(({ enrollment_id }) => {
        setEnrollmentId(enrollment_id);
        setStatus(null);
        setWaiting(true);
        setAnnounced(true);
        store(enrollment_id);
      }),
    [],
  );

  const clear = useCallback(() => {
    setEnrollmentId(null);
    setStatus(null);
    setAnnounced(false);
    store(null);
  }, []);

  return { enrollmentId, status, waiting, announced, clear };
}
