#pragma once
// The two questions the engine's readers ask of an xmap besides its scanner.
#include "core/files/xmap.h"

// The file is mapped and has bytes.
inline bool ins_xmap_is_open(const xmap& m) { return m.base != nullptr && m.end > m.base; }
// Nothing is left to scan.
inline bool ins_xmap_at_end(const xmap& m) { return m.cursor >= m.end; }
