#pragma once
// The engine's readers, check and plan build on the file layer (xmap, FILE_ops),
// MD5 and the pipeline queues. Until those are merged into this tree the engine
// sources compile to nothing, so the rest of the build stays whole.
#if __has_include("core/files/xmap.h") && __has_include("core/files/FILE_ops.h") && \
    __has_include("core/utils/MD5.h") && __has_include("core/thread/UTL_fifo.h") && \
    __has_include("core/thread/UTL_thread.h")
#define KESTRION_ENGINE_DEPS 1
#else
#define KESTRION_ENGINE_DEPS 0
#endif
