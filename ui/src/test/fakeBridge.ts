import type { CommandArgs, NativeBridge } from "../bridge";

type Answer = (args: CommandArgs) => unknown;

// Stands in for the native bridge at the message boundary: answers commands
// from a table (a thrown string becomes the rejection) and emits events.
export class FakeBridge implements NativeBridge {
  readonly calls: { cmd: string; args: CommandArgs }[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();

  constructor(private readonly answers: Record<string, Answer> = {}) {}

  async invoke(cmd: string, args: CommandArgs = {}): Promise<unknown> {
    this.calls.push({ cmd, args });
    const answer = this.answers[cmd];
    if (!answer) throw `command ${cmd} not found`;
    return answer(args);
  }

  listen(event: string, handler: (payload: unknown) => void) {
    const entry = (payload: unknown) => handler(payload);
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  }

  emit(event: string, payload: unknown) {
    for (const handler of [...(this.listeners.get(event) ?? [])]) handler(payload);
  }

  listenerCount(event: string) {
    return this.listeners.get(event)?.size ?? 0;
  }
}

export function installFakeBridge(answers: Record<string, Answer> = {}) {
  const fake = new FakeBridge(answers);
  window.__KILN__ = fake;
  return fake;
}
