// One typed subscription per back-end event the page listens to; each returns
// its unsubscribe function.

import { listen } from ".";
import type {
  AdoptionStarted,
  DownloadDone,
  DownloadProgress,
  FlashDone,
  PhaseEvent,
  Progress,
  VerifyDone,
  WifiTestPhase,
  WriteSpeed,
} from "./types";

type Handler<T> = (payload: T) => void;

export const onFlashProgress = (handler: Handler<Progress>) => listen("flash-progress", handler);

export const onFlashPhase = (handler: Handler<PhaseEvent>) => listen("flash-phase", handler);

export const onWriteSpeed = (handler: Handler<WriteSpeed>) => listen("write-speed", handler);

export const onFlashDone = (handler: Handler<FlashDone>) => listen("flash-done", handler);

export const onDownloadProgress = (handler: Handler<DownloadProgress>) => listen("download-progress", handler);

export const onDownloadDone = (handler: Handler<DownloadDone>) => listen("download-done", handler);

export const onAdoptionStarted = (handler: Handler<AdoptionStarted>) => listen("adoption-started", handler);

export const onWifiTestPhase = (handler: Handler<WifiTestPhase>) => listen("wifi-test-phase", handler);

export const onVerifyDone = (handler: Handler<VerifyDone>) => listen("verify-done", handler);
