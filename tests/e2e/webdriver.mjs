// A small W3C WebDriver client on Node's fetch. Every call has a time limit.

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverError extends Error {}

async function request(url, method, body, timeoutMs) {
  let response;
  try {
    response = await fetch(url, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (error) {
    throw new WebDriverError(`${method} ${url}: ${error.name === "TimeoutError" ? `no answer in ${timeoutMs} ms` : error.message}`);
  }
  const text = await response.text();
  let answer;
  try {
    answer = JSON.parse(text);
  } catch {
    throw new WebDriverError(`${method} ${url}: HTTP ${response.status}, not JSON: ${text.slice(0, 200)}`);
  }
  const value = answer?.value;
  if (!response.ok) {
    throw new WebDriverError(`${method} ${url}: ${value?.error ?? response.status}: ${value?.message ?? text}`);
  }
  return value;
}

// Answers once the driver at `base` accepts sessions, or throws after `timeoutMs`.
export async function waitForDriver(base, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const status = await request(`${base}/status`, "GET", undefined, 1000);
      if (status?.ready) return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new WebDriverError(`WebDriver at ${base} was not ready in ${timeoutMs} ms`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// The W3C WebDriver codes of the keys the tests press.
export const KEYS = { backspace: "\uE003", tab: "\uE004", enter: "\uE007", escape: "\uE00C", shift: "\uE008", space: " " };

export class Session {
  constructor(base, id, timeoutMs) {
    this.base = base;
    this.id = id;
    this.timeoutMs = timeoutMs;
  }

  static async create(base, capabilities, { timeoutMs = 30_000, startMs = 60_000 } = {}) {
    const value = await request(`${base}/session`, "POST", { capabilities: { alwaysMatch: capabilities } }, startMs);
    return new Session(base, value.sessionId, timeoutMs);
  }

  call(method, path, body) {
    return request(`${this.base}/session/${this.id}${path}`, method, body, this.timeoutMs);
  }

  url() {
    return this.call("GET", "/url");
  }
  navigate(url) {
    return this.call("POST", "/url", { url });
  }
  title() {
    return this.call("GET", "/title");
  }
  windowRect() {
    return this.call("GET", "/window/rect");
  }
  // The window's outer size; the program keeps it at its minimum or more.
  setWindowSize(width, height) {
    return this.call("POST", "/window/rect", { width, height });
  }

  // The first element matching the CSS selector; throws when there is none.
  async find(css) {
    const found = await this.call("POST", "/element", { using: "css selector", value: css });
    return found[ELEMENT];
  }
  async findAll(css) {
    const found = await this.call("POST", "/elements", { using: "css selector", value: css });
    return found.map((element) => element[ELEMENT]);
  }
  click(element) {
    return this.call("POST", `/element/${element}/click`, {});
  }
  text(element) {
    return this.call("GET", `/element/${element}/text`);
  }
  enabled(element) {
    return this.call("GET", `/element/${element}/enabled`);
  }
  rect(element) {
    return this.call("GET", `/element/${element}/rect`);
  }

  // Presses keys one after another as a keyboard does; a key is a character or
  // one of KEYS, and an array of keys is pressed together (a chord).
  async press(...keys) {
    const actions = [];
    for (const key of keys) {
      const chord = Array.isArray(key) ? key : [key];
      for (const value of chord) actions.push({ type: "keyDown", value });
      for (const value of [...chord].reverse()) actions.push({ type: "keyUp", value });
    }
    await this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions }] });
    await this.call("DELETE", "/actions");
  }

  // Runs `script` as a function body with `args` as `arguments`.
  execute(script, args = []) {
    return this.call("POST", "/execute/sync", { script, args });
  }
  // As execute; the script ends by calling the last argument with its result.
  executeAsync(script, args = []) {
    return this.call("POST", "/execute/async", { script, args });
  }

  // The whole window as PNG bytes. Element screenshots hang or come back
  // black under Xvfb here: crop this instead.
  async screenshot() {
    return Buffer.from(await this.call("GET", "/screenshot"), "base64");
  }

  async delete() {
    await this.call("DELETE", "");
  }
}
