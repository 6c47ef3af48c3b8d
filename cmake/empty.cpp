// Stands in for a library whose folders hold no sources yet.
namespace {
[[maybe_unused]] const int library_without_sources = 0;
}
