import type { InstallState } from "../install/installState";
import type { SshCardChange } from "./sshCard";
import { SshKeyWidget } from "./SshKeyWidget";

// The SSH key widget bound to the install state, as the main screen and the
// key-save dialog show it.
export function BoundSshKeyWidget({
  state,
  onChange,
  defaultReveal = false,
}: {
  state: InstallState;
  onChange: (change: SshCardChange) => void;
  defaultReveal?: boolean;
}) {
  return (
    <SshKeyWidget
      hostname={state.prefs.hostname}
      publicKey={state.prefs.ssh_authorized_key}
      onPublicKey={(publicKey) => onChange({ publicKey })}
      pair={state.ssh}
      onPair={(pair) => onChange({ pair })}
      hasSavedKey={state.view?.has_ssh_key ?? false}
      own={state.sshOwn}
      onOwnChange={(own) => onChange({ own })}
      keyName={state.prefs.ssh_key_name}
      onKeyName={(keyName) => onChange({ keyName })}
      confirmed={state.sshConfirmed}
      onConfirmed={(confirmed) => onChange({ confirmed })}
      remember={state.prefs.remember}
      defaultReveal={defaultReveal}
    />
  );
}
