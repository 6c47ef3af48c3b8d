#pragma once
// The tunables that keep their own value (name, list, default).
#include "core/utils/cmd_line.h"

extern tunable_var tv_runloop_tasks_per_frame;        // "runloop/tasks_per_frame", 15
extern tunable_var tv_runloop_time_per_frame_usec;    // "runloop/time_per_frame_usec", 5000
extern tunable_var tv_translate_debug_hard_coded;     // "translate/debug_hard_coded_strings", 0
extern tunable_var tv_blur_max_kernel;                // "blur/max_kernel", 30
extern tunable_var tv_shader_total_shaders;           // "shader/total_shaders", counter
extern tunable_var tv_font_tex_mem;                   // "font/tex_mem", counter
extern tunable_var tv_fbo_flush_per_frame;            // "fbo/flush_per_frame"
extern tunable_var tv_textures_good_minify;           // "textures/good_minify", 1
