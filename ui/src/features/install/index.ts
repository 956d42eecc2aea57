export { InstallModeStrip } from "./InstallModeStrip";
export { installReadiness, privateKeyWarning, sshCardShown } from "./installReadiness";
export {
  DEFAULT_PREFS,
  defaultTimeZone,
  flashConfig,
  installedHostName,
  loadInstallState,
  type InstallState,
} from "./installState";
export { applySshChange, sshChangeKeeps, withGeneratedPair, type SshCardChange } from "./sshChange";
