// The command host's pipes to the window as plain file descriptors. Node's process.stdin,
// process.stdout and process.stderr are streams over its net module, and making the first of
// them loads that module and a score of stream modules at every start. The host reads and writes
// its pipes with fs calls instead and makes a stream only when something asks for it (an
// extension's console, the host's own warnings); from then on that stream carries the writes,
// in order after those made before it.
const { closeSync, constants, fstatSync, openSync, read, writeSync } = process.getBuiltinModule("node:fs");

// Replaces process[name] by a getter that makes Node's stream on first use and hands it to
// `made` once, before anyone else sees it.
export function onStreamMade(name, made) {
  const own = Object.getOwnPropertyDescriptor(process, name);
  if (!own?.configurable || !own.get) {
    made(process[name]);
    return;
  }
  let stream;
  Object.defineProperty(process, name, {
    configurable: true,
    enumerable: own.enumerable,
    get() {
      if (stream === undefined) {
        stream = own.get.call(process);
        made(stream);
      }
      return stream;
    },
  });
}

// Writes to the pipe `fd` at once, as Node's stream of a pipe first tries to, through a
// descriptor of its own that does not block, until the stream's own write is handed over
// (`handOver`). A write the pipe has no room for, like anything but a pipe, calls `makeStream`,
// which is to hand it over, and leaves the rest to the stream, which queues it and reports
// failures as it always did.
export function pipeWriter(fd, makeStream) {
  let viaStream;
  let own;
  try {
    if (fstatSync(fd).isFIFO()) own = openSync(`/proc/self/fd/${fd}`, constants.O_WRONLY | constants.O_NONBLOCK);
  } catch {}
  return {
    write(text) {
      if (!viaStream && own !== undefined) {
        const bytes = Buffer.from(text, "utf8");
        let done = 0;
        try {
          while (done < bytes.length) done += writeSync(own, bytes, done, bytes.length - done);
          return true;
        } catch {
          text = done === 0 ? text : bytes.subarray(done);
        }
      }
      if (!viaStream) makeStream();
      return viaStream(text);
    },
    handOver(write) {
      viaStream ??= write;
      if (own !== undefined) {
        closeSync(own);
        own = undefined;
      }
    },
  };
}

// Reads `fd` chunk by chunk into `chunk` and calls `end` when it ends. Only a pipe is read so:
// anything else (a socket, a terminal), and a pipe whose read fails (one that does not block,
// an error), is left to `stream()`, Node's own stream of that descriptor, which reads on from
// the same place.
export function readPipe(fd, { chunk, end, stream }) {
  const fromStream = () => {
    const input = stream();
    input.on("data", chunk);
    input.on("end", end);
  };
  let pipe = false;
  try {
    pipe = fstatSync(fd).isFIFO();
  } catch {}
  if (!pipe) return fromStream();
  let reading = false;
  // The read waits in one of Node's worker threads, which Node joins as the process exits
  // (process.exit, an uncaught error): a line feed through the pipe ends that wait, so that an
  // exit never waits for the window's next line.
  process.on("exit", () => {
    if (!reading) return;
    try {
      const waker = openSync(`/proc/self/fd/${fd}`, constants.O_WRONLY | constants.O_NONBLOCK);
      try {
        writeSync(waker, "\n");
      } finally {
        closeSync(waker);
      }
    } catch {}
  });
  const buffer = Buffer.allocUnsafe(65536);
  const next = () => {
    reading = true;
    read(fd, buffer, 0, buffer.length, null, (error, count) => {
      reading = false;
      if (error) return fromStream();
      if (count === 0) return end();
      // Read on first: a line that throws on its way in leaves the reading as it was.
      const data = Buffer.from(buffer.subarray(0, count));
      next();
      chunk(data);
    });
  };
  // The read holds one of libuv's worker threads for the host's life: the pool, made at its
  // first use, gets one more than it would, so that extensions keep as many as before.
  const size = process.env.UV_THREADPOOL_SIZE;
  process.env.UV_THREADPOOL_SIZE = String((Number.parseInt(size, 10) || 4) + 1);
  try {
    next();
  } finally {
    if (size === undefined) delete process.env.UV_THREADPOOL_SIZE;
    else process.env.UV_THREADPOOL_SIZE = size;
  }
}
