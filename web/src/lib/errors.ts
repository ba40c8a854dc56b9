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
