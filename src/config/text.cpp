/*
 * Fills named placeholders in interface texts: each pair rewrites the whole current text into a
 * fresh string, which the next pair then scans.
 */
#include "config/text.hpp"

namespace quill::config {

std::string fill_template(std::string_view templ,
                          const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
    std::string current(templ);
    for (const auto& [name, value] : pairs) {
        std::string pattern;
        pattern.reserve(name.size() + 2);
        pattern.append("{").append(name).append("}");
        std::string next;
        next.reserve(current.size());
        std::size_t from = 0;
        for (std::size_t at; (at = current.find(pattern, from)) != std::string::npos;) {
            next.append(current, from, at - from).append(value);
            // Searching resumes past the placeholder, so a value holding its own pattern is
            // inserted once rather than looping.
            from = at + pattern.size();
        }
        next.append(current, from, std::string::npos);
        current = std::move(next);
    }
    return current;
}

}  // namespace quill::config
