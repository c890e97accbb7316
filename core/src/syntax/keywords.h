// Whether an identifier's text is a strict or reserved keyword of Rust 2021 (keywords.def).
#pragma once

#include <string_view>

namespace lk {

bool is_keyword(std::string_view text);

}  // namespace lk
