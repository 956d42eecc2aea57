import { LoaderCircle, TriangleAlert, Wifi } from "lucide-react";
import { useId } from "react";

import type { Prefs } from "../../bridge/types";
import { platformWords } from "../../lib/platformWords";
import { WifiTestWidget } from "../wifi";
import { FieldError, FieldLabel, fieldProps } from "./Field";
import { NetworkList } from "./NetworkList";
import { SecretField } from "./SecretField";
import { WIFI_PASSWORD, type SecretFieldState } from "./secretFieldState";
import { amberNote, fieldBox, inputClass, sectionTitle, smallButton } from "./styles";
import type { WifiScanState } from "./useWifiScan";
import { bandHint, bandOf, countryInput, ssidHint } from "./wifiHints";

const BAND_TIP =
  "Many routers broadcast the same name on 2.4 GHz and 5 GHz, so it shows up twice on the laptop. Auto lets the laptop choose; pick a band to pin it. 6 GHz networks join with Auto.";
const COUNTRY_TIP =
  "Two-letter regulatory country for the Wi-Fi radio, e.g. US. Blank = taken from the timezone. Without it Linux stays on the world setting where 5 GHz is limited.";

export function WifiSection({
  prefs,
  setPrefs,
  password,
  onPassword,
  show,
  scan,
  onSaveNow,
  fieldId,
  errors,
}: {
  prefs: Prefs;
  setPrefs: (patch: Partial<Prefs>) => void;
  password: SecretFieldState;
  onPassword: (field: SecretFieldState) => void;
  show: boolean;
  scan: WifiScanState;
  onSaveNow: () => Promise<void>;
  fieldId: (field: "wifi_ssid" | "wifi" | "wifi_band" | "wifi_country") => string;
  errors: { ssid?: string; password?: string };
}) {
  const words = platformWords();
  const ssidId = fieldId("wifi_ssid");
  const result = scan.result;
  const hint = ssidHint(prefs.wifi_ssid, prefs.wifi_hidden, result);
  const suggestion = hint?.suggestion ?? null;
  const ids = useId();
  const titleId = `${ids}-title`;
  const hintId = `${ids}-hint`;
  const bandHintId = `${ids}-band`;

  return (
    <section aria-labelledby={titleId} className="flex flex-col gap-2">
      <div className="flex items-center justify-between">
        <h3 id={titleId} className={sectionTitle}>
          <Wifi size={14} aria-hidden="true" />
          Wi-Fi (optional)
        </h3>
        <button type="button" onClick={scan.scan} disabled={scan.scanning} className={smallButton}>
          {scan.scanning && <LoaderCircle size={12} aria-hidden="true" className="animate-spin" />}
          Scan
        </button>
      </div>
      {scan.error && (
        <p role="alert" className="flex items-start gap-1.5 text-xs text-danger">
          <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
          {scan.error}
        </p>
      )}
      {result && result.networks.length > 0 && (
        <NetworkList
          networks={result.networks}
          selected={prefs.wifi_ssid}
          onPick={(network) => setPrefs({ wifi_ssid: network.ssid, wifi_band: bandHint(network) })}
        />
      )}
      {result?.redacted && <p className="text-xs text-muted">{words.hiddenNetworksNote}</p>}
      {result && result.known.length > 0 && (
        <select
          aria-label="Saved networks"
          value=""
          onChange={(event) => {
            if (event.target.value) setPrefs({ wifi_ssid: event.target.value });
          }}
          className={inputClass}
        >
          <option value="">Saved on {words.thisComputer}…</option>
          {result.known.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      )}
      <div className={fieldBox}>
        <FieldLabel htmlFor={ssidId}>Network name</FieldLabel>
        <input
          {...fieldProps(ssidId, errors.ssid, hint ? hintId : undefined)}
          placeholder="Network name (SSID)"
          value={prefs.wifi_ssid}
          onChange={(event) => setPrefs({ wifi_ssid: event.target.value })}
          autoCapitalize="off"
          autoCorrect="off"
          spellCheck={false}
          className={inputClass}
        />
        <FieldError id={ssidId} error={errors.ssid} />
      </div>
      {hint && (
        <div className={`${amberNote} flex-col`}>
          <p id={hintId} className="flex items-start gap-1.5">
            <TriangleAlert size={14} aria-hidden="true" className="mt-px shrink-0" />
            {hint.message}
          </p>
          {suggestion !== null && (
            <button
              type="button"
              onClick={() => setPrefs({ wifi_ssid: suggestion, wifi_band: bandOf(suggestion, result) })}
              className={`${smallButton} self-start`}
            >
              Use “{suggestion}”
            </button>
          )}
        </div>
      )}
      <SecretField
        id={fieldId("wifi")}
        def={WIFI_PASSWORD}
        field={password}
        onChange={onPassword}
        show={show}
        error={errors.password}
      />
      <div className={fieldBox}>
        <FieldLabel htmlFor={fieldId("wifi_band")}>Band</FieldLabel>
        <select
          id={fieldId("wifi_band")}
          title={BAND_TIP}
          aria-describedby={bandHintId}
          value={prefs.wifi_band}
          onChange={(event) => setPrefs({ wifi_band: event.target.value })}
          className={inputClass}
        >
          <option value="">Band: Auto</option>
          <option value="bg">Band: 2.4 GHz</option>
          <option value="a">Band: 5 GHz</option>
        </select>
        <p id={bandHintId} className="text-xs text-muted">
          Same name on 2.4 and 5 GHz? Pick one if it will not join.
        </p>
      </div>
      <div className="flex items-end gap-3">
        <div className={`${fieldBox} min-w-0 flex-1`}>
          <FieldLabel htmlFor={fieldId("wifi_country")}>Country</FieldLabel>
          <input
            id={fieldId("wifi_country")}
            placeholder="Country (auto)"
            title={COUNTRY_TIP}
            value={prefs.wifi_country}
            onChange={(event) => setPrefs({ wifi_country: countryInput(event.target.value) })}
            autoCapitalize="characters"
            autoCorrect="off"
            spellCheck={false}
            className={inputClass}
          />
        </div>
        <label className="flex shrink-0 items-center gap-1.5 py-2 text-sm">
          <input
            type="checkbox"
            checked={prefs.wifi_hidden}
            onChange={(event) => setPrefs({ wifi_hidden: event.target.checked })}
          />
          Hidden network
        </label>
      </div>
      <WifiTestWidget ssid={prefs.wifi_ssid} psk={password.value} remember={prefs.remember} onSaveNow={onSaveNow} />
    </section>
  );
}
