export function SpeedLegend() {
  return (
    <p className="text-[11px] leading-snug text-muted">
      Burn speed: <span className="text-emerald-700">● High ≥30 MB/s</span> ·{" "}
      <span className="text-amber-700">● Standard 10–29.9</span> · <span className="text-red-600">● Slow &lt;10</span>.
      Grey until measured during the write; A2 runtime performance is a separate card rating.
    </p>
  );
}
