// The install pipeline's unpacking step on a downloaded archive for a group of
// file records: entry lookup by name, size limits, CRC and checksum checks.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/Installer-f/ins_tasks/ins_pipeline.h"
#include "core/installer/UTL_installer_directory.h"
#include "fuzz_support.h"

namespace {
ins_file_version record(const char* path, int packing, double disk_kb, const char* md5) {
    ins_file_version v;
    v.path = path;
    v.packing = packing;
    v.download_kb = disk_kb;
    v.disk_kb = disk_kb;
    v.sig_want = md5;
    return v;
}

void make_directory() {
    ins_directory& dir = ins_get_directory();
    dir.clear();
    dir.version = 1100;
    dir.source = 1;
    // The digests are those of "hello\n" and of 4096 zero bytes.
    for (const ins_file_version& v : {record("Resources/a.txt", 64, 4, "b1946ac92492d2347c6235b4d2611184"),
                                      record("pack/b.bin", 192, 8, "620f0b67a91f7f74151bc5be745b7110"),
                                      record("pack/c.dat", 192, 64, "GONE")}) {
        dir.files.emplace_back();
        dir.files.back().versions.push_back(v);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    // One stage for the process; its own workers wait on a queue that stays empty,
    // the input is handed to process() directly.
    static fifo_queue<ins_encoded_file>* in = new fifo_queue<ins_encoded_file>(4);
    static fifo_queue<ins_decoded_file>* out = new fifo_queue<ins_decoded_file>(4);
    static ins_decompressor* stage = [] {
        make_directory();
        return new ins_decompressor(in, out);
    }();

    auto* enc = new ins_encoded_file;
    enc->file_indices = {0, 1, 2};
    enc->source = "http://127.0.0.1/fuzz.zip";
    enc->data.assign(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    ins_encoded_file* input = enc;
    ins_decoded_file* output = nullptr;
    stage->process(&input, &output);
    std::unique_ptr<ins_decoded_file> result(output);
    if (input != nullptr || !result) {
        std::fprintf(stderr, "the stage did not take its input or gave no output\n");
        std::abort();
    }
    // Every requested file comes back, whole or with its error.
    if (result->error.code == 0) {
        for (int i : {0, 1, 2}) {
            bool found = false;
            for (const decoded_file_entry& e : result->files) found = found || e.file_index == i;
            if (!found) {
                std::fprintf(stderr, "a batch without error lost file %d\n", i);
                std::abort();
            }
        }
    }
    return 0;
}
