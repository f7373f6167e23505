// doorhost as a telnet and web server: it listens, and each caller, over telnet or from the web page, gets a
// process of its own with the module loaded fresh, a node number from 1 to --max-callers (one pool for both
// listeners) and the limits of the command line. A caller past the limit hears "all nodes busy" and is let go.
// The web listener also serves the page, which takes no node. SIGTERM, SIGINT or SIGQUIT ends every caller's
// door through its end steps, then the server; SIGHUP opens the log file anew, for the server and its callers.
// Started by systemd's socket activation, it takes the listening sockets systemd passes (LISTEN_FDS) instead
// of listening itself.
#pragma once
#include "bbs/options.h"

namespace bbs {

// Serves until a signal ends it. The exit code: 0; 1 under --strict when a call did not end clean (the
// door kept something or misused a service, or its process failed); 2 when the module is not one this host
// runs or the address cannot be listened on.
int ServeCallers(const CommandLine& command);

}  // namespace bbs
