import { Server } from "lucide-react";
import { useId } from "react";

import type { Prefs } from "../../bridge/types";
import { inputClass, sectionTitle } from "./styles";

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
}: {
  prefs: Prefs;
  setPrefs: (patch: Partial<Prefs>) => void;
  timeZones: string[];
}) {
  const titleId = useId();
  return (
    <section aria-labelledby={titleId} className="flex flex-col gap-2">
      <h3 id={titleId} className={sectionTitle}>
        <Server size={14} aria-hidden="true" />
        This computer
      </h3>
      <input
        aria-label="Hostname"
        placeholder="Hostname"
        value={prefs.hostname}
        onChange={(event) => setPrefs({ hostname: event.target.value.replace(/\s/g, "") })}
        autoCapitalize="off"
        autoCorrect="off"
        spellCheck={false}
        className={inputClass}
      />
      <div className="flex gap-2">
        <select
          aria-label="Timezone"
          value={prefs.timezone}
          onChange={(event) => setPrefs({ timezone: event.target.value })}
          className={`${inputClass} flex-1`}
        >
          {timeZones.map((zone) => (
            <option key={zone} value={zone}>
              {zone}
            </option>
          ))}
        </select>
        <select
          aria-label="Keyboard layout"
          value={prefs.keyboard}
          onChange={(event) => setPrefs({ keyboard: event.target.value })}
          className={`${inputClass} flex-1`}
        >
          {KEYBOARDS.map((code) => (
            <option key={code} value={code}>
              Keyboard: {code}
            </option>
          ))}
        </select>
      </div>
      <select
        aria-label="Language"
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
    </section>
  );
}
