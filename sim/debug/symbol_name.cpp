#include "debug/symbol_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace sim {

std::string function_name(const std::string& symbol) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
    if (status != 0 || !text) return symbol;
    const std::string full = text.get();
    // The parameters go (the name is enough to find it); a compiler's clone says so.
    const size_t paren = full.find('(');
    std::string name = full.substr(0, paren);
    const size_t clone = full.find(" [clone");
    if (clone != std::string::npos) name += full.substr(clone);
    return name;
}

}  // namespace sim
