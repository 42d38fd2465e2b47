#pragma once
// The system's text for an errno value ("Permission denied"), the one wording every error
// message of ours uses for a failed system call.

#include <string>

namespace quill::platform {

std::string system_message(int error);

}  // namespace quill::platform
