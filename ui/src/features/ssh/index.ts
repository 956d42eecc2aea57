export { KeySaveDialog, type KeySaveKind } from "./KeySaveDialog";
export { SshKeyWidget, type SshKeyWidgetProps } from "./SshKeyWidget";
export { loginCommand, sshResultLines, type SshBurnContext } from "./sshResult";
export { SshResultLines } from "./SshResultLines";
