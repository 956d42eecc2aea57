import type {
  CatalogImage,
  DownloadDone,
  DownloadProgress,
  Drive,
  FlashDone,
  PhaseEvent,
  Progress,
  VerifyDone,
  WriteSpeed,
} from "../bridge/types";
import { sshResultLines, type KeySaveKind, type SshBurnContext } from "../features/ssh";

// "checking" and "checked" are a check of a stick, which reads it and never writes.
export type Screen =
  | "idle"
  | "confirm"
  | "keysave"
  | "flashing"
  | "checking"
  | "downloading"
  | "done"
  | "checked"
  | "error";

export interface ScreenState {
  screen: Screen;
  images: CatalogImage[];
  drives: Drive[];
  scanning: boolean;
  selectedImage: string | null;
  selectedDevice: string | null;
  percent: number | null;
  statusLine: string;
  // The failure of the last visible refresh, shown over the Flash button
  // until a refresh succeeds or a run starts.
  refreshError: string | null;
  resultMessage: string;
  downloadingImage: string | null;
  writeSpeed: WriteSpeed | null;
  flashPhase: PhaseEvent | null;
  keySaveKind: KeySaveKind | null;
  // What a flash with SSH on will tell about logging in, until it is done.
  pendingSsh: SshBurnContext | null;
  // How to log in to the installed machine, after a flash with SSH on.
  sshLines: string[];
}

export const initialScreenState: ScreenState = {
  screen: "idle",
  images: [],
  drives: [],
  scanning: false,
  selectedImage: null,
  selectedDevice: null,
  percent: null,
  statusLine: "",
  refreshError: null,
  resultMessage: "",
  downloadingImage: null,
  writeSpeed: null,
  flashPhase: null,
  keySaveKind: null,
  pendingSsh: null,
  sshLines: [],
};

export type ScreenAction =
  | { type: "scanning"; on: boolean }
  | { type: "refreshed"; images: CatalogImage[]; drives: Drive[] }
  | { type: "refreshFailed"; message: string }
  | { type: "selectImage"; id: string }
  | { type: "selectDevice"; device: string }
  | { type: "confirm" }
  | { type: "keySave"; kind: KeySaveKind }
  | { type: "dismiss" }
  | { type: "failed"; message: string }
  | { type: "flashStarted"; ssh: SshBurnContext | null }
  | { type: "flashProgress"; payload: Progress }
  | { type: "flashPhase"; payload: PhaseEvent }
  | { type: "writeSpeed"; payload: WriteSpeed }
  | { type: "flashDone"; payload: FlashDone }
  | { type: "checkStarted" }
  | { type: "checkDone"; payload: VerifyDone }
  | { type: "downloadStarted"; id: string }
  | { type: "downloadRejected"; message: string }
  | { type: "downloadProgress"; payload: DownloadProgress }
  | { type: "downloadDone"; payload: DownloadDone };

export function screenReducer(state: ScreenState, action: ScreenAction): ScreenState {
  switch (action.type) {
    case "scanning":
      return { ...state, scanning: action.on };
    case "refreshed": {
      // A vanished or no longer available image is deselected; a listed drive
      // stays selected even when it turned ineligible (the flash request re-checks).
      const image = action.images.find((entry) => entry.id === state.selectedImage);
      const drive = action.drives.find((entry) => entry.device === state.selectedDevice);
      return {
        ...state,
        images: action.images,
        drives: action.drives,
        selectedImage: image?.available ? image.id : null,
        selectedDevice: drive ? drive.device : null,
        refreshError: null,
      };
    }
    case "refreshFailed":
      return { ...state, statusLine: action.message, refreshError: action.message };
    case "selectImage":
      return { ...state, selectedImage: action.id };
    case "selectDevice":
      return { ...state, selectedDevice: action.device };
    case "confirm":
      return { ...state, screen: "confirm" };
    case "keySave":
      return { ...state, screen: "keysave", keySaveKind: action.kind };
    case "dismiss":
      return { ...state, screen: "idle", percent: null, keySaveKind: null };
    case "failed":
      return { ...state, screen: "error", resultMessage: action.message, keySaveKind: null };
    case "flashStarted":
      return {
        ...state,
        screen: "flashing",
        keySaveKind: null,
        pendingSsh: action.ssh,
        sshLines: [],
        percent: null,
        statusLine: "Preparing…",
        refreshError: null,
        writeSpeed: null,
        flashPhase: null,
      };
    case "flashProgress":
      return withProgress(state, action.payload);
    case "flashPhase": {
      // A new phase starts its own count: verify reads from zero, the others
      // are unknown until their first progress.
      if (state.flashPhase?.phase === action.payload.phase) return { ...state, flashPhase: action.payload };
      return { ...state, flashPhase: action.payload, percent: action.payload.phase === "verify" ? 0 : null };
    }
    case "writeSpeed":
      return { ...state, writeSpeed: action.payload };
    case "flashDone":
      return {
        ...state,
        screen: action.payload.success ? "done" : "error",
        resultMessage: action.payload.message,
        percent: action.payload.success ? 100 : state.percent,
        pendingSsh: null,
        sshLines: action.payload.success && state.pendingSsh ? sshResultLines(state.pendingSsh) : [],
      };
    case "checkStarted":
      // The stick's measured write speed stays: a check does not measure one.
      return {
        ...state,
        screen: "checking",
        percent: null,
        statusLine: "Preparing…",
        refreshError: null,
        flashPhase: null,
      };
    case "checkDone":
      return {
        ...state,
        screen: action.payload.success ? "checked" : "error",
        resultMessage: action.payload.message,
        percent: action.payload.success ? 100 : state.percent,
      };
    case "downloadStarted":
      return {
        ...state,
        screen: "downloading",
        downloadingImage: action.id,
        percent: null,
        statusLine: "Preparing signed download…",
        refreshError: null,
      };
    case "downloadRejected":
      return { ...state, screen: "error", downloadingImage: null, resultMessage: action.message };
    case "downloadProgress":
      return { ...withProgress(state, action.payload), downloadingImage: action.payload.image_id };
    case "downloadDone":
      return {
        ...state,
        screen: action.payload.success ? "idle" : "error",
        resultMessage: action.payload.message,
        downloadingImage: null,
        percent: null,
      };
  }
}

function withProgress(state: ScreenState, progress: Progress): ScreenState {
  return {
    ...state,
    percent: progress.percent ?? state.percent,
    statusLine: progress.line,
  };
}
