#pragma once
// The pre-draw callback of the calling thread's context record: the draw wrappers
// run it before a draw while any dirty bit is set.
#include "core/OGL/OGL_context.h"

void OGL_set_predraw_callback(OGL_predraw_callback callback, void* argument);
