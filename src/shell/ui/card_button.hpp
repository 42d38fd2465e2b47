#pragma once
// The buttons a state card can offer.

#include <cstdint>

namespace quill::shell {

enum class CardButton : std::uint8_t { RetryNow = 0, Retry = 1, Logout = 2, Cancel = 3, AcceptKey = 4, Exit = 5 };

}  // namespace quill::shell
