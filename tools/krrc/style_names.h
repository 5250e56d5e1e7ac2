// The names a resource script may use without defining them: window, dialog and control styles,
// extended styles and virtual keys, with the platform's numeric values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace krrc {

std::optional<std::uint32_t> StyleNameValue(std::string_view name);

}  // namespace krrc
