// product-gen: writes a generated product as the maker's servers would hold it,
// or an installed copy of it, for demos and benchmarks.
//
//   product-gen --out DIR [--seed N] [--size BYTES] [--files N] [--host HOST:PORT] [--servers N] [--with-7z] [--odd-names]
//               [--declared-download-kb N]  (the full product's directories declare the
//               lone scenery cell's downloads as N KB in all; the files stay small)
//               [--bulk N --bulk-size BYTES]  (adds N plain files of BYTES each)
//               [--updated-final]  (the final line serves the second release; the full
//               line and the discs keep the first, so a copy of the full line has an update)
//   product-gen --install DIR [--release final|beta] [--seed N] [--size BYTES] [--files N]
//               [--directory FILE]  (also writes that release's directory text to FILE)
//
// The same seed, size and file count always give the same product.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "product_gen.h"

namespace {
int usage() {
    std::fprintf(stderr,
                 "usage: product-gen --out DIR [--seed N] [--size BYTES] [--files N] [--host HOST:PORT] "
                 "[--servers N] [--with-7z] [--odd-names] [--declared-download-kb N] [--bulk N --bulk-size BYTES] "
                 "[--updated-final]\n"
                 "       product-gen --install DIR [--release final|beta] [--seed N] [--size BYTES] [--files N] "
                 "[--directory FILE]\n");
    return 2;
}
// A whole number of digits only, within the limit.
bool parse_count(const std::string& s, uint64_t limit, uint64_t& out) {
    if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::strtoull(s.c_str(), nullptr, 10);
    return out <= limit;
}
std::string with_slash(std::string s) {
    if (s.empty() || s.back() != '/') s += '/';
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    kt::gen_options opt;
    std::string out, install, directory, release = "final";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "product-gen: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--out") out = with_slash(value());
        else if (a == "--install") install = with_slash(value());
        else if (a == "--release") release = value();
        else if (a == "--directory") directory = value();
        else if (a == "--seed") opt.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--size") opt.size_bytes = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--files") opt.files = std::atoi(value().c_str());
        else if (a == "--host") opt.server_host = value();
        else if (a == "--servers") opt.servers = std::atoi(value().c_str());
        else if (a == "--with-7z") opt.with_7z = true;
        else if (a == "--odd-names") opt.odd_names = true;
        else if (a == "--updated-final") opt.updated_final = true;
        else if (a == "--bulk" || a == "--bulk-size") {
            const std::string v = value();
            uint64_t n = 0;
            if (!parse_count(v, a == "--bulk" ? 1000000 : uint64_t{1} << 40, n)) {
                std::fprintf(stderr, "product-gen: %s takes a whole number, not \"%s\"\n", a.c_str(), v.c_str());
                return 2;
            }
            if (a == "--bulk") opt.bulk_files = static_cast<int>(n);
            else opt.bulk_size = n;
        }
        else if (a == "--declared-download-kb") {
            const std::string v = value();
            if (!parse_count(v, kt::gen_max_declared_download_kb, opt.declared_download_kb)) {
                std::fprintf(stderr,
                             "product-gen: --declared-download-kb takes a whole number of kilobytes from 0 to "
                             "%llu, not \"%s\"\n",
                             static_cast<unsigned long long>(kt::gen_max_declared_download_kb), v.c_str());
                return 2;
            }
        }
        else return usage();
    }
    if (out.empty() == install.empty() || (opt.updated_final && out.empty())) return usage();
    if (release != "final" && release != "beta") return usage();
    try {
        kt::gen_product p = kt::gen_build(opt);
        if (!out.empty()) {
            kt::gen_write_servers(p, out);
            std::printf("product written to %s (%zu files in the first release, %zu in the second)\n", out.c_str(),
                        p.first.files.size(), p.second.files.size());
        } else {
            const kt::gen_release& r = release == "beta" ? p.second : p.first;
            uint64_t bytes = kt::gen_write_install(p, r, kt::gen_scope{}, install);
            size_t n = 0;
            for (const auto& f : r.files) n += kt::gen_scope{}.wanted(f.cur()) ? 1 : 0;
            if (!directory.empty()) {
                std::FILE* f = std::fopen(directory.c_str(), "wb");
                const std::string text = kt::gen_directory_text(r, false, {});
                if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) {
                    std::fprintf(stderr, "product-gen: cannot write %s\n", directory.c_str());
                    return 1;
                }
            }
            std::printf("installed %zu files, %llu bytes into %s\n", n, static_cast<unsigned long long>(bytes),
                        install.c_str());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "product-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
