// The command line: the argument vector split into options and the folder text,
// then the option text parsed into the store and the print-and-exit texts made.
// The input's NUL bytes separate the arguments.
#include <string>
#include <vector>

#include "core/utils/cmd_line.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kfuzz::init();
    std::vector<std::string> items{"kestrion-installer"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            items.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    items.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& s : items) argv.push_back(s.c_str());
    argv.push_back(nullptr);

    std::string options, folder;
    cmd_line_split_argv(static_cast<int>(items.size()), argv.data(), &options, &folder);

    // The whole input as one text too, as a launcher might pass it.
    for (const std::string* text : {&options, &items.back()}) {
        cmd_line_options store;
        cmd_line_parse_items(store, text->c_str());
        std::string info;
        (void)cmd_line_info_text(store, info);
        (void)cmd_line_is_automated(store);
        for (int kind = 0; kind <= 10; ++kind) (void)cmd_line_skip_interaction(store, kind);
        for (const auto& [name, value] : store.options) {
            (void)cmd_line_has_option(store, name);
            (void)cmd_line_option_value(store, name);
        }
    }
    return 0;
}
