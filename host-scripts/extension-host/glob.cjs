// Glob matchers from picomatch, which is set up on first use rather than at every host start.
// A CommonJS module, so that the bundle keeps the `require` inside the function.
let picomatch;

exports.globMatcher = (pattern, options) => (picomatch ??= require("picomatch"))(pattern, options);
