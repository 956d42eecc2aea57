import { Server } from "lucide-react";
import { useId } from "react";

import type { Prefs } from "../../bridge/types";
import { FieldError, FieldLabel, fieldProps } from "./Field";
import { fieldBox, inputClass, sectionTitle } from "./styles";

export const KEYBOARDS = ["us", "gb", "ca", "de", "fr", "es", "it", "pt", "br", "nl", "se", "no", "dk", "fi", "ch", "jp"];

export const LANGUAGES = [
  "en_US.UTF-8",
  "en_GB.UTF-8",
  "en_CA.UTF-8",
  "de_DE.UTF-8",
  "fr_FR.UTF-8",
  "es_ES.UTF-8",
  "it_IT.UTF-8",
  "pt_BR.UTF-8",
  "nl_NL.UTF-8",
  "sv_SE.UTF-8",
  "ja_JP.UTF-8",
];

// "This computer": how the installed machine names itself and what it speaks.
export function ComputerSection({
  prefs,
  setPrefs,
  timeZones,
  fieldId,
  hostnameError,
}: {
  prefs: Prefs;
  setPrefs: (patch: Partial<Prefs>) => void;
  timeZones: string[];
  fieldId: (field: "hostname" | "timezone" | "keyboard" | "locale") => string;
  hostnameError?: string;
}) {
  const titleId = useId();
  const hostname = fieldId("hostname");
  return (
    <section aria-labelledby={titleId} className="flex flex-col gap-2">
      <h3 id={titleId} className={sectionTitle}>
        <Server size={14} aria-hidden="true" />
        This computer
      </h3>
      <div className={fieldBox}>
        <FieldLabel htmlFor={hostname}>Hostname</FieldLabel>
        <input
          {...fieldProps(hostname, hostnameError)}
          placeholder="Hostname"
          value={prefs.hostname}
          onChange={(event) => setPrefs({ hostname: event.target.value.replace(/\s/g, "") })}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          className={inputClass}
        />
        <FieldError id={hostname} error={hostnameError} />
      </div>
      <div className="flex gap-2">
        <div className={`${fieldBox} min-w-0 flex-1`}>
          <FieldLabel htmlFor={fieldId("timezone")}>Timezone</FieldLabel>
          <select
            id={fieldId("timezone")}
            value={prefs.timezone}
            onChange={(event) => setPrefs({ timezone: event.target.value })}
            className={inputClass}
          >
            {timeZones.map((zone) => (
              <option key={zone} value={zone}>
                {zone}
              </option>
            ))}
          </select>
        </div>
        <div className={`${fieldBox} min-w-0 flex-1`}>
          <FieldLabel htmlFor={fieldId("keyboard")}>Keyboard layout</FieldLabel>
          <select
            id={fieldId("keyboard")}
            value={prefs.keyboard}
            onChange={(event) => setPrefs({ keyboard: event.target.value })}
            className={inputClass}
          >
            {KEYBOARDS.map((code) => (
              <option key={code} value={code}>
                Keyboard: {code}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div className={fieldBox}>
        <FieldLabel htmlFor={fieldId("locale")}>Language</FieldLabel>
        <select
          id={fieldId("locale")}
          value={prefs.locale}
          onChange={(event) => setPrefs({ locale: event.target.value })}
          className={inputClass}
        >
          {LANGUAGES.map((locale) => (
            <option key={locale} value={locale}>
              {locale.replace(/\.UTF-8$/, "")}
            </option>
          ))}
        </select>
      </div>
    </section>
  );
}
