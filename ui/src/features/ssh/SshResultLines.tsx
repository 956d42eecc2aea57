import { KeyRound } from "lucide-react";

const LOGIN = "Log in with: ";

// Under a finished flash's summary: the key is on the stick, how to log in,
// and a reminder when the private key was not confirmed kept.
export function SshResultLines({ lines }: { lines: string[] }) {
  return (
    <ul className="flex flex-col gap-1 text-xs">
      {lines.map((line) => (
        <li key={line} className="flex items-start gap-1.5">
          <KeyRound size={13} aria-hidden="true" className="mt-0.5 shrink-0" />
          {line.startsWith(LOGIN) ? (
            <span>
              {LOGIN}
              <code className="select-all font-mono">{line.slice(LOGIN.length)}</code>
            </span>
          ) : (
            <span>{line}</span>
          )}
        </li>
      ))}
    </ul>
  );
}
