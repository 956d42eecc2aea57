export { KeySaveDialog, type KeySaveKind } from "./KeySaveDialog";
export { SshKeyWidget } from "./SshKeyWidget";
export { sshResultLines, type SshBurnContext } from "./sshResult";
export { SshResultLines } from "./SshResultLines";
