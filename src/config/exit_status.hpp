#pragma once
// The status the program ends with when it cannot start at all (a broken baked configuration,
// no asynchronous runtime): apart from 1 (an information option failed) and 2 (an unknown
// option), so a script can tell a broken build or machine from a wrong command line.

namespace quill::config {

inline constexpr int cannot_start_status = 101;

}  // namespace quill::config
