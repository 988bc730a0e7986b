import { readFile } from "node:fs/promises";
import type { Options } from './options';

export interface Shape { readonly kind: "circle" | "square"; size?: number }

enum Colour { Red = 1, Green, Blue }

export async function area<T extends Shape>(shape: T, scale = 2): Promise<number> {
  const text = await readFile(`${shape.kind}-${scale}.txt`, "utf8");
  const re = /^[a-z]+\d*$/gi;
  // line comment
  return shape.kind === 'circle' ? Math.PI * (shape.size ?? 1) ** 2 : text.length;
}

class Box<T> implements Iterable<T> {
  #items: T[] = [];
  constructor(private readonly name: string) {}
  *[Symbol.iterator]() { yield* this.#items; }
  get size(): number { return this.#items.length; }
}
const html = html`<div class="x">${1 + 2}</div>`;
let x: Record<string, unknown> = { a: 1, "b": [true, null, undefined] } as const;
