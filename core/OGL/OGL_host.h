#pragma once
// Plugs the graphics layer into the host's hooks: the program's GL table behind
// the host's, the capability probe, the context records of the windows and worker
// threads, the per-swap allocator step and the capability queries. The
// application calls it once at start-up, before the host starts.
void OGL_install_host_hooks();
