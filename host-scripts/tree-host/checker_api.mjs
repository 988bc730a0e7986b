// The TypeScript checker in its API mode (`tsc --api --async --callbacks …`): requests go out
// one at a time, and the checker's file questions come back as requests of its own, each
// answered with a value so that the checker never reads the disk itself.
import { spawn } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';

import { StrictFrameReader, frame } from './framing.mjs';

export const CALLBACKS = ['readFile', 'fileExists', 'directoryExists', 'getAccessibleEntries', 'realpath'];

// The checker executable of the TypeScript package the extension carries: in the "@typescript"
// folder beside the package, its platform package's lib/tsc.
export function findChecker(extensionRoot, platform = process.platform, arch = process.arch) {
  const require = createRequire(path.join(extensionRoot, 'package.json'));
  const packageFolder = path.dirname(require.resolve('typescript/package.json'));
  const scope = path.join(path.dirname(packageFolder), '@typescript');
  const name = platform === 'win32' ? 'tsc.exe' : 'tsc';
  const candidates = [path.join(scope, `typescript-${platform}-${arch}`, 'lib', name)];
  try {
    for (const entry of readdirSync(scope).sort())
      if (entry.startsWith(`typescript-${platform}-`)) candidates.push(path.join(scope, entry, 'lib', name));
  } catch {
    // No platform packages at all: the error below names the package.
  }
  const found = candidates.find((candidate) => existsSync(candidate));
  if (!found) throw new Error(`No TypeScript checker for ${platform}-${arch} beside ${packageFolder}`);
  return found;
}

export const CHECKER_STOPPED = 'The TypeScript checker stopped';

const NOT_THERE = { readFile: null, fileExists: false, directoryExists: false, getAccessibleEntries: { files: [], directories: [] } };

export class CheckerApi {
  constructor(program, workspace, answer) {
    this.answer = answer;
    this.failure = null;
    this.nextId = 1;
    this.waiting = new Map();
    this.child = spawn(program, ['--api', '--async', '--cwd', workspace, '--callbacks', CALLBACKS.join(',')], {
      cwd: path.dirname(program),
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    // Set once the checker has ended: every later call fails at once.
    this.stopped = false;
    this.closed = new Promise((resolve) => this.child.on('close', resolve));
    this.child.on('close', () => {
      this.stopped = true;
      for (const { reject } of this.waiting.values()) reject(new Error(CHECKER_STOPPED));
      this.waiting.clear();
    });
    this.child.on('error', (error) => {
      this.stopped = true;
      for (const { reject } of this.waiting.values()) reject(error);
      this.waiting.clear();
    });
    // A write to a checker that just ended fails here; its end is told by 'close'.
    this.child.stdin.on('error', () => {});
    const reader = new StrictFrameReader((message) => this.received(message));
    this.child.stdout.on('data', (chunk) => reader.push(chunk));
  }

  received(message) {
    if (typeof message.method === 'string') {
      // A file question: answered at once, before anything else is read, and always with a
      // value (the checker ends on an error answer). A question that failed answers "not
      // there" and fails the request it came with.
      let value;
      try {
        value = this.answer(message.method, message.params);
      } catch (error) {
        this.failure ??= error instanceof Error ? error : new Error(String(error));
        value = NOT_THERE[message.method] ?? null;
      }
      this.child.stdin.write(frame({ id: message.id, result: { kind: 'value', value } }));
      return;
    }
    const waiting = this.waiting.get(message.id);
    if (!waiting) return;
    this.waiting.delete(message.id);
    const failure = this.failure;
    this.failure = null;
    if (failure) waiting.reject(failure);
    else if (message.error) waiting.reject(new Error(message.error.message ?? 'TypeScript checker request failed'));
    else waiting.resolve(message.result ?? null);
  }

  call(method, params) {
    if (this.stopped) return Promise.reject(new Error(CHECKER_STOPPED));
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.child.stdin.write(frame({ id, method, params }));
    });
  }

  async close() {
    this.child.stdin.end();
    const timer = setTimeout(() => this.child.kill('SIGKILL'), 2000);
    await this.closed;
    clearTimeout(timer);
  }
}
