// Small building blocks of the editor's sections: a titled card, a labelled select and
// a number field that keeps what is typed while handing on the bounded value.
import { useEffect, useId, useState, type ReactNode } from "react";
import { Field } from "../../components/ui/field";
import { Input } from "../../components/ui/input";
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from "../../components/ui/select";
import { atLeast } from "./editorRules";

export function EditorSection({ title, action, children, testId }: { title: string; action?: ReactNode; children: ReactNode; testId?: string }) {
  return (
    <section data-testid={testId} className="rounded-xl border bg-card p-4 text-card-foreground shadow-sm">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">{title}</h3>
        {action}
      </div>
      {children}
    </section>
  );
}

export interface Choice {
  value: string;
  label: string;
  disabled?: boolean;
}

export function SelectField({
  label,
  value,
  choices,
  onChange,
  testId,
  disabled,
  placeholder,
  className,
  name,
}: {
  label: string;
  /** The accessible name when the visible label alone is not unique on the page ("Codec" of video and of audio). */
  name?: string;
  value: string;
  choices: readonly Choice[];
  onChange(value: string): void;
  testId: string;
  disabled?: boolean;
  placeholder?: string;
  className?: string;
}) {
  const id = useId();
  return (
    <Field density="compact" label={label} htmlFor={id} className={className}>
      <Select value={value} onValueChange={onChange} disabled={disabled}>
        <SelectTrigger id={id} data-testid={testId} aria-label={name ?? label}>
          <SelectValue placeholder={placeholder} />
        </SelectTrigger>
        <SelectContent>
          {choices.map((c) => (
            <SelectItem key={c.value} value={c.value} disabled={c.disabled} data-testid={`${testId}-${c.value}`}>
              {c.label}
            </SelectItem>
          ))}
        </SelectContent>
      </Select>
    </Field>
  );
}

/**
 * A number field with a floor: the configuration gets the typed number raised to the
 * floor at every keystroke, while the field keeps the text as typed until it loses focus.
 */
export function NumberField({
  label,
  value,
  floor,
  step,
  onChange,
  testId,
}: {
  label: string;
  value: number;
  floor: number;
  step?: number;
  onChange(value: number): void;
  testId: string;
}) {
  const id = useId();
  const [text, setText] = useState(String(value));
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setText(String(value));
  }, [value, editing]);
  return (
    <Field density="compact" label={label} htmlFor={id}>
      <Input
        id={id}
        data-testid={testId}
        type="number"
        min={floor}
        step={step}
        value={text}
        onFocus={() => setEditing(true)}
        onBlur={() => {
          setEditing(false);
          setText(String(value));
        }}
        onChange={(e) => {
          setText(e.target.value);
          onChange(atLeast(e.target.value, floor));
        }}
      />
    </Field>
  );
}
