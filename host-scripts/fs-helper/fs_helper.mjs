// Runs one operation of an extension's file-system provider and writes the answer to standard
// output as one frame: a status byte (0 success, 1 failure), then the result bytes or the error
// text (at most 8,192 bytes). The program starts one process per request; anything the provider
// prints goes to standard error, so the frame stays clean.
import { pathToFileURL } from "node:url";

const [entry, operation, requestText, limitText] = process.argv.slice(-4);
const limit = Number(limitText);
const frameOut = process.stdout.write.bind(process.stdout);
process.stdout.write = process.stderr.write.bind(process.stderr);

const send = (status, bytes) =>
  new Promise((resolve, reject) => {
    const frame = Buffer.concat([Buffer.from([status]), Buffer.from(bytes)]);
    frameOut(frame, (error) => (error ? reject(error) : resolve()));
  });

const answer = async () => {
  const module = await import(pathToFileURL(entry).href);
  const handler = module[operation] ?? module.default?.[operation];
  if (typeof handler !== "function") throw new Error(`Provider must export ${operation}`);
  const result = await handler.call(module.default ?? module, JSON.parse(requestText), limit);
  let data;
  if (operation === "readDirectory") {
    if (!Array.isArray(result)) throw new Error("readDirectory must return an array");
    data = Buffer.from(JSON.stringify(result), "utf8");
  } else if (typeof result === "string") {
    data = Buffer.from(result, "utf8");
  } else if (result instanceof Uint8Array) {
    data = result;
  } else {
    throw new Error("readFile must return a string or Uint8Array");
  }
  if (data.length > limit) throw new Error("Provider result exceeds the size limit");
  return data;
};

try {
  await send(0, await answer());
} catch (error) {
  const text = error !== null && typeof error === "object" && "message" in error ? error.message : error;
  await send(1, Buffer.from(String(text), "utf8").subarray(0, 8192));
}
process.exit(0);
