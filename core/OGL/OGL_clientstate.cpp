#include "core/OGL/OGL_clientstate.h"

void OGL_set_predraw_callback(OGL_predraw_callback callback, void* argument) {
    OGL_context* ctx = OGL_current_context();
    if (ctx->predraw == callback && ctx->predraw_argument == argument) return;
    ctx->predraw = callback;
    ctx->predraw_argument = argument;
    ctx->dirty |= 1;
}
