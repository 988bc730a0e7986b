// The program's loader compiles a host's bundle with V8's code of an earlier start, or offers
// (under a global symbol) to keep the code of this start when it had none to use. Both hosts
// take the offer the same way.

// The loader's offer, taken off the global at once: extensions never see it.
export function takeStartCodeOffer() {
  const key = Symbol.for("ostrel.host.keepCode");
  const offer = globalThis[key];
  delete globalThis[key];
  return offer;
}

// A call that keeps this start's code the first time it is made (when there was an offer), and
// does nothing after: call it once the functions a start runs have been compiled.
export function keepStartCodeOnce(offer) {
  let keep = offer;
  return () => {
    const run = keep;
    keep = undefined;
    try {
      run?.();
    } catch {
      // Only the next start's speed depends on it.
    }
  };
}
