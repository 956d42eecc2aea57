import { installedHostName, type InstallState, type SshCardChange } from "../features/install";
import { SshKeyWidget } from "../features/ssh";

// The SSH key widget bound to the install state, as the main screen's SSH
// card and the key-save dialog show it.
export function BoundSshKeyWidget({
  state,
  onChange,
  defaultReveal = false,
  locked = false,
}: {
  state: InstallState;
  onChange: (change: SshCardChange) => void;
  defaultReveal?: boolean;
  locked?: boolean;
}) {
  return (
    <SshKeyWidget
      hostname={installedHostName(state.prefs)}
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
      locked={locked}
    />
  );
}
