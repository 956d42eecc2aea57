import { useCallback, useEffect, useReducer } from "react";

import { catalog, downloadImage, flashImage, listDrives, verifyStick } from "../bridge/commands";
import { errorText } from "../bridge/errorText";
import {
  onDownloadDone,
  onDownloadProgress,
  onFlashDone,
  onFlashPhase,
  onFlashProgress,
  onVerifyDone,
  onWriteSpeed,
} from "../bridge/events";
import type { SshKeyPair } from "../bridge/types";
import { flashConfig, type InstallState } from "../features/install";
import type { KeySaveKind } from "../features/ssh";
import { initialScreenState, screenReducer } from "./screenState";
import { sshFlashStart } from "./sshFlashStart";

const SILENT_REFRESH_MS = 2000;

export interface FlashSessionHooks {
  // The install state of this render, which a flash of the settings image takes.
  installState: InstallState | null;
  // A key generated at flash start, for the install state to take and keep.
  onKeyGenerated: (pair: SshKeyPair) => void;
  // A flash is about to start: what the last one left on show goes.
  onFlashStarting: () => void;
}

// The screen's lists and its one run at a time: refreshing the catalog and
// the drives, starting a flash, a check or a download, and following the
// back end's events until the run is done.
export function useFlashSession({ installState, onKeyGenerated, onFlashStarting }: FlashSessionHooks) {
  const [state, dispatch] = useReducer(screenReducer, initialScreenState);

  const refresh = useCallback(async (visible: boolean) => {
    if (visible) dispatch({ type: "scanning", on: true });
    try {
      const [images, drives] = await Promise.all([catalog(), listDrives()]);
      dispatch({ type: "refreshed", images, drives });
    } catch (reason) {
      if (visible) dispatch({ type: "refreshFailed", message: errorText(reason) });
    } finally {
      if (visible) dispatch({ type: "scanning", on: false });
    }
  }, []);

  useEffect(() => {
    void refresh(true);
    const unsubscribe = [
      onFlashProgress((payload) => dispatch({ type: "flashProgress", payload })),
      onFlashPhase((payload) => dispatch({ type: "flashPhase", payload })),
      onWriteSpeed((payload) => dispatch({ type: "writeSpeed", payload })),
      onFlashDone((payload) => {
        dispatch({ type: "flashDone", payload });
        void refresh(false);
      }),
      onVerifyDone((payload) => dispatch({ type: "checkDone", payload })),
      onDownloadProgress((payload) => dispatch({ type: "downloadProgress", payload })),
      onDownloadDone((payload) => {
        dispatch({ type: "downloadDone", payload });
        // A downloaded entry now shows as available with its size.
        void refresh(true);
      }),
    ];
    return () => {
      for (const stop of unsubscribe) stop();
    };
  }, [refresh]);

  // The lists follow newly inserted sticks only while nothing runs or is on show.
  const idle = state.screen === "idle";
  useEffect(() => {
    if (!idle) return;
    const timer = setInterval(() => void refresh(false), SILENT_REFRESH_MS);
    return () => clearInterval(timer);
  }, [idle, refresh]);

  const image = state.images.find((entry) => entry.id === state.selectedImage);

  const startFlash = async (anyway: boolean) => {
    const { selectedImage, selectedDevice } = state;
    if (!selectedImage || !selectedDevice) return;
    const settingsImage = image?.route === "settings";
    if (settingsImage && !installState) {
      dispatch({ type: "failed", message: "Install settings have not loaded yet. Wait a second and click Flash again." });
      return;
    }
    let config = flashConfig(image, installState);
    let ssh = null;
    if (settingsImage && installState) {
      const start = await sshFlashStart(installState, anyway);
      if (start.kind === "failed") {
        dispatch({ type: "failed", message: start.message });
        return;
      }
      if (start.generated) onKeyGenerated(start.generated);
      if (start.kind === "ask") {
        dispatch({ type: "keySave", kind: "ask" });
        return;
      }
      config = flashConfig(image, { ...installState, prefs: start.prefs });
      ssh = start.context;
    }
    onFlashStarting();
    dispatch({ type: "flashStarted", ssh });
    try {
      await flashImage(selectedImage, selectedDevice, config);
    } catch (reason) {
      dispatch({ type: "failed", message: errorText(reason) });
    }
  };

  const startCheck = async () => {
    const { selectedImage, selectedDevice } = state;
    if (!selectedImage || !selectedDevice) return;
    dispatch({ type: "checkStarted" });
    try {
      await verifyStick(selectedImage, selectedDevice);
    } catch (reason) {
      dispatch({ type: "failed", message: errorText(reason) });
    }
  };

  const startDownload = async (imageId: string) => {
    dispatch({ type: "downloadStarted", id: imageId });
    try {
      await downloadImage(imageId);
    } catch (reason) {
      dispatch({ type: "downloadRejected", message: errorText(reason) });
    }
  };

  return {
    state,
    image,
    drive: state.drives.find((entry) => entry.device === state.selectedDevice),
    refresh,
    startFlash,
    startCheck,
    startDownload,
    selectImage: (id: string) => dispatch({ type: "selectImage", id }),
    selectDevice: (device: string) => dispatch({ type: "selectDevice", device }),
    confirm: () => dispatch({ type: "confirm" }),
    keySave: (kind: KeySaveKind) => dispatch({ type: "keySave", kind }),
    dismiss: () => dispatch({ type: "dismiss" }),
  };
}
