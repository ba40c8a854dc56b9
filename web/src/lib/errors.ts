/** Every failure the views see has this shape; they show `message` and never branch on `code`. */
export interface AppError {
  code: string;
  message: string;
}

/**
 * Back-end command failures already arrive as `{code, message}`; anything
 * else (a refusal text from the shell, a thrown Error, ...) becomes "unknown".
 */
export function toAppError(value: unknown): AppError {
  if (typeof value === "object" && value !== null && "code" in value && "message" in value) {
    return value as AppError;
  }
  return { code: "unknown", message: String(value) };
}

/**
 * A failure as a person reads it: `summary` leads with the cause in plain words;
 * `details` is the whole text as it came (for a "Details" disclosure), or null when
 * the summary already is the whole text.
 */
export interface ReadableError {
  summary: string;
  details: string | null;
}

// The stored message forms the back end writes (its error type's templates and the
// shell's argument refusals); the summary is cut from them, the text itself is kept.
const FFMPEG_FAILED = /^ffmpeg exited with code (-?\d+): ([\s\S]*)$/;
const PROBE_FAILED = /^ffprobe failed: ([\s\S]*)$/;
const PLAIN_PREFIXES = [/^invalid encoding config: /, /^io error: /];
const INVALID_ARGUMENT = /^invalid args `([^`]+)` for command `[^`]+`: ([\s\S]*)$/;

// ffmpeg's own lines that never say why it failed: banner, stream listing, status
// and encoder statistics.
const NOISE =
  /^(ffmpeg version|built with|configuration:|lib\w+\s+\d|Input #|Output #|Stream #|Stream mapping|Metadata:|Duration:|Press \[q\]|frame=|size=|video:|Last message repeated|\[\w+ @ 0x[0-9a-f]+\] (frame [IPB]|mb [IPB]|ref [PB]|consecutive|i16|i8|i4|8x8|coded|Weighted|kb\/s|using|profile|264 -|Qavg))/;
const ERRORISH =
  /error|fail|cannot|can't|could not|unable|invalid|not found|no such|denied|not permitted|no space|not a directory|is a directory|read-only|too large|does not|unsupported|not supported|unknown|unrecognized|mismatch|incorrect|corrupt|prematurely|not divisible|nothing was encoded/i;
// ffmpeg's closing lines, which only repeat that something earlier failed.
const GENERIC =
  /^(Conversion failed!|Error initializing output stream|Error while opening encoder|Error marking filters as finished|Error while filtering|Error while processing the decoded data)/;
const LIBRARY_PREFIX = /^\[[^\]]+ @ 0x[0-9a-f]+\] /;

const sentence = (text: string): string => text.charAt(0).toUpperCase() + text.slice(1);

/**
 * The line of ffmpeg's error output that says why it failed: a failing line that names
 * a file comes first (it says which file and what the system refused), then the first
 * other failing line, then ffmpeg's generic closing words; null when none says anything.
 */
export function causeLine(output: string): string | null {
  const lines = output
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "" && !NOISE.test(l))
    .map((l) => l.replace(LIBRARY_PREFIX, ""))
    .filter((l) => ERRORISH.test(l));
  const specific = lines.filter((l) => !GENERIC.test(l));
  const namesAFile = specific.find((l) => /\/[^:]*: \S/.test(l));
  return namesAFile ?? specific[0] ?? lines[0] ?? null;
}

const WHOLE_NUMBER = /^invalid type: floating point `([^`]+)`, expected u\d+$/;
const OUT_OF_RANGE = /^invalid value: integer `([^`]+)`, expected (u\d+)$/;
const MISSING = /^missing field `([^`]+)`$/;

/** A refused argument in plain words, naming the field as the back end located it. */
function argumentSummary(key: string, why: string): string {
  const located = /^([\w.[\]]+): ([\s\S]*)$/.exec(why);
  const field = located ? `${key}.${located[1] ?? ""}` : key;
  const reason = located ? (located[2] ?? "") : why;
  let m: RegExpExecArray | null;
  if ((m = WHOLE_NUMBER.exec(reason))) return `${field} must be a whole number, not ${m[1] ?? ""}`;
  if ((m = OUT_OF_RANGE.exec(reason))) return `${field} is out of range: ${m[1] ?? ""}`;
  if ((m = MISSING.exec(reason))) return `${field}.${m[1] ?? ""} is missing`;
  return `${field}: ${reason}`;
}

function summarise(message: string): string {
  let m: RegExpExecArray | null;
  if ((m = FFMPEG_FAILED.exec(message))) {
    const code = Number(m[1]);
    const output = m[2] ?? "";
    if (output.startsWith("spawn failed: ")) return `ffmpeg could not be started: ${output.slice("spawn failed: ".length)}`;
    // Exit code 0 is a run that ended "well" but left no usable file; the text after
    // it is the back end's own reason, already in words.
    if (code === 0) return sentence(output.trim() || "no output was written");
    return causeLine(output) ?? (code === -1 ? "ffmpeg was stopped before it finished" : `ffmpeg failed (exit code ${code})`);
  }
  if ((m = PROBE_FAILED.exec(message))) {
    const output = m[1] ?? "";
    return `The file could not be read: ${causeLine(output) ?? output.split("\n")[0]}`;
  }
  for (const prefix of PLAIN_PREFIXES) if (prefix.test(message)) return sentence(message.replace(prefix, "").split("\n")[0] ?? "");
  if ((m = INVALID_ARGUMENT.exec(message))) return argumentSummary(m[1] ?? "", m[2] ?? "");
  return message.split("\n")[0] ?? message;
}

export function readableError(message: string): ReadableError {
  const summary = summarise(message);
  return { summary, details: summary === message ? null : message };
}
