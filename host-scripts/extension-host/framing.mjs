// Content-Length framing of the language host's standard input and output. The reader is fed
// raw chunks and hands back whole messages; a stream it cannot trust ends the host, since a
// framing error leaves no way to find the next message.

export const MAX_HEADER_BYTES = 8192;
export const MAX_INPUT_BODY = 134_217_728; // 128 MiB
export const MAX_OUTPUT_BODY = 67_108_864; // 64 MiB

const SEPARATOR = Buffer.from("\r\n\r\n");
const LENGTH = /content-length:\s*(\d+)/i;

export class FramingError extends Error {}

export class FrameReader {
  #chunks = [];
  #buffered = 0;
  #pending = null; // body size once the headers are read

  // Appends `chunk` and returns the messages it completed, in order. Throws `FramingError`
  // for headers past 8 KiB, a missing or oversized length, or a body that is not JSON.
  feed(chunk) {
    this.#chunks.push(chunk);
    this.#buffered += chunk.length;
    const out = [];
    for (;;) {
      let buffer = this.#join();
      if (this.#pending === null) {
        const end = buffer.indexOf(SEPARATOR);
        if (end < 0) {
          if (buffer.length > MAX_HEADER_BYTES) throw new FramingError("Message header exceeds 8192 bytes");
          return out;
        }
        const match = LENGTH.exec(buffer.subarray(0, end).toString("latin1"));
        const size = match ? Number(match[1]) : NaN;
        if (!Number.isSafeInteger(size)) throw new FramingError("Message header has no valid Content-Length");
        if (size > MAX_INPUT_BODY) throw new FramingError("Message exceeds the 128 MiB transport limit");
        this.#pending = size;
        buffer = buffer.subarray(end + SEPARATOR.length);
        this.#set(buffer);
      }
      if (buffer.length < this.#pending) return out;
      const body = buffer.subarray(0, this.#pending);
      this.#set(buffer.subarray(this.#pending));
      this.#pending = null;
      try {
        out.push(JSON.parse(body.toString("utf8")));
      } catch (error) {
        throw new FramingError(`Message body is not JSON: ${error.message}`);
      }
    }
  }

  #join() {
    if (this.#chunks.length !== 1) this.#chunks = [Buffer.concat(this.#chunks, this.#buffered)];
    return this.#chunks[0] ?? Buffer.alloc(0);
  }

  #set(buffer) {
    this.#chunks = [buffer];
    this.#buffered = buffer.length;
  }
}

// One framed message, headers and body in one buffer so that a single write carries it.
export function encodeFrame(message) {
  const body = Buffer.from(JSON.stringify({ jsonrpc: "2.0", ...message }), "utf8");
  if (body.length > MAX_OUTPUT_BODY) throw new Error("Extension message exceeds the 64 MiB transport limit");
  return Buffer.concat([Buffer.from(`Content-Length: ${body.length}\r\n\r\n`, "ascii"), body]);
}
