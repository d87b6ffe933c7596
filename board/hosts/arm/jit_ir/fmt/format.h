#pragma once
// See mcl/stdint.hpp: the IR headers declare formatters for their types; the module formats
// none, so a declaration is enough.
namespace fmt {
template <typename T, typename Char = char, typename Enable = void>
struct formatter {
    template <typename U, typename Context>
    auto format(const U& value, Context& ctx) const;
};
}  // namespace fmt
