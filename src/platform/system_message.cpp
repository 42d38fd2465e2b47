/*
 * Turns an errno value into the system's text through std::system_category.
 */
#include "platform/system_message.hpp"

#include <system_error>

namespace quill::platform {

std::string system_message(int error) { return std::system_category().message(error); }

}  // namespace quill::platform
