import { Check } from "lucide-react";

import { FieldError, FieldLabel, fieldProps } from "./Field";
import {
  cancelChange,
  startChange,
  typeConfirm,
  typeValue,
  type SecretFieldDef,
  type SecretFieldState,
} from "./secretFieldState";
import { fieldBox, inputClass, smallButton } from "./styles";

// A secret is never shown once saved; "Change" replaces it, and leaving the
// new value empty keeps the saved one. `id` names the value input, and
// `{id}_confirm` its confirmation.
export function SecretField({
  id,
  def,
  field,
  onChange,
  show,
  error,
  confirmError,
}: {
  id: string;
  def: SecretFieldDef;
  field: SecretFieldState;
  onChange: (field: SecretFieldState) => void;
  show: boolean;
  error?: string;
  confirmError?: string;
}) {
  if (field.kind === "saved") {
    return (
      <div className={fieldBox}>
        <span aria-hidden="true" className="text-xs font-medium text-ink">
          {def.title}
        </span>
        <div role="group" aria-label={`${def.title}: ${field.chip}`} className="flex items-center gap-2">
          <span aria-hidden="true" className="flex-1 rounded-lg border border-line bg-canvas px-3 py-2 text-sm tracking-widest">
            ••••••••••
          </span>
          <span className="flex items-center gap-1 rounded-full bg-emerald-50 px-2 py-0.5 text-xs font-medium text-emerald-800">
            <Check size={12} aria-hidden="true" />
            {field.chip}
          </span>
          <button type="button" onClick={() => onChange(startChange(field))} className={smallButton}>
            Change
          </button>
        </div>
      </div>
    );
  }

  const changing = field.kind === "change";
  const type = show ? "text" : "password";
  const confirmId = `${id}_confirm`;
  return (
    <div className="flex flex-col gap-1.5">
      <div className={fieldBox}>
        <FieldLabel htmlFor={id}>{def.title}</FieldLabel>
        <input
          {...fieldProps(id, error)}
          type={type}
          placeholder={changing ? "New value (leave empty to keep the saved one)" : def.placeholder}
          value={field.value}
          onChange={(event) => onChange(typeValue(field, event.target.value))}
          autoFocus={changing}
          autoComplete="new-password"
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          className={inputClass}
        />
        <FieldError id={id} error={error} />
      </div>
      {def.confirm && (
        <div className={fieldBox}>
          <FieldLabel htmlFor={confirmId}>{`${def.title} (confirm)`}</FieldLabel>
          <input
            {...fieldProps(confirmId, confirmError)}
            type={type}
            placeholder="Confirm"
            value={field.confirm}
            onChange={(event) => onChange(typeConfirm(field, event.target.value))}
            autoComplete="new-password"
            autoCapitalize="off"
            autoCorrect="off"
            spellCheck={false}
            className={inputClass}
          />
          <FieldError id={confirmId} error={confirmError} />
        </div>
      )}
      {changing && (
        <button type="button" onClick={() => onChange(cancelChange(field))} className={`${smallButton} self-start`}>
          Cancel change
        </button>
      )}
    </div>
  );
}
