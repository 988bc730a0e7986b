// The conversation of a session without a ROOT, carried between the host and the checker's
// own language server. The checker would otherwise install type declarations of a project's
// packages with npm (automatic type acquisition): it reaches the network and writes a shared
// cache, so every way the checker reads that preference is answered with "off" on the way.
// Everything else passes through unparsed.
#pragma once

#include "base/io.hpp"
#include "base/result.hpp"
#include "typescript-server/framing.hpp"

namespace typescript_server {

// The "initialize" params with type acquisition turned off in their user preferences (the
// checker reads them there when the host answers no configuration requests).
void disable_type_acquisition_in_initialize(Json& params);

// The host's answer to a "workspace/configuration" request of `items`, with type acquisition
// turned off in each section the checker reads it from ("js/ts", "typescript",
// "javascript"): this answer overrides what "initialize" carried.
void disable_type_acquisition_in_configuration(const Json& items, Json& result);

// Relays framed messages from `host_in` to `checker_in` and from `checker_out` to
// `host_out` until either side ends; the checker's input is closed when the host's ends or
// after the host's "exit" notification, which ends the checker.
base::Result<void> relay_local_session(int host_in, int host_out, base::Fd checker_in, base::Fd checker_out);

} // namespace typescript_server
