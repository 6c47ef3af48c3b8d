/*
 * Defines the tunables declared in tunables.h and a further set private to this file, each built
 * from a slash-separated group/name text, a list number and a starting value; tasks_per_frame, for
 * instance, starts at 15. Objects in this file are constructed in the order written, but their
 * order against other files' globals is unspecified, so another file's static initializer should
 * not read them.
 */
#include "core/utils/tunables.h"

tunable_var tv_runloop_tasks_per_frame("runloop/tasks_per_frame", 5, 15.0f);
tunable_var tv_runloop_time_per_frame_usec("runloop/time_per_frame_usec", 5, 5000.0f);
tunable_var tv_translate_debug_hard_coded("translate/debug_hard_coded_strings", 5, 0.0f);
tunable_var tv_blur_max_kernel("blur/max_kernel", 5, 30.0f);
tunable_var tv_shader_total_shaders("shader/total_shaders", 0, 0.0f);
tunable_var tv_font_tex_mem("font/tex_mem", 0, 0.0f);
tunable_var tv_fbo_flush_per_frame("fbo/flush_per_frame", 2, 0.0f);
tunable_var tv_textures_good_minify("textures/good_minify", 5, 1.0f);

namespace {
// Registered for completeness of the tunables list; nothing in this program reads them.
tunable_var tv_time_wait_workers("time/wait_workers", 5, 0.0f);
// With internal linkage no other file can name these objects, so whatever they do, they do through
// their constructors.
tunable_var tv_time_thread_sync_wait("time/thread_sync_wait", 4, 0.0f);
tunable_var tv_shadow_extra_near("shadow/extra_near", 5, 0.0f);
tunable_var tv_shadow_pad_near_const("shadow/csm/pad_near_const", 5, 5.0f);
tunable_var tv_shadow_pad_near_ratio("shadow/csm/pad_near_ratio", 5, 1.0f);
tunable_var tv_perf_kill_clip("perf/kill_clip", 5, 0.0f);
tunable_var tv_perf_kill_cull("perf/kill_cull", 5, 0.0f);
tunable_var tv_perf_kill_counters("perf/kill_counters", 5, 0.0f);
tunable_var tv_sh_debug("sh/debug", 5, 0.0f);
tunable_var tv_sh_kill_below_horizon("sh/kill_below_horizon", 5, 0.0f);
tunable_var tv_sh_sample_count("sh/sample_count", 5, 500.0f);
tunable_var tv_vbo_stream_use_mbr("vbo_stream/use_mbr", 5, 0.0f);
tunable_var tv_xdl_num_draw("xdl/num_xdl_draw", 2, 0.0f);
tunable_var tv_xdl_num_inst("xdl/num_xdl_inst", 2, 0.0f);
tunable_var tv_xdl_num_vert("xdl/num_xdl_vert", 2, 0.0f);
tunable_var tv_xdl_always_use_vram("xdl/always_use_vram", 5, 0.0f);
}  // namespace
