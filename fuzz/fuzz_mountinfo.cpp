// The mount table (/proc/self/mountinfo text) from which the optical drives and
// the device of a path are found.
#include <string>

#include "core/files/FILE_utils.h"
#include "core/installer/UTL_installer.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const FILE_mount& m : FILE_parse_mountinfo(text)) (void)FILE_is_optical_mount(m);
    (void)UTL_optical_roots_from_mountinfo(text);
    std::string device, fs;
    for (const char* path : {"/", "/media/cdrom/", "/media/cdrom/dvd_version.txt", "/mnt/a b/c", ""})
        (void)FILE_mount_holding(text, path, &device, &fs);
    return 0;
}
